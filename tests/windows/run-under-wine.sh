#!/usr/bin/env bash
# Builds the Windows executables (preset `windows`) and runs the end-to-end suites of a Linux
# build against them under Wine.
#
#   tests/windows/run-under-wine.sh LINUX_BUILD_DIR
#
# LINUX_BUILD_DIR is a normal build folder with the tests built (for instance build/default);
# its converter_e2e_tests, nodestatus_tests and windows_host_tests start Brindlex.exe,
# tavorn.exe and qwklist.exe through Wine.
#
# Environment, all optional:
#   WINE               the Wine loader (default: `wine`, else /usr/lib/wine/wine64)
#   WINEPREFIX         a Wine prefix to use as it is; by default a fresh one is made in /tmp
#                      (about 10 s) and removed at the end
#   WINDOWS_BUILD_DIR  where the Windows build goes (default: the preset's build/windows)
#
# Every case that applies on Windows must pass; the cases that cannot apply there are left out
# below, each printed with its reason. Exits non-zero when a build, a check or a case fails.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 LINUX_BUILD_DIR" >&2
    exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
linux_build=$(cd "$1" && pwd)
started=$SECONDS

# ---- the Windows build -----------------------------------------------------------------------

echo "== building the Windows executables"
cd "$root"
if [[ -n "${WINDOWS_BUILD_DIR:-}" ]]; then
    cmake --preset windows -B "$WINDOWS_BUILD_DIR" >/dev/null
    windows_build=$(cd "$WINDOWS_BUILD_DIR" && pwd)
    cmake --build "$windows_build" --target Brindlex tavorn qwklist
else
    cmake --preset windows >/dev/null
    windows_build="$root/build/windows"
    cmake --build --preset windows --target Brindlex tavorn qwklist
fi
brindlex_exe="$windows_build/converter/Brindlex.exe"
tavorn_exe="$windows_build/nodestatus/tavorn.exe"
qwklist_exe="$windows_build/tools/qwklist.exe"

# Statically linked: nothing but Windows' own DLLs may be imported.
objdump=x86_64-w64-mingw32-objdump
system_dlls='^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|ntdll|advapi32|user32|shell32)\.dll$'
for exe in "$brindlex_exe" "$tavorn_exe" "$qwklist_exe"; do
    dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "$(basename "$exe") imports: $(echo $dlls)"
    while read -r dll; do
        if ! tr '[:upper:]' '[:lower:]' <<<"$dll" | grep -Eq "$system_dlls"; then
            echo "FAIL: $(basename "$exe") needs $dll, which Windows does not have" >&2
            exit 1
        fi
    done <<<"$dlls"
done

# ---- Wine ------------------------------------------------------------------------------------

wine=${WINE:-$(command -v wine || echo /usr/lib/wine/wine64)}
# Without Debian's preloader, Wine now and then fails to start a program ("failed to map the
# shared user data") and the case sees status 1.
if [[ -x /usr/lib/wine/wine64 && ! -e /usr/lib/wine/wine64-preloader ]]; then
    echo "FAIL: install wine64-preloader; without it Wine fails to start programs now and then" >&2
    exit 1
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko download prompts
own_prefix=
if [[ -z "${WINEPREFIX:-}" ]]; then
    WINEPREFIX=$(mktemp -d /tmp/brindlex-wine.XXXXXX)
    own_prefix=$WINEPREFIX
fi
export WINEPREFIX
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    if [[ -n "$own_prefix" ]]; then rm -rf "$own_prefix"; fi
}
trap cleanup EXIT

echo "== preparing the Wine prefix $WINEPREFIX"
t0=$SECONDS
# One server for the whole run, with Wine's background services started here: a service started
# by the first test's program would hold that test's output pipes open, and the run would never
# see their end.
"$wineserver" -p
"$wine" wineboot -i </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
echo "Wine ready in $((SECONDS - t0)) s"

# The programs are named by their Windows paths (Wine's drive Z: is the root of the Linux
# tree), which is also how Wine spells the invocation name that tavorn prints.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
export BRINDLEX_EXE=$(windows_path "$brindlex_exe")
export TAVORN_EXE=$(windows_path "$tavorn_exe")
export QWKLIST_EXE=$(windows_path "$qwklist_exe")
export TEST_LAUNCHER=$wine

# The helper that runs a program while it holds a file sharing nothing (another program's
# moment with a file, made to last).
x86_64-w64-mingw32-g++ -municode -O2 -static -Wall -Wextra -Werror -o "$windows_build/hold_file.exe" \
    "$root/tests/windows/hold_file.cpp"
export HOLD_FILE_EXE=$(windows_path "$windows_build/hold_file.exe")

# ---- the suites ------------------------------------------------------------------------------

# binary (relative to LINUX_BUILD_DIR) | the cases of it that run a program
suites=(
    "tests/converter/converter_e2e_tests|*"
    "tests/nodestatus/nodestatus_tests|Tavorn*"
    "tests/windows/windows_host_tests|*"
)

# case pattern | why it cannot apply on Windows. The cases named Posix* run too: under Wine the
# owner-write bit is the read-only attribute, dot files are hidden and names are found without
# regard to case, so they hold on Windows as well, except where listed here.
skips=(
    "HostErrors.PosixDriveLetterIsADriveThisHostHasNot|C: and Z: are drives on Windows (Wine's Z: is the Linux root); a missing drive is checked by WindowsBrindlex.DriveLettersBackslashesAndTheRawTail"
    "TavornUpdate.OpenFailuresOfTheHostLayer|takes C:\\DOOR.SYS for a drive the host has not, but C: exists on Windows (the run would write into the Wine prefix); a missing drive is checked by WindowsTavorn.DriveLettersAndBackslashPaths"
)

echo "== cases left out under Wine"
negative=
for s in "${skips[@]}"; do
    echo "SKIP ${s%%|*}: ${s#*|}"
    negative+="${negative:+:}${s%%|*}"
done

passed=0 failed=0 skipped=0 broken=0
for suite in "${suites[@]}"; do
    binary="$linux_build/${suite%%|*}"
    filter="${suite#*|}:-$negative"
    echo "== $(basename "$binary") --gtest_filter=$filter"
    if [[ ! -x "$binary" ]]; then
        echo "FAIL: $binary is missing (build LINUX_BUILD_DIR with its tests first)" >&2
        broken=$((broken + 1))
        continue
    fi
    log=$(mktemp)
    rc=0
    "$binary" --gtest_filter="$filter" --gtest_color=no >"$log" 2>&1 || rc=$?
    grep -E '^\[ +(OK|FAILED|SKIPPED) +\] .* \([0-9]+ ms\)$' "$log" || true
    # The cases that skip themselves under a launcher, with the reason they give.
    grep -B1 -E '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$log" | grep -Ev '^(\[|--)' | sed 's/^/  skipped because: /' || true
    p=$(grep -Eo '^\[  PASSED  \] [0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
    f=$(grep -Ec '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$log" || true)
    k=$(grep -Ec '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$log" || true)
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + k))
    if [[ $rc -ne 0 ]]; then
        [[ $f -gt 0 ]] || broken=$((broken + 1))
        echo "--- $(basename "$binary") failed (status $rc); its output:"
        cat "$log"
    fi
    rm -f "$log"
done

left_out=${#skips[@]}
echo "windows under wine: $passed passed, $failed failed, $skipped skipped by the cases themselves," \
     "$left_out patterns left out; $((SECONDS - started)) s"
[[ $failed -eq 0 && $broken -eq 0 ]]
