#!/bin/sh
# Packaging check: builds the release packages with the README's own commands and tries them as
# a Debian packager and a user would.
#
#   tests/install/check.sh [work-folder]
#
# 1. runs the commands of the README's "Installing" section in the source tree (presets
#    `release` and `windows`, folders build/release and build/windows): the workflow presets
#    build the packages; `apt install ./X.deb` is tried with `dpkg -x` into a scratch root and
#    `cmake --install` with DESTDIR, so nothing is installed on this machine;
# 2. checks the .deb's control fields, and runs lintian on it: any error fails the check;
# 3. checks that the .deb, the .tar.gz and the `cmake --install` tree hold exactly the
#    installed files, and the documents in them (copyright, changelog.gz, gzipped pages);
# 4. runs the installed `brindlex` (the lower-case link) and `tavorn` on the example files, and
#    the installed board script qwk-node.sh with them (download, upload, a second upload);
# 5. checks the installed manual pages with `mandoc -Tlint` and `groff -man -ww -z`;
# 6. checks the Windows .zip: its files, CR LF text files, and each .exe's version resource,
#    read back under Wine by tests/install/file_version.cpp (cross-built here);
# 7. runs the zip's QWKNODE.BAT as it is under Wine, with a stand-in for the tar.exe of Windows
#    (tests/install/qwknode_wine.py: two nodes in turn and at once, the full cycle, every
#    refusal and failure, the settings, the bound on a reply file, hostile names, the node's
#    lock, two runs of one node at once in every pairing and runs killed; QWKNODE_ROUNDS and
#    QWKNODE_KILLS set how many), and the manual pages' batch examples.
#    Set BRINDLEX_SKIP_WINDOWS=1 to leave the Windows commands and checks (6 and 7) out.
# 8. builds every package a second time, in a folder of its own, and compares the two builds
#    bit for bit; every time in the .deb and the .tar.gz is the last commit's.
#
# Needs: cmake, g++, dpkg-deb, dpkg-parsechangelog (dpkg-dev), lintian, mandoc, groff, gzip,
# python3, zip, unzip, and for steps 6 and 7 g++-mingw-w64-x86-64, wine64, e2fsprogs (chattr)
# and libarchive-tools (bsdtar). Exits non-zero with a message naming the first failure.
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
wineserver_to_stop=
cleanup() {
    if [ -n "$wineserver_to_stop" ]; then WINEPREFIX=$work/wine "$wineserver_to_stop" -k 2>/dev/null || true; fi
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
need dpkg-parsechangelog dpkg-dev
need lintian lintian
need mandoc mandoc
need groff groff-base
need gzip gzip
need python3 python3
need unzip unzip
need zip zip
windows=1
[ "${BRINDLEX_SKIP_WINDOWS:-0}" = 1 ] && windows=0

version=$(sed -n 's/^project(brindlex VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version found in CMakeLists.txt"
deb_name=brindlex_${version}_amd64.deb
tgz_name=brindlex-$version-Linux-x86_64.tar.gz
zip_name=brindlex-$version-windows-x86_64.zip

# The commit the packages are built from: their times are its time (see step 8).
head=$(git -C "$src" rev-parse HEAD 2>/dev/null || true)

# ---- 1. the README's commands -----------------------------------------------------------------
step "the README's Installing commands, in $src"
python3 "$src/tests/docs/doc_examples.py" commands "$src/README.md" Installing >"$work/commands" \
    || fail "the README's Installing section names no commands"
root=$work/root
destdir=$work/destdir
deb= tgz= zip=
n=0
while IFS= read -r command; do
    n=$((n + 1))
    log=$work/command-$n.log
    case $command in
        "cmake --workflow --preset release")
            printf '   $ %s\n' "$command"
            (cd "$src" && $command) >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "$command"; }
            deb=$src/build/release/$deb_name
            tgz=$src/build/release/$tgz_name
            [ -f "$deb" ] || fail "'$command' made no $deb_name"
            [ -f "$tgz" ] || fail "'$command' made no $tgz_name" ;;
        "cmake --workflow --preset windows")
            if [ "$windows" -eq 0 ]; then
                printf '   $ %s   (left out: BRINDLEX_SKIP_WINDOWS=1)\n' "$command"
                continue
            fi
            need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
            printf '   $ %s\n' "$command"
            (cd "$src" && $command) >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "$command"; }
            zip=$src/build/windows/$zip_name
            [ -f "$zip" ] || fail "'$command' made no $zip_name" ;;
        "sudo apt install ./build/release/$deb_name")
            printf '   $ %s   (tried as: dpkg -x into %s)\n' "$command" "$root"
            [ -f "$src/build/release/$deb_name" ] || fail "'$command': no such package"
            dpkg-deb -x "$src/build/release/$deb_name" "$root" || fail "dpkg -x $deb_name" ;;
        "sudo cmake --install build/release")
            printf '   $ %s   (tried as: DESTDIR=%s)\n' "$command" "$destdir"
            (cd "$src" && DESTDIR=$destdir cmake --install build/release) >"$log" 2>&1 \
                || { cat "$log" >&2; fail "$command"; }
            [ -d "$destdir/usr/local/bin" ] || fail "'$command' installed nothing into /usr/local" ;;
        *)
            fail "the README's Installing section has a command this check does not try: $command" ;;
    esac
