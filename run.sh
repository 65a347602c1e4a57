#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the recorder.
# Without an X display a private Xvfb and PulseAudio are started for it, and
# later starts without a display reach the recorder on that same Xvfb.
# Arguments go to the recorder ("-hide", "-hideother", "-stop").
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDORRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
[[ -x scripts/install-local ]] && scripts/install-local "$build"

# The private display of a recorder that an earlier ./run.sh started, and its
# runtime folder (where its socket is, and its sound server's): later starts
# join that session, whose recorder they reach and whose start-up lock they
# share.
private_display_file="${TMPDIR:-/tmp}/vidorra-run-display-$(id -u)"
private_runtime_file="${TMPDIR:-/tmp}/vidorra-run-runtime-$(id -u)"
# The display's file names its Xvfb's process too: display numbers are the
# machine's, so once that Xvfb has gone another session's may hold the number.
if [[ -z "${DISPLAY:-}" && -s "$private_display_file" ]]; then
    read -r private_display private_server <"$private_display_file" || true
    lock="/tmp/.X${private_display#:}-lock"
    if [[ -n "${private_server:-}" && "$(tr -d ' ' <"$lock" 2>/dev/null)" == "$private_server" ]] \
        && xdpyinfo -display "$private_display" >/dev/null 2>&1; then
        export DISPLAY="$private_display"
        private_runtime=$(cat "$private_runtime_file" 2>/dev/null || true)
        if [[ -O "$private_runtime_file" && -n "$private_runtime" && -d "$private_runtime" && -O "$private_runtime" ]]; then
            export XDG_RUNTIME_DIR="$private_runtime"
        fi
    fi
fi
export VIDORRA_OUTER_DISPLAY="${DISPLAY:-}" VIDORRA_RUNTIME_FILE="$private_runtime_file"
exec scripts/test-env --if-needed bash -c '
    if [[ -n "$VIDORRA_OUTER_DISPLAY" ]]; then
        unset VIDORRA_OUTER_DISPLAY VIDORRA_RUNTIME_FILE
        exec "$@"
    fi
    echo "$DISPLAY $(tr -d " " </tmp/.X${DISPLAY#:}-lock)" >"$0"
    echo "${XDG_RUNTIME_DIR:-}" >"$VIDORRA_RUNTIME_FILE"
    runtime_file=$VIDORRA_RUNTIME_FILE
    unset VIDORRA_OUTER_DISPLAY VIDORRA_RUNTIME_FILE
    status=0
    "$@" || status=$?
    # The private display and its session end with this recorder.
    rm -f "$0" "$runtime_file"
    exit $status' "$private_display_file" "$build/desktop/utility/Vidorra" "$@"
