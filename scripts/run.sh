#!/usr/bin/env bash
# Installs what is needed, builds dorvex and starts it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
    echo "dorvex needs a graphical display, and this machine has none (DISPLAY is not set)." >&2
    echo "To monitor without a window, run: $here/build/src/dorvexctl monitor" >&2
    echo "To try the window here anyway, run it under a virtual display: xvfb-run $here/build/src/dorvex" >&2
    exit 1
fi
exec "$here/build/src/dorvex" "$@"
