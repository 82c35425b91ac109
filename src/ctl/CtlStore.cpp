#include "CtlCommands.h"

#include <QTextStream>

namespace Ctl {

int List(const QStringList &)
{
    QTextStream(stderr) << "dorvexctl: this command is not available yet\n";
    return 1;
}

int Show(const QStringList &)
{
    QTextStream(stderr) << "dorvexctl: this command is not available yet\n";
    return 1;
}

int Add(const QStringList &)
{
    QTextStream(stderr) << "dorvexctl: this command is not available yet\n";
    return 1;
}

int Toggle(const QStringList &)
{
    QTextStream(stderr) << "dorvexctl: this command is not available yet\n";
    return 1;
}

} // namespace Ctl