done <"$work/commands"
[ -n "$deb" ] || fail "the README's Installing section builds no .deb"
[ -d "$root/usr" ] || fail "the README's Installing section does not install the .deb"
[ -d "$destdir/usr/local" ] || fail "the README's Installing section has no cmake --install"
[ "$windows" -eq 0 ] || [ -n "$zip" ] || fail "the README's Installing section builds no Windows .zip"

# ---- 2. control fields and lintian ------------------------------------------------------------
step "the .deb: control fields and lintian"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brindlex ] || fail ".deb: Package is '$(field Package)', not brindlex"
[ "$(field Version)" = "$version" ] || fail ".deb: Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail ".deb: Section is '$(field Section)', not utils"
[ -n "$(field Maintainer)" ] || fail ".deb: no Maintainer"
[ -n "$(field Description)" ] || fail ".deb: no Description"
# Statically linked programs need no other package; dynamically linked ones name the C library.
if file -L "$root/usr/bin/Brindlex" | grep -q 'statically linked'; then
    static=1
    [ -z "$(field Depends)" ] || fail ".deb: static programs, yet Depends is '$(field Depends)'"
else
    static=0
    case "$(field Depends)" in
        *libc6*) ;;
        *) fail ".deb: Depends '$(field Depends)' does not name libc6" ;;
    esac
fi
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian reports errors on $deb_name"; }
# The overridden tags are shown too (with --show-overrides they would count as errors).
lintian --show-overrides "$deb" 2>/dev/null | grep '^O: ' >>"$work/lintian.log" || true
grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/   lintian: /' || true

