#!/usr/bin/env bash
# Installs what is needed, builds dorvex and runs the whole test suite.
# With DORVEX_SANITIZE=1 (the default under CI) the suite runs a second time
# in an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build"
(cd "$here/build" && ctest --output-on-failure -j2)
if [ "${DORVEX_SANITIZE:-${CI:+1}}" = "1" ]; then
    "$here/scripts/build.sh" "$here/build-asan" -DDORVEX_SANITIZE=ON -DDORVEX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    (cd "$here/build-asan" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
fi
