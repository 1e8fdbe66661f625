#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs the state fuzzer for a
# bounded time (ZURI_FUZZ_SECONDS, 60 by default). Fails on the first crash it finds.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
jobs="${ZURI_JOBS:-$(nproc)}"
seconds="${ZURI_FUZZ_SECONDS:-60}"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz.sh: clang++ not found; scripts/install-deps.sh installs it" >&2
    exit 1
fi

flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" \
    -DZURI_BUILD_TESTS=OFF -DZURI_BUILD_BENCH=OFF -DZURI_BUILD_FUZZ=ON
cmake --build build-fuzz --parallel "$jobs" --target zuri_fuzz_state

corpus=build-fuzz/corpus/state
mkdir -p "$corpus"
cp fuzz/corpus/state/* "$corpus"/ 2>/dev/null || true

# JUCE keeps process-wide singletons alive until exit; leaks are not what this looks for.
ASAN_OPTIONS=detect_leaks=0 build-fuzz/fuzz/zuri_fuzz_state -max_total_time="$seconds" -rss_limit_mb=4096 \
    -max_len=65536 "$corpus"
