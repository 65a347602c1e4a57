#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the recorder.
# Without an X display a private Xvfb and PulseAudio are started for it.
# Arguments go to the recorder ("-hide", "-hideother", "-stop").
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDORRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
[[ -x scripts/install-local ]] && scripts/install-local "$build"
exec scripts/test-env --if-needed "$build/desktop/utility/Vidorra" "$@"
