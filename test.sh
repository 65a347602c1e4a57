#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs every test inside private Xvfb and
# PulseAudio desktops. Extra arguments go to ctest (for example -R Timecode).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

build=build/test
jobs=$(nproc)
started=$SECONDS
# Line tables (-g1) are all that the sanitizers' reports and backtraces need.
# The benchmarks are built by scripts/bench, in the release build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIDORRA_SANITIZE=ON -DVIDORRA_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" >/dev/null
cmake --build "$build" -j "$jobs"
built=$SECONDS

# The symbolizer is off: a program that left a leak the suppressions excuse
# (fontconfig's and the session bus's, in every program that shows a window)
# had its whole debug information and the C library's read to name the
# allocator's frame before the suppression matched by library, a quarter of a
# widget test program's time. The reports are named as they are shown, by
# scripts/symbolize-reports.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:symbolize=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_LOGGING_RULES="qt.multimedia.*=false"

# The tests labelled "serial" need a display and sound server to themselves
# (focus, injected input, the microphone): they run on private desktops of
# their own, each test alone on its desktop, while the others run in parallel
# on a further desktop. A serial test that must have the machine's serial
# desktops to itself runs alone among them (vidorra_run_alone).
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
: >"$logs/parallel"; : >"$logs/serial"
desktops=2
export VIDORRA_DESKTOPS="$logs/desktops"
mkdir "$VIDORRA_DESKTOPS"
# CTest's resource spec: one slot for each desktop.
serialEnv=()
slots=""
for ((id = 0; id < desktops; id++)); do
    serialEnv+=(scripts/test-env --note "$VIDORRA_DESKTOPS/$id")
    slots+="${slots:+, }{\"id\": \"$id\", \"slots\": 1}"
done
echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"desktops\": [$slots]}]}" >"$logs/desktops.json"
# CTest starts the longest tests first once it knows their times; a fresh
# build knows them from scripts/test-costs.txt (seconds each took in earlier
# runs, two and more), or both runs would end on a long test begun last.
costs=$build/Testing/Temporary/CTestCostData.txt
if [[ ! -f $costs ]]; then
    mkdir -p "$(dirname "$costs")"
    { cat scripts/test-costs.txt; echo ---; } >"$costs"
fi
# Lists every program's tests once first, so that the two runs below do not
# both rewrite the lists of a program that was just rebuilt.
scripts/test-env ctest --test-dir "$build" -N "$@" >/dev/null
run() {
    local name=$1 status=0; shift
    "$@" >"$logs/$name" 2>&1 || status=$?
    echo $status >"$logs/$name.status"
}
run serial "${serialEnv[@]}" ctest --test-dir "$build" --output-on-failure --no-tests=ignore \
    -L serial -j "$desktops" --resource-spec-file "$logs/desktops.json" "$@" &
serial=$!
# The serial tests measure what happens in real time (frames grabbed on their
# deadlines, sound beside its picture); the others only wait for results. On
# a machine with few processors the others therefore yield to them.
run parallel nice -n 5 scripts/test-env ctest --test-dir "$build" --output-on-failure --no-tests=ignore \
    -LE serial -j "$jobs" "$@" &
parallel=$!
# The parallel run is shown as it goes; the serial run once both are done.
tail -n +1 -f "$logs/parallel" --pid=$parallel 2>/dev/null | scripts/symbolize-reports || true
# A failed run is reported below with the other's, not here.
wait $parallel $serial || true
echo "---- tests run alone on their own desktops ----"
scripts/symbolize-reports <"$logs/serial"

passed=0; failed=0; status=0
for name in parallel serial; do
    [[ $(cat "$logs/$name.status") == 0 ]] || status=1
    # ctest's summary: "NN% tests passed, F tests failed out of T"
    if summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name" | tail -n 1); then
        read -r f t < <(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' <<<"$summary")
        failed=$((failed + f)); passed=$((passed + t - f))
    fi
done
[[ $((passed + failed)) -gt 0 ]] || { echo "test.sh: no test matched" >&2; status=1; }
echo "test.sh: build $((built - started)) s, tests $((SECONDS - built)) s"
echo "$passed passed, $failed failed"
exit $status
