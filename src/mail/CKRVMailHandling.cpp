#include "CKRVMailHandling.h"

void CKRVMailHandling::SendMail(const QString &description, const QString &message)
{
    // The SMTP sender is not written yet.
    Q_UNUSED(description);
    Q_UNUSED(message);
}
