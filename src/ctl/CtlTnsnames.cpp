#include "CtlCommands.h"

#include <QTextStream>

namespace Ctl {

int Tnsnames(const QStringList &)
{
    QTextStream(stderr) << "dorvexctl: this command is not available yet\n";
    return 1;
}

} // namespace Ctl
