#!/usr/bin/env bash
# check.sh [format|tidy|all] [BUILD_DIR]: the habits the tree keeps.
#   format  clang-format, dry run, over src/, tests/ and bench/: any drift fails.
#   tidy    clang-tidy with the checked-in .clang-tidy over the core libraries
#           (src/core), from BUILD_DIR's compile database (default build/).
#           DORVEX_TIDY_PATHS widens it, e.g. DORVEX_TIDY_PATHS="src" for the
#           whole tree.
# Run by scripts/test.sh: format before the build, tidy after it (it needs
# the compile database and the generated moc files).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:-all}"
build="${2:-$here/build}"
cd "$here"

check_format() {
    mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
    clang-format --dry-run --Werror "${files[@]}"
    echo "check.sh: clang-format: ${#files[@]} files clean"
}

check_tidy() {
    if [ ! -f "$build/compile_commands.json" ]; then
        echo "check.sh: no compile database in $build; build first (scripts/build.sh $build)" >&2
        exit 1
    fi
    local paths="${DORVEX_TIDY_PATHS:-src/core}"
    # shellcheck disable=SC2086
    mapfile -t files < <(git ls-files -- $(for p in $paths; do echo "$p/*.cpp"; done))
    run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${files[@]/#/$here/}" >"$build/clang-tidy.log" 2>&1 || {
        grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u >&2
        echo "check.sh: clang-tidy found the above (full output: $build/clang-tidy.log)" >&2
        exit 1
    }
    echo "check.sh: clang-tidy: ${#files[@]} files clean ($paths)"
}

case "$what" in
format) check_format ;;
tidy) check_tidy ;;
all) check_format; check_tidy ;;
*) echo "usage: check.sh [format|tidy|all] [BUILD_DIR]" >&2; exit 2 ;;
esac
