#!/usr/bin/env bash
# Compiles the whole tree with clang, warnings as errors, into build-clang/: the compiler the
# plug-in ships with on macOS. Warnings come from clang's front end, so the check compiles
# without optimisation or debug information (build type "Check"), which is quickest. It builds
# but does not run the tests; scripts/test.sh runs them from the GCC build.
set -euo pipefail
cd "$(dirname "$0")/.."
ZURI_BUILD_DIR="${ZURI_BUILD_DIR:-build-clang}" scripts/build.sh \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Check "$@"
