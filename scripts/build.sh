#!/usr/bin/env bash
# build.sh BUILD_DIR [cmake options...]: configures and builds dorvex.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
# Lets ccache reuse objects across clones of the repository.
export CCACHE_BASEDIR="$here"
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
