#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the recorder.
# Without an X display a private Xvfb and PulseAudio are started for it, and
# later starts without a display reach the recorder on that same Xvfb.
# Arguments go to the recorder ("-hide", "-hideother", "-stop"). A request to
# a recorder that runs goes to it without a desktop of its own, and -stop
# neither installs nor builds once the program is built.
set -euo pipefail
cd "$(dirname "$0")"

build=build/release
program="$build/desktop/utility/Vidorra"

# -stop never starts a recorder: it speaks to the one that runs, which the
# program already built started, so it neither installs nor builds (a build
# made since could not even be sure to find that recorder).
stop=0
for argument in "$@"; do
    [[ "${argument,,}" == -stop ]] && stop=1
done

if [[ $stop -eq 0 || ! -x "$program" ]]; then
    scripts/install-deps
    # Configured once with these options: the build itself runs CMake again
    # when a CMakeLists.txt changes, and a configure run takes seconds.
    cache="$build/CMakeCache.txt"
    if [[ ! -f "$build/build.ninja" ]] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" \
        || ! grep -qx 'VIDORRA_BUILD_TESTS:BOOL=OFF' "$cache"; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDORRA_BUILD_TESTS=OFF >/dev/null
    fi
    cmake --build "$build" -j "$(nproc)"
    [[ -x scripts/install-local ]] && scripts/install-local "$build"
fi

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

# Whether a recorder of this build runs on $DISPLAY.
recorder_runs() {
    local target pid
    target=$(realpath -e "$program" 2>/dev/null) || return 1
    for pid in $(pgrep -u "$(id -u)" -x Vidorra || true); do
        [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$target" ]] || continue
        [[ $(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^DISPLAY=//p' | head -n 1) == "$DISPLAY" ]] \
            && return 0
    done
    return 1
}

# A request to a running recorder (or -stop) needs no desktop of its own: a
# private one would start for nothing but the answer (a minute and more on a
# busy machine). Without a display no recorder can be reached: ./run.sh
# starts every recorder of its own on a private display, found above.
if [[ -z "${DISPLAY:-}" ]]; then
    if [[ $stop -eq 1 ]]; then
        echo "Vidorra -stop: no recorder was running."
        exit 0
    fi
elif [[ $stop -eq 1 ]] || recorder_runs; then
    exec "$program" "$@"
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
    exit $status' "$private_display_file" "$program" "$@"
