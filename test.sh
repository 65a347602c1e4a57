#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs every test inside a private Xvfb and
# PulseAudio. Extra arguments go to ctest (for example -R Timecode).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

build=build/test
export CCACHE_BASEDIR="$PWD"
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIDORRA_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_LOGGING_RULES="qt.multimedia.*=false"
scripts/test-env ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" "$@"
