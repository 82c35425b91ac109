/*
 * Starts the monitor's windowed application, refusing early on Unix desktops with no display, and
 * routes its exit code through the mail queue.
 */
#include "core/mail/CKRVMailQueue.h"
#include "gui/app/CDorvexApp.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display Qt would abort with its own plugin error.
    const bool haveDisplay =
        std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    if (!haveDisplay) {
        std::fprintf(stderr, "dorvex needs a graphical display, and there is none (DISPLAY is not set).\n"
                             "To monitor without a window, run: dorvexctl monitor\n");
        return 1;
    }
#endif
    CDorvexApp app(argc, argv);
    if (!app.InitInstance())
        return app.HandedOver() ? 0 : 1;
    // The event loop's code passes through ExitInstance, then EndProcess, whose result becomes the
    // process exit status.
    return CKRVMailQueue::EndProcess(app.ExitInstance(app.exec()));
}
