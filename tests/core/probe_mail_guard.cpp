// Linked only by the probe_cannot_mail test, which expects the link to fail:
// nothing dorvex_probe links defines the mail queue.
#include "core/mail/CKRVMailQueue.h"

int main()
{
    return CKRVMailQueue::Instance().Pending();
}