# ---- 3. the installed files -------------------------------------------------------------------
step "the files of the .deb, the .tar.gz and cmake --install"
mkdir -p "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz" || fail "tar -xzf $tgz"
tgzroot=$(ls -d "$work"/tgz/*/ | head -n 1)

expected='bin/Brindlex
bin/brindlex
bin/tavorn
share/doc/brindlex/README.md
share/doc/brindlex/changelog.gz
share/doc/brindlex/copyright
share/doc/brindlex/examples/qwk-node.sh'
if [ "$static" -eq 1 ]; then
    expected="$expected
share/lintian/overrides/brindlex"
fi
expected="$expected
share/man/man1/Brindlex.1.gz
share/man/man1/brindlex.1.gz
share/man/man1/tavorn.1.gz"
listing() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }
for tree in "$root/usr" "$tgzroot" "$destdir/usr/local"; do
    [ "$(listing "$tree")" = "$expected" ] || fail "$tree holds other files than expected:
$(listing "$tree")"
    [ "$(readlink "$tree/bin/brindlex")" = Brindlex ] || fail "$tree/bin/brindlex is not a link to Brindlex"
    [ "$(readlink "$tree/share/man/man1/brindlex.1.gz")" = Brindlex.1.gz ] \
        || fail "$tree/share/man/man1/brindlex.1.gz is not a link to Brindlex.1.gz"
    for program in Brindlex tavorn; do
        [ -x "$tree/bin/$program" ] || fail "$tree/bin/$program is not executable"
    done
    doc=$tree/share/doc/brindlex
    cmp -s "$doc/README.md" "$src/README.md" || fail "$doc/README.md differs from README.md"
    cmp -s "$doc/copyright" "$src/packaging/debian/copyright" || fail "$doc/copyright differs"
    cmp -s "$doc/examples/qwk-node.sh" "$src/examples/qwk-node.sh" || fail "$doc/examples/qwk-node.sh differs"
    gzip -dc "$doc/changelog.gz" | cmp -s - "$src/packaging/debian/changelog" || fail "$doc/changelog.gz differs"
    for page in Brindlex.1 tavorn.1; do
        gzip -dc "$tree/share/man/man1/$page.gz" | cmp -s - "$src/man/$page" || fail "$tree: $page.gz differs from man/$page"
    done
done
[ -z "$(cd "$root" && find . ! -type d ! -path './usr/*')" ] || fail "the .deb installs files outside /usr"
changelog_version=$(dpkg-parsechangelog -l "$src/packaging/debian/changelog" -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's last entry is $changelog_version, the package $version"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$root/usr/share/doc/brindlex/copyright" \
    || fail "the copyright file is not in the machine-readable format"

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
cp "$src/examples/MESSAGES.TXT" "$run/down/MESSAGES.TXT"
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
cp "$src/examples/REPLY.DAT" "$run/up/MESSAGES.DAT"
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
cp "$src/examples/DOOR.SYS" "$run/DOOR.SYS"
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

step "installed qwk-node.sh: a download and an upload on node 3, with the installed programs"
board=$run/board
mkdir -p "$board/node3" "$board/qwk/node3/down" "$board/qwk/node3/recv" "$run/reply"
cp "$src/examples/DOOR.SYS" "$board/node3/DOOR.SYS"
cp "$src/examples/MESSAGES.TXT" "$board/qwk/node3/down/MESSAGES.TXT"
printf 'My BBS\r\n' >"$board/qwk/node3/down/control.dat"
printf 'DOOR = Brindlex\r\nVERSION = 1.0\r\nSYSTEM = My BBS\r\n' >"$board/qwk/node3/down/DOOR.ID"
script=$root/usr/share/doc/brindlex/examples/qwk-node.sh
expect_status 0 env PATH="$bin:$PATH" BBS="$board" sh "$script" 3 download
[ "$(unzip -Z1 "$board/qwk/node3/down/MYBBS.QWK" | LC_ALL=C sort | tr '\n' ' ')" = \
  "000.NDX 007.NDX 042.NDX CONTROL.DAT DOOR.ID MESSAGES.DAT " ] \
    || fail "qwk-node.sh download packed: $(unzip -Z1 "$board/qwk/node3/down/MYBBS.QWK" | tr '\n' ' ')"
cp "$src/examples/REPLY.DAT" "$run/reply/MYBBS.MSG"
(cd "$run/reply" && zip -q "$board/qwk/node3/recv/MYBBS.REP" MYBBS.MSG)
expect_status 0 env PATH="$bin:$PATH" BBS="$board" sh "$script" 3 upload
cmp -s "$board/qwk/node3/up/MESSAGES.TXT" "$run/up/MESSAGES.TXT" || fail "qwk-node.sh upload wrote other replies than brindlex X"
expect_status 4 env PATH="$bin:$PATH" BBS="$board" sh "$script" 3 upload
[ ! -s "$run/stdout" ] || fail "qwk-node.sh printed on standard output"

# ---- 5. manual pages --------------------------------------------------------------------------
step "manual pages: present, lint clean, render"
man1=$root/usr/share/man/man1
for page in Brindlex.1 brindlex.1 tavorn.1; do
    [ -f "$man1/$page.gz" ] || fail "manual page $page.gz is missing or a broken link"
    out=$(mandoc -Tlint "$man1/$page.gz" 2>&1) || fail "mandoc -Tlint $page.gz:
$out"
    [ -z "$out" ] || fail "mandoc -Tlint $page.gz:
$out"
    out=$(gzip -dc "$man1/$page.gz" | groff -man -ww -z 2>&1) || fail "groff -man -ww -z $page:
$out"
    [ -z "$out" ] || fail "groff -man -ww -z $page:
$out"
    for section in NAME SYNOPSIS DESCRIPTION FILES 'EXIT STATUS' EXAMPLES 'SAFETY AND CHOICES'; do
        gzip -dc "$man1/$page.gz" | grep -q "^\.SH \"*$section\"*\$" || fail "$page has no $section section"
    done
done
gzip -dc "$man1/tavorn.1.gz" | grep -q '^\.SH DIAGNOSTICS$' || fail "tavorn.1 has no DIAGNOSTICS section"
if command -v man >/dev/null 2>&1; then
    man -M "$root/usr/share/man" -w brindlex >/dev/null 2>&1 || fail "man does not find brindlex(1) in the unpacked root"
fi

# ---- 6. Windows .zip --------------------------------------------------------------------------
if [ "$windows" -eq 0 ]; then
    step "Windows .zip: skipped (BRINDLEX_SKIP_WINDOWS=1)"
else
    step "Windows .zip: files, line ends, version resources"
    wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
    [ -x "$wine" ] || fail "Wine is missing (apt-get install wine64 wine64-preloader)"
    zipped=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '^$' | LC_ALL=C sort)
    [ "$zipped" = "$(printf 'BRINDLEX.TXT\nBrindlex.exe\nLICENSE.TXT\nQWKNODE.BAT\nREADME.TXT\nTAVORN.TXT\ntavorn.exe')" ] \
        || fail "the .zip holds other files than expected:
$zipped"
    rm -rf "$work/zip"
    mkdir -p "$work/zip"
    unzip -q "$zip" -d "$work/zip"
    unpacked=$(ls -d "$work"/zip/*/ | head -n 1)
    for exe in Brindlex.exe tavorn.exe; do
        [ "$(head -c 2 "$unpacked/$exe")" = MZ ] || fail "$exe is not a Windows executable"
    done
    # Text for Notepad: printable ASCII, every line ended by CR LF, the last one too.
    for text in README.TXT LICENSE.TXT QWKNODE.BAT BRINDLEX.TXT TAVORN.TXT; do
        python3 - "$unpacked/$text" <<'PY' || fail "$text is not ASCII text with CR LF line ends"
