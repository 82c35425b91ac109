#!/usr/bin/env bash
# Installs what is needed, checks the habits (scripts/check.sh), builds dorvex
# and runs the whole test suite. With DORVEX_SANITIZE=1 (the default under CI)
# the suite runs a second time in an AddressSanitizer + UndefinedBehaviorSanitizer
# + LeakSanitizer build. Under CI, and always in the sanitizer build, compiler
# warnings are errors.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
werror=()
if [ -n "${CI:-}" ]; then
    werror=(-DDORVEX_WERROR=ON)
fi
"$here/scripts/install-deps.sh"
"$here/scripts/check.sh" format
"$here/scripts/build.sh" "$here/build" "${werror[@]}"
"$here/scripts/check.sh" tidy "$here/build"
(cd "$here/build" && ctest --output-on-failure -j2)
if [ "${DORVEX_SANITIZE:-${CI:+1}}" = "1" ]; then
    "$here/scripts/build.sh" "$here/build-asan" -DDORVEX_SANITIZE=ON -DDORVEX_BUILD_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=Debug -DDORVEX_WERROR=ON
    # Leaks are reported; what is left behind on purpose is listed, with the
    # reason, in tests/lsan.supp.
    (cd "$here/build-asan" &&
        ASAN_OPTIONS=detect_leaks=1 \
        LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
fi
