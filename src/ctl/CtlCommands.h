#pragma once

#include <QStringList>

// dorvexctl's commands. Each takes the arguments after its own name and
// returns the exit status (0 success, 1 error; check: 0/2/3).
namespace Ctl {
int List(const QStringList &args);
int Show(const QStringList &args);
int Add(const QStringList &args);
int Toggle(const QStringList &args);
int Check(const QStringList &args);
int Monitor(const QStringList &args);
int Tnsnames(const QStringList &args);
int History(const QStringList &args);
int Report(const QStringList &args);
int Channel(const QStringList &args);
int Label(const QStringList &args);
int Maint(const QStringList &args);
} // namespace Ctl
