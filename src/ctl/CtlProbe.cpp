#include "CtlCommands.h"

#include <QTextStream>

namespace Ctl {

int Check(const QStringList &)
{
    QTextStream(stderr) << "dorvexctl: this command is not available yet\n";
    return 1;
}

int Monitor(const QStringList &)
{
    QTextStream(stderr) << "dorvexctl: this command is not available yet\n";
    return 1;
}

} // namespace Ctl
