#!/usr/bin/env bash
# Builds the host-style stress tests and the state fuzzer with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-san/, then runs both. Fails on the first report.
#   ZURI_JOBS           parallel build jobs (all cores by default)
#   ZURI_FUZZ_SECONDS   how long the state fuzzer runs (60 by default)
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
jobs="${ZURI_JOBS:-$(nproc)}"
seconds="${ZURI_FUZZ_SECONDS:-60}"

if ! command -v clang++ >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get install -y -qq --no-install-recommends clang
fi

# JUCE keeps process-wide singletons alive until exit; leaks are not what this looks for
# (nor in the helpers the build itself runs).
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The fuzzer's coverage hooks are compiled in everywhere so that one build serves both runs;
# they cost the tests nothing but a little speed.
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The VST3 module is linked without undefined symbols, so the runtime is the shared one, for the
# module and for the test that loads it alike.
link="-fsanitize=address,undefined -shared-libsan"
runtime_dir="$(dirname "$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)")"
export LD_LIBRARY_PATH="$runtime_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" \
    -DZURI_BUILD_TESTS=ON -DZURI_BUILD_BENCH=OFF -DZURI_BUILD_FUZZ=ON
cmake --build build-san --parallel "$jobs" --target zuri_tests_processor zuri_tests_tools zuri_fuzz_state

build-san/zuri_tests_processor --gtest_filter='*HostStress*:ProcessorStateHostile*:PresetDocumentHostile*:EditorParameters*'
build-san/zuri_tests_tools --gtest_filter='*HostStressVst3*'

corpus=build-san/corpus/state
mkdir -p "$corpus"
cp fuzz/corpus/state/* "$corpus"/
# libFuzzer's own link puts its runtime first; the shared sanitizer runtime it then finds is the right one.
ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" build-san/fuzz/zuri_fuzz_state -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=65536 "$corpus"