import re, sys
data = open(sys.argv[1], "rb").read()
ok = (data.endswith(b"\r\n") and not re.search(rb"[^\r\n\x20-\x7e]|\r(?!\n)|(?<!\r)\n", data))
sys.exit(0 if ok else 1)
PY
    done
    tr -d '\r' <"$unpacked/QWKNODE.BAT" | cmp -s - "$src/packaging/windows/QWKNODE.BAT" \
        || fail "QWKNODE.BAT in the .zip differs from packaging/windows/QWKNODE.BAT"
    tr -d '\r' <"$unpacked/README.TXT" | cmp -s - "$src/packaging/windows/README.TXT" \
        || fail "README.TXT in the .zip differs from packaging/windows/README.TXT"
    grep -q "^BRINDLEX(1) " "$unpacked/BRINDLEX.TXT" || fail "BRINDLEX.TXT is not the rendered manual page"
    grep -q "brindlex $version" "$unpacked/BRINDLEX.TXT" || fail "BRINDLEX.TXT does not show the version $version"

    # The version resources, read back by Windows' own calls under Wine.
    x86_64-w64-mingw32-g++ -municode -O2 -static -Wall -Wextra -Werror -o "$work/file_version.exe" \
        "$here/file_version.cpp" -lversion || fail "building file_version.exe"
    wineserver_to_stop=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    WINEPREFIX=$work/wine "$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
    for exe in Brindlex tavorn; do
        WINEPREFIX=$work/wine "$wine" "$work/file_version.exe" "Z:$(printf '%s' "$unpacked/$exe.exe" | tr / '\\')" \
            </dev/null 2>"$work/version.err" | tr -d '\r' >"$work/version-$exe.txt" \
            || fail "no version resource in $exe.exe: $(cat "$work/version.err")"
        sed 's/^/   /' "$work/version-$exe.txt"
        for want in "FileVersion=$version.0" "ProductVersion=$version.0" "String.FileVersion=$version" \
                    "String.ProductVersion=$version" "String.ProductName=Brindlex" \
                    "String.OriginalFilename=$exe.exe" "String.InternalName=$exe"; do
            grep -qx "$want" "$work/version-$exe.txt" || fail "$exe.exe: the version resource lacks $want"
        done
        grep -q "^String.FileDescription=$exe .." "$work/version-$exe.txt" || fail "$exe.exe: no description"
    done

    # ---- 7. the batch files, as they are, under Wine ------------------------------------------
    # QWKNODE.BAT runs unchanged from the unpacked package's folder, beside a stand-in for the
    # tar.exe of Windows (tests/install/tar_standin.cpp), on a board in the Wine prefix's C:\BBS.
    step "Windows .zip: QWKNODE.BAT under Wine"
    need bsdtar libarchive-tools
    need chattr e2fsprogs
    x86_64-w64-mingw32-g++ -O2 -static -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow \
        -Werror -o "$unpacked/TAR.EXE" "$here/tar_standin.cpp" || fail "building the TAR.EXE stand-in"
    batch_ok=1
    python3 "$here/qwknode_wine.py" "$unpacked" "$work/wine" "$wine" >"$work/qwknode.log" 2>&1 || batch_ok=0
    sed 's/^/   /' "$work/qwknode.log"
    [ "$batch_ok" -eq 1 ] || fail "QWKNODE.BAT under Wine: $(grep -c '^FAIL' "$work/qwknode.log") of its cases failed (above)"

    # The manual pages' batch examples run unchanged: their C:\BBS is made in the Wine prefix's
    # drive C:, and the programs are found in the current folder, the unpacked package.
    step "Windows .zip: the manual pages' batch examples, under Wine"
    bbs=$work/wine/drive_c/BBS
    node1=$bbs/QWK/NODE1
    rm -rf "$bbs"
    mkdir -p "$bbs/NODE1" "$bbs/NODE2" "$node1/DOWN" "$node1/RECV" "$node1/UP"
    cp "$src/examples/DOOR.SYS" "$bbs/NODE1/DOOR.SYS"
    cp "$src/examples/DOOR.SYS" "$bbs/NODE2/DOOR.SYS"
    cp "$src/examples/MESSAGES.TXT" "$node1/DOWN/MESSAGES.TXT"
    # Runs a batch file from the unpacked package's folder: its status in $batch_status, what it
    # printed in $work/batch.out.
    run_batch() {
        set +e
        (cd "$unpacked" && WINEPREFIX=$work/wine "$wine" cmd /c "$@" </dev/null >"$work/batch.raw" 2>&1)
        batch_status=$?
        set -e
        tr -d '\r' <"$work/batch.raw" >"$work/batch.out"
    }
    expect_batch() {
        want_status=$1 want_output=$2
        shift 2
        run_batch "$@"
        [ "$batch_status" -eq "$want_status" ] && [ "$(cat "$work/batch.out")" = "$want_output" ] \
            || fail "'$*' under Wine ended with status $batch_status, printing '$(cat "$work/batch.out")';
expected status $want_status, printing '$want_output'"
    }
    for page in Brindlex.1 tavorn.1; do
        for example in $(python3 "$src/tests/docs/doc_examples.py" batch "$src/man/$page" "$unpacked"); do
            expect_batch 0 "" "$example"
        done
    done
    [ "$(size_of "$bbs/USERON.BBS")" -eq 134 ] || fail "tavorn.1's batch example did not write node 2's slot"
