// dorvex-probe: a probe helper. dorvex and dorvexctl start it with pipes on
// its standard input and output and send it one check at a time; see
// core/oci/CKRVProbeServer.h and ARCHITECTURE.md for the conversation.
#include "core/oci/CKRVProbeServer.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_LINUX
    // Dies with the monitor, even when the monitor is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
#ifdef Q_OS_UNIX
    // Ctrl+C in a terminal reaches the whole process group: the monitor
    // stops its helpers itself, in order, so they must not die first.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef Q_OS_WIN
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dorvex-probe"));
    const int code = CKRVProbeServer::Serve(stdin, stdout);
    // The client's exit handlers are known to crash; the monitor has its
    // answers already, so they are not run.
    std::fflush(stdout);
    std::_Exit(code);
}
