#!/usr/bin/env bash
# Builds Brindlex in Release in its own folder, generates the benchmark packets and prints how
# build and extract compare with the I/O floor.
#
#   bench/run.sh [RUNS]        RUNS: timed runs per figure, median taken (default 7)
#
# Environment: BENCH_BUILD (build folder, default build/bench under the project root),
# BENCH_BRINDLEX (a Brindlex executable to time instead of the one built here), BENCH_COMPARE
# (another Brindlex executable, for instance one built from an older commit, timed in the same
# turns and reported beside), BENCH_CASES (comma-separated case names, default all),
# BENCH_NO_CALLGRIND=1 to skip the instruction counts, BENCH_NO_STRACE=1 to skip the system-call
# counts, CMAKE_BUILD_PARALLEL_LEVEL (compile jobs, default the core count).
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
if [ -z "${BENCH_NO_STRACE:-}" ]; then need strace strace; fi

brindlex="${BENCH_BRINDLEX:-}"
if [ -z "$brindlex" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRINDLEX_TESTS=OFF >/dev/null
    cmake --build "$build" --target Brindlex -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
    brindlex="$build/converter/Brindlex"
fi
mkdir -p "$build"

compiler="$(command -v cc || command -v gcc || command -v c++)"
if [ ! -x "$build/io_floor" ] || [ "$root/bench/io_floor.c" -nt "$build/io_floor" ]; then
    # Linked statically, as Brindlex is, so that neither pays for a dynamic loader the other does not.
    "$compiler" -O2 -static -o "$build/io_floor" -x c "$root/bench/io_floor.c" 2>/dev/null ||
        "$compiler" -O2 -o "$build/io_floor" -x c "$root/bench/io_floor.c"
fi

extra=()
if [ -n "${BENCH_NO_CALLGRIND:-}" ]; then extra+=(--no-callgrind); fi
if [ -n "${BENCH_NO_STRACE:-}" ]; then extra+=(--no-strace); fi
if [ -n "${BENCH_COMPARE:-}" ]; then extra+=(--compare "$BENCH_COMPARE"); fi
if [ -n "${BENCH_CASES:-}" ]; then extra+=(--cases "$BENCH_CASES"); fi
exec python3 "$root/bench/bench.py" --brindlex "$brindlex" --floor "$build/io_floor" \
    --work "$build/data" --runs "$runs" "${extra[@]}"