fi

# ---- 8. reproducible packages -----------------------------------------------------------------
# The same commit gives the same packages: a second build, later and in another folder, must
# give the very same bytes. The times in them are the last commit's (SOURCE_DATE_EPOCH).
step "reproducible packages: a second build of every package, compared bit for bit"
again() {
    preset=$1
    shift
    folder=$work/again-$preset
    log=$work/again-$preset.log
    rm -rf "$folder"
    { cmake --preset "$preset" -B "$folder" && cmake --build "$folder" -j 4 && (cd "$folder" && cpack); } \
        >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "the second build of the $preset packages"; }
    for package in "$@"; do
        cmp -s "$folder/$(basename "$package")" "$package" \
            || fail "two builds of one commit give different $(basename "$package") files"
        printf '   %s: the same bytes in both builds\n' "$(basename "$package")"
    done
}
[ "$(git -C "$src" rev-parse HEAD 2>/dev/null || true)" = "$head" ] \
    || fail "a commit was made while the check ran: the second build is of another commit"
(cd "$src" && again release "$deb" "$tgz")
[ "$windows" -eq 0 ] || (cd "$src" && again windows "$zip")
if command -v git >/dev/null 2>&1 && epoch=$(git -C "$src" log -1 --format=%ct 2>/dev/null); then
    dpkg-deb --fsys-tarfile "$deb" >"$work/data.tar" || fail "dpkg-deb --fsys-tarfile $deb_name"
    python3 - "$epoch" "$tgz" "$work/data.tar" <<'PY' || fail "the packages hold other times than the last commit's"
import sys, tarfile
epoch = int(sys.argv[1])
for archive in sys.argv[2:]:
    with tarfile.open(archive) as tar:
        other = [m.name for m in tar if m.mtime != epoch]
    if other:
        sys.exit(f"{archive}: {other[:5]} have other times than {epoch}")
PY
fi

step "package check passed: $deb_name, $tgz_name${zip:+, $zip_name}"
