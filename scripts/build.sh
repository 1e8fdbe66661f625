#!/usr/bin/env bash
# Configures and builds everything (Release, Ninja) with ccache when present.
#   ZURI_BUILD_DIR  build folder (default build/)
#   ZURI_JOBS       parallel jobs (default: all cores)
# Extra arguments go to CMake, e.g. -DCMAKE_CXX_COMPILER=clang++.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Precompiled headers are cached only with these (see ccache's manual on precompiled headers).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
jobs="${ZURI_JOBS:-$(nproc)}"
dir="${ZURI_BUILD_DIR:-build}"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$dir" --parallel "$jobs"
