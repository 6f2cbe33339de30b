#!/bin/sh
# Packaging check: builds the release packages the way a user gets them and tries them out.
#
#   tests/install/check.sh [work-folder]
#
# 1. configures (preset `default`, tests off) and builds a Release tree;
# 2. runs cpack for the .deb and the .tar.gz, and checks the .deb's control fields;
# 3. unpacks the .deb into a scratch root with `dpkg -x`, and the .tar.gz beside it, and checks
#    that both hold exactly the installed files (programs, lower-case link, manual pages, docs);
# 4. runs the installed `brindlex` (the lower-case link) and `tavorn` on the example files and
#    checks their exit statuses and outputs;
# 5. checks the installed manual pages with `mandoc -Tlint` and `groff -man -ww -z`;
# 6. cross-builds the Windows executables (preset `windows`) and checks the .zip.
#    Set BRINDLEX_SKIP_WINDOWS=1 to leave this step out.
#
# Needs: cmake, g++, cpack's DEB generator (dpkg-deb for the checks), mandoc, groff, zip/unzip,
# and g++-mingw-w64-x86-64 for step 6. Exits non-zero with a message naming the first failure.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
if [ $# -ge 1 ]; then
    work=$1
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    keep=1
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/brindlex-package.XXXXXX")
    keep=0
fi
cleanup() {
    if [ "$keep" -eq 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

step() { printf '== %s\n' "$*"; }
fail() {
    printf 'package check FAILED: %s\n' "$*" >&2
    if [ "$keep" -eq 0 ]; then
        keep=1
        printf '(work folder kept: %s)\n' "$work" >&2
    fi
    exit 1
}
need() {
    command -v "$1" >/dev/null 2>&1 || fail "the command $1 is missing (apt-get install $2)"
}

need cmake cmake
need cpack cmake
need dpkg-deb dpkg
need mandoc mandoc
need groff groff-base
need unzip unzip

jobs=$(nproc 2>/dev/null || echo 2)

# ---- 1. build ---------------------------------------------------------------------------------
step "configure and build (Release) in $work/build"
cmake --preset default -S "$src" -B "$work/build" -DBRINDLEX_TESTS=OFF >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log" >&2; fail "configure"; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 \
    || { tail -n 40 "$work/build.log" >&2; fail "build"; }

# ---- 2. packages ------------------------------------------------------------------------------
step "cpack: .deb and .tar.gz"
(cd "$work/build" && cpack -G "DEB;TGZ" -B "$work/packages") >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/packages/*.deb 2>/dev/null | head -n 1)
tgz=$(ls "$work"/packages/*.tar.gz 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
[ -n "$tgz" ] || fail "cpack made no .tar.gz"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brindlex ] || fail ".deb: Package is '$(field Package)', not brindlex"
[ "$(field Section)" = utils ] || fail ".deb: Section is '$(field Section)', not utils"
[ -n "$(field Maintainer)" ] || fail ".deb: no Maintainer"
[ -n "$(field Description)" ] || fail ".deb: no Description"
# Statically linked programs need no other package; dynamically linked ones name the C library.
if dpkg-deb -x "$deb" "$work/peek" && file -L "$work/peek/usr/bin/Brindlex" | grep -q 'statically linked'; then
    [ -z "$(field Depends)" ] || fail ".deb: static programs, yet Depends is '$(field Depends)'"
else
    case "$(field Depends)" in
        *libc6*) ;;
        *) fail ".deb: Depends '$(field Depends)' does not name libc6" ;;
    esac
fi

# ---- 3. unpack --------------------------------------------------------------------------------
step "unpack the .deb (dpkg -x) and the .tar.gz"
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg -x $deb"
mkdir -p "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz" || fail "tar -xzf $tgz"
tgzroot=$(ls -d "$work"/tgz/*/ | head -n 1)

expected='bin/Brindlex
bin/brindlex
bin/tavorn
share/doc/brindlex/LICENSE
share/doc/brindlex/README.md
share/man/man1/Brindlex.1
share/man/man1/brindlex.1
share/man/man1/tavorn.1'
listing() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }
[ "$(listing "$root/usr")" = "$expected" ] \
    || fail "the .deb holds other files than expected:
$(listing "$root/usr")"
[ -z "$(cd "$root" && find . ! -type d ! -path './usr/*')" ] || fail "the .deb installs files outside /usr"
[ "$(listing "$tgzroot")" = "$expected" ] \
    || fail "the .tar.gz holds other files than expected:
$(listing "$tgzroot")"

for prefix in "$root/usr" "$tgzroot"; do
    [ "$(readlink "$prefix/bin/brindlex")" = Brindlex ] || fail "$prefix/bin/brindlex is not a link to Brindlex"
    [ "$(readlink "$prefix/share/man/man1/brindlex.1")" = Brindlex.1 ] \
        || fail "$prefix/share/man/man1/brindlex.1 is not a link to Brindlex.1"
    for program in Brindlex tavorn; do
        [ -x "$prefix/bin/$program" ] || fail "$prefix/bin/$program is not executable"
    done
done
cmp -s "$root/usr/share/doc/brindlex/LICENSE" "$src/LICENSE" || fail "installed LICENSE differs"
cmp -s "$root/usr/share/doc/brindlex/README.md" "$src/README.md" || fail "installed README.md differs"

# ---- 4. the installed programs ----------------------------------------------------------------
bin=$root/usr/bin
run=$work/run
mkdir -p "$run"

# Runs a program, keeps its output in $run/stdout and $run/stderr, and checks the exit status.
expect_status() {
    want=$1
    shift
    set +e
    "$@" >"$run/stdout" 2>"$run/stderr"
    got=$?
    set -e
    [ "$got" -eq "$want" ] || fail "'$*' ended with status $got, expected $want (stderr: $(cat "$run/stderr"))"
}
size_of() { wc -c <"$1" | tr -d ' '; }

step "installed brindlex: build a packet"
mkdir -p "$run/down"
if [ -f "$src/examples/MESSAGES.TXT" ]; then
    cp "$src/examples/MESSAGES.TXT" "$run/down/MESSAGES.TXT"
else
    printf '7\r\n1\r\nALL\r\nSYSOP\r\nHello\r\n12-20-26 01:05 pm\r\n0\r\n1\r\nHi\r\n' >"$run/down/MESSAGES.TXT"
fi
# The tail is upper-cased, so the lower-case folder is found without regard to case.
expect_status 0 "$bin/brindlex" d "$run/down"
dat=$run/down/MESSAGES.DAT
[ -f "$dat" ] || fail "brindlex D wrote no MESSAGES.DAT"
[ "$(size_of "$dat")" -gt 128 ] || fail "MESSAGES.DAT holds no message"
[ $(( $(size_of "$dat") % 128 )) -eq 0 ] || fail "MESSAGES.DAT is not made of 128-byte records"
[ "$(head -c 21 "$dat")" = "QWK made by Brindlex." ] || fail "MESSAGES.DAT does not start with the banner"
ls "$run"/down/*.NDX >/dev/null 2>&1 || fail "brindlex D wrote no .NDX file"
for ndx in "$run"/down/*.NDX; do
    [ $(( $(size_of "$ndx") % 5 )) -eq 0 ] || fail "$ndx is not made of 5-byte entries"
done
[ ! -s "$run/stdout" ] && [ ! -s "$run/stderr" ] || fail "brindlex printed something"

step "installed brindlex: extract a reply packet"
mkdir -p "$run/up"
if [ -f "$src/examples/REPLY.DAT" ]; then
    cp "$src/examples/REPLY.DAT" "$run/up/MESSAGES.DAT"
else
    cp "$dat" "$run/up/MESSAGES.DAT"
fi
expect_status 0 "$bin/brindlex" X "$run/up"
[ -s "$run/up/MESSAGES.TXT" ] || fail "brindlex X wrote no MESSAGES.TXT, or an empty one"
[ ! -e "$run/up/BRINDLEX.TMP" ] || fail "brindlex X left BRINDLEX.TMP behind"

step "installed brindlex: failures give their status"
expect_status 76 "$bin/brindlex" D "$run/no-such-folder"
[ ! -e "$run/no-such-folder" ] || fail "a run on a missing folder created it"
mkdir -p "$run/empty"
expect_status 53 "$bin/Brindlex" D "$run/empty"
expect_status 64 "$bin/brindlex" D "$run/a*b"

step "installed tavorn: update a node slot"
if [ -f "$src/examples/DOOR.SYS" ]; then
    cp "$src/examples/DOOR.SYS" "$run/DOOR.SYS"
else
    printf 'COM2:\r\n14400\r\n8\r\n2\r\n19200\r\nY\r\nN\r\nY\r\nY\r\nJOHN SMITH\r\nSpringfield, IL\r\n' >"$run/DOOR.SYS"
fi
expect_status 0 "$bin/tavorn" "$run/DOOR.SYS" "$run/USERON.BBS" 2 1 3
[ -f "$run/USERON.BBS" ] || fail "tavorn wrote no USERON.BBS"
[ "$(size_of "$run/USERON.BBS")" -eq 134 ] || fail "USERON.BBS is not two 67-byte slots long"
# Node 2's slot: DND flag at byte 67 + 65, status at 67 + 66.
tail_bytes=$(tail -c 2 "$run/USERON.BBS" | od -An -tu1 | tr -s ' ' | sed 's/^ //; s/ $//')
[ "$tail_bytes" = "1 3" ] || fail "node 2's DND and status bytes are '$tail_bytes', expected '1 3'"
[ ! -s "$run/stdout" ] && [ ! -s "$run/stderr" ] || fail "tavorn printed something on success"

step "installed tavorn: bad arguments and file failures"
expect_status 1 "$bin/tavorn"
[ "$(cat "$run/stderr")" = "Usage: tavorn doorsys useronbbs node dnd status" ] \
    || fail "tavorn without arguments printed '$(cat "$run/stderr")'"
expect_status 1 "$bin/tavorn" "$run/DOOR.SYS" "$run/USERON.BBS" 0 0 0
grep -q ': Node must be 1 or greater$' "$run/stderr" || fail "tavorn with node 0 printed '$(cat "$run/stderr")'"
expect_status 2 "$bin/tavorn" "$run/NO-DOOR.SYS" "$run/OTHER.BBS" 1 0 0
grep -q ': unable to open ' "$run/stderr" || fail "tavorn on a missing DOOR.SYS printed '$(cat "$run/stderr")'"
[ ! -e "$run/OTHER.BBS" ] || fail "tavorn created USERON.BBS although DOOR.SYS was missing"

# ---- 5. manual pages --------------------------------------------------------------------------
step "manual pages: present, lint clean, render"
man1=$root/usr/share/man/man1
for page in Brindlex.1 brindlex.1 tavorn.1; do
    [ -f "$man1/$page" ] || fail "manual page $page is missing or a broken link"
    out=$(mandoc -Tlint "$man1/$page" 2>&1) || fail "mandoc -Tlint $page:
$out"
    [ -z "$out" ] || fail "mandoc -Tlint $page:
$out"
    out=$(groff -man -ww -z "$man1/$page" 2>&1) || fail "groff -man -ww -z $page:
$out"
    [ -z "$out" ] || fail "groff -man -ww -z $page:
$out"
    for section in NAME SYNOPSIS DESCRIPTION FILES 'EXIT STATUS' EXAMPLES 'DIFFERENCES FROM THE DOS PROGRAM'; do
        grep -q "^\.SH $section\$" "$man1/$page" || fail "$page has no $section section"
    done
done
grep -q '^\.SH DIAGNOSTICS$' "$man1/tavorn.1" || fail "tavorn.1 has no DIAGNOSTICS section"
mandoc -Tutf8 "$man1/brindlex.1" >/dev/null 2>&1 || fail "brindlex.1 does not render"
if command -v man >/dev/null 2>&1; then
    man -M "$root/usr/share/man" -w brindlex >/dev/null 2>&1 || fail "man does not find brindlex(1) in the unpacked root"
fi

# ---- 6. Windows .zip --------------------------------------------------------------------------
if [ "${BRINDLEX_SKIP_WINDOWS:-0}" = 1 ]; then
    step "Windows .zip: skipped (BRINDLEX_SKIP_WINDOWS=1)"
else
    step "Windows .zip: cross-build (preset windows) and cpack"
    need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
    cmake --preset windows -S "$src" -B "$work/windows" >"$work/windows-configure.log" 2>&1 \
        || { cat "$work/windows-configure.log" >&2; fail "configure (preset windows)"; }
    cmake --build "$work/windows" -j "$jobs" >"$work/windows-build.log" 2>&1 \
        || { tail -n 40 "$work/windows-build.log" >&2; fail "build (preset windows)"; }
    (cd "$work/windows" && cpack -G ZIP -B "$work/packages-windows") >"$work/windows-cpack.log" 2>&1 \
        || { cat "$work/windows-cpack.log" >&2; fail "cpack (preset windows)"; }
    zip=$(ls "$work"/packages-windows/*.zip 2>/dev/null | head -n 1)
    [ -n "$zip" ] || fail "cpack made no .zip"
    zipped=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '^$' | LC_ALL=C sort)
    [ "$zipped" = "$(printf 'Brindlex.exe\nLICENSE\nREADME.md\ntavorn.exe')" ] \
        || fail "the .zip holds other files than expected:
$zipped"
    mkdir -p "$work/zip"
    unzip -q "$zip" -d "$work/zip"
    for exe in "$work"/zip/*/Brindlex.exe "$work"/zip/*/tavorn.exe; do
        [ "$(head -c 2 "$exe")" = MZ ] || fail "$exe is not a Windows executable"
    done
fi

step "package check passed: $(basename "$deb"), $(basename "$tgz")${zip:+, $(basename "$zip")}"
