#!/usr/bin/env bash
# Builds Brindlex in Release in its own folder, generates the benchmark packets and prints how
# build and extract compare with the I/O floor.
#
#   bench/run.sh [RUNS]        RUNS: timed runs per figure, median taken (default 7)
#
# Environment: BENCH_BUILD (build folder, default build/bench under the project root),
# BENCH_NO_CALLGRIND=1 to skip the instruction counts.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD:-$root/build/bench}"
runs="${1:-7}"

need() {  # command, Debian package
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "bench: installing $2" >&2
    apt-get install -y -qq "$2" >/dev/null 2>&1 || { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq "$2" >/dev/null; }
}
[ -x /usr/bin/time ] || need /usr/bin/time time
if [ -z "${BENCH_NO_CALLGRIND:-}" ]; then need valgrind valgrind; fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRINDLEX_TESTS=OFF >/dev/null
cmake --build "$build" --target Brindlex -j"$(nproc)" >/dev/null

compiler="$(command -v cc || command -v gcc || command -v c++)"
if [ ! -x "$build/io_floor" ] || [ "$root/bench/io_floor.c" -nt "$build/io_floor" ]; then
    "$compiler" -O2 -o "$build/io_floor" -x c "$root/bench/io_floor.c"
fi

extra=()
if [ -n "${BENCH_NO_CALLGRIND:-}" ]; then extra+=(--no-callgrind); fi
exec python3 "$root/bench/bench.py" --brindlex "$build/converter/Brindlex" --floor "$build/io_floor" \
    --work "$build/data" --runs "$runs" "${extra[@]}"
