#!/bin/sh
# Packaging check: builds the release packages with the README's own commands and tries them as
# a Debian packager and a user would.
#
#   tests/install/check.sh [work-folder]
#
# 1. runs the commands of the README's "Installing" section in the source tree (presets
#    `release` and `windows`, folders build/release and build/windows): the workflow presets
#    build the packages; `apt install ./X.deb` is tried as `dpkg --root` into a scratch root
#    (with a dpkg database of its own) and `cmake --install` with DESTDIR, so nothing is
#    installed on this machine;
# 2. checks the .deb's control fields, and runs lintian on it: any error fails the check;
# 3. checks that the .deb, the .tar.gz and the `cmake --install` tree hold exactly the
#    installed files, and the documents in them (the README without its source-tree parts,
#    copyright, changelog.gz, gzipped pages, the examples), and that every path the installed
#    README names is installed (tests/docs/installed_paths.py);
# 4. runs the installed `brindlex` (the lower-case link) and `tavorn` on the example files; sets
#    up the README's two-node board from the installed examples alone and runs the installed
#    board script qwk-node.sh on it (a download on node 1, an upload of the example reply packet
#    on node 2, a second upload), then lists the packet and USERON.BBS with the installed
#    qwklist, against the listings of tests/tools/expected;
# 5. checks the installed manual pages with `mandoc -Tlint` and `groff -man -ww -z`;
# 6. checks the Windows .zip: its files, CR LF text files, and each .exe's version resource,
#    read back under Wine by tests/install/file_version.cpp (cross-built here); runs the zip's
#    Brindlex.exe, tavorn.exe and qwklist.exe under Wine on the zip's example files, each
#    output against the Linux programs' (the same bytes; qwklist's listing with CR LF);
# 7. runs the zip's QWKNODE.BAT as it is under Wine, with a stand-in for the tar.exe of Windows
#    (tests/install/qwknode_wine.py: two nodes in turn and at once, the full cycle, every
#    refusal and failure, the settings, the bound on a reply file, hostile names, the node's
#    lock, two runs of one node at once in every pairing and runs killed; QWKNODE_ROUNDS and
#    QWKNODE_KILLS set how many), then again with README.TXT's Info-ZIP and 7-Zip templates
#    run by stand-ins held to Debian's zip/unzip and 7zz (tests/install/archiver_standins.py),
#    the groups of cases side by side in lanes of their own (tests/install/wine_lanes.py;
#    WINE_LANES sets how many), and the manual pages' batch examples.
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
            printf '   $ %s   (tried as: dpkg --root=%s -i)\n' "$command" "$root"
            [ -f "$src/build/release/$deb_name" ] || fail "'$command': no such package"
            # A root of its own, with an empty dpkg database: the package must install by
            # itself (it has no maintainer scripts, so nothing runs inside the root).
            mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
            : >"$root/var/lib/dpkg/status"
            : >"$root/var/lib/dpkg/available"
            dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless \
                -i "$src/build/release/$deb_name" >"$log" 2>&1 || { cat "$log" >&2; fail "dpkg -i $deb_name"; }
            dpkg --root="$root" -s brindlex 2>/dev/null | grep -q '^Status: install ok installed$' \
                || fail "dpkg does not list brindlex as installed in $root" ;;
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

# The board's example files beside the script (cmake/Install.cmake).
examples='CONTROL.DAT DOOR.ID DOOR.SYS MESSAGES.TXT MYBBS.REP'
expected='bin/Brindlex
bin/brindlex
bin/qwklist
bin/tavorn
share/doc/brindlex/README.md
share/doc/brindlex/changelog.gz
share/doc/brindlex/copyright
share/doc/brindlex/examples/CONTROL.DAT
share/doc/brindlex/examples/DOOR.ID
share/doc/brindlex/examples/DOOR.SYS
share/doc/brindlex/examples/MESSAGES.TXT
share/doc/brindlex/examples/MYBBS.REP
share/doc/brindlex/examples/qwk-node.sh'
if [ "$static" -eq 1 ]; then
    expected="$expected
share/lintian/overrides/brindlex"
fi
expected="$expected
share/man/man1/Brindlex.1.gz
share/man/man1/brindlex.1.gz
share/man/man1/qwklist.1.gz
share/man/man1/tavorn.1.gz"
# The README as the packages install it: without its source-tree parts.
cmake -DIN="$src/README.md" -DOUT="$work/README.installed" -P "$src/cmake/InstalledReadme.cmake" \
    || fail "cmake/InstalledReadme.cmake"
listing() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }
for tree in "$root/usr" "$tgzroot" "$destdir/usr/local"; do
    [ "$(listing "$tree")" = "$expected" ] || fail "$tree holds other files than expected:
$(listing "$tree")"
    [ "$(readlink "$tree/bin/brindlex")" = Brindlex ] || fail "$tree/bin/brindlex is not a link to Brindlex"
    [ "$(readlink "$tree/share/man/man1/brindlex.1.gz")" = Brindlex.1.gz ] \
        || fail "$tree/share/man/man1/brindlex.1.gz is not a link to Brindlex.1.gz"
    for program in Brindlex tavorn qwklist; do
        [ -x "$tree/bin/$program" ] || fail "$tree/bin/$program is not executable"
    done
    doc=$tree/share/doc/brindlex
    cmp -s "$doc/README.md" "$work/README.installed" || fail "$doc/README.md differs from README.md without its source-tree parts"
    python3 "$src/tests/docs/installed_paths.py" "$tree" >"$work/paths.log" 2>&1 \
        || { cat "$work/paths.log" >&2; fail "$tree: the installed README names what is not installed"; }
    for example in $examples; do
        cmp -s "$doc/examples/$example" "$src/examples/$example" || fail "$doc/examples/$example differs"
    done
    cmp -s "$doc/copyright" "$src/packaging/debian/copyright" || fail "$doc/copyright differs"
    cmp -s "$doc/examples/qwk-node.sh" "$src/examples/qwk-node.sh" || fail "$doc/examples/qwk-node.sh differs"
    gzip -dc "$doc/changelog.gz" | cmp -s - "$src/packaging/debian/changelog" || fail "$doc/changelog.gz differs"
    for page in Brindlex.1 tavorn.1 qwklist.1; do
        gzip -dc "$tree/share/man/man1/$page.gz" | cmp -s - "$src/man/$page" || fail "$tree: $page.gz differs from man/$page"
    done
done
[ -z "$(cd "$root" && find . ! -type d ! -path './usr/*' ! -path './var/lib/dpkg/*')" ] || fail "the .deb installs files outside /usr"
dpkg --root="$root" -L brindlex | grep -qx /usr/bin/qwklist || fail "dpkg -L brindlex does not list /usr/bin/qwklist"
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

step "the README's board from the installed examples: two nodes, the installed qwk-node.sh and qwklist"
# The README's block, as it stands, with the board's /srv/bbs in the work folder and the
# package's /usr in the scratch root. qwk-node.sh is the installed one, as the README installs
# it; its settings come from the environment. The archiver is given under both of its names
# (ZIP/UNZIP, QWK_ZIP/QWK_UNZIP), so the check holds for either spelling of the script's
# settings. Info-ZIP's zip and unzip read $ZIP and $UNZIP (and $ZIPOPT, $UNZIPOPT) as options
# of their own, so each name leads to a wrapper that clears them before it starts the archiver.
board=$work/board
ex=$root/usr/share/doc/brindlex/examples
python3 "$src/tests/docs/doc_examples.py" sh "$src/README.md" "A board from the examples" >"$work/board.sh" \
    || fail "the README's 'A board from the examples' has no sh block"
sed -i "s|/srv/bbs|$board|g; s|/usr/share/doc/brindlex/examples|$ex|g" "$work/board.sh"
mkdir -p "$work/script-bin"
printf '#!/bin/sh\nexec sh "%s" "$@"\n' "$ex/qwk-node.sh" >"$work/script-bin/qwk-node.sh"
for archiver in zip unzip; do
    printf '#!/bin/sh\nunset ZIP ZIPOPT UNZIP UNZIPOPT\nexec %s "$@"\n' "$archiver" >"$work/script-bin/board-$archiver"
done
chmod 755 "$work/script-bin/qwk-node.sh" "$work/script-bin/board-zip" "$work/script-bin/board-unzip"
board_env() {
    env PATH="$work/script-bin:$bin:$PATH" BBSID=MYBBS BRINDLEX="$bin/brindlex" TAVORN="$bin/tavorn" \
        ZIP="$work/script-bin/board-zip" UNZIP="$work/script-bin/board-unzip" \
        QWK_ZIP="$work/script-bin/board-zip" QWK_UNZIP="$work/script-bin/board-unzip" "$@"
}
expect_status 0 board_env sh "$work/board.sh"
[ ! -s "$run/stderr" ] || fail "the README's board printed on standard error: $(cat "$run/stderr")"
cp "$run/stdout" "$work/board.out"
qwk=$board/qwk/node1/down/MYBBS.QWK
[ "$(unzip -Z1 "$qwk" | LC_ALL=C sort | tr '\n' ' ')" = "000.NDX 007.NDX 042.NDX CONTROL.DAT DOOR.ID MESSAGES.DAT " ] \
    || fail "node 1's packet holds: $(unzip -Z1 "$qwk" | tr '\n' ' ')"
rm -rf "$work/packet"
mkdir -p "$work/packet"
unzip -q "$qwk" -d "$work/packet"
for file in CONTROL.DAT DOOR.ID; do
    cmp -s "$work/packet/$file" "$src/examples/$file" || fail "node 1's packet holds another $file than the example's"
done
for file in MESSAGES.DAT 000.NDX 007.NDX 042.NDX; do
    cmp -s "$work/packet/$file" "$run/down/$file" || fail "node 1's packet holds another $file than brindlex D made"
done
unzip -p "$ex/MYBBS.REP" MYBBS.MSG | cmp -s - "$src/examples/REPLY.DAT" || fail "MYBBS.REP does not hold examples/REPLY.DAT as MYBBS.MSG"
cmp -s "$board/qwk/node2/up/MESSAGES.TXT" "$run/up/MESSAGES.TXT" || fail "node 2's upload wrote other replies than brindlex X"
[ "$(ls "$board/qwk/node2/done" | wc -l)" -eq 1 ] && [ ! -e "$board/qwk/node2/recv/MYBBS.REP" ] \
    || fail "node 2's reply packet was not moved to done/"
# Each node's own log: node 1's download ok, node 2's upload ok with the replies it imported.
logs=$(cat "$board/qwk/node1/qwk-node.log" "$board/qwk/node2/qwk-node.log" 2>/dev/null)
{ printf '%s\n' "$logs" | grep -q ' node 1 download ok$' &&
    printf '%s\n' "$logs" | grep -q " node 2 upload ok: 2 replies imported, kept as $board/qwk/node2/done/MYBBS-[0-9]*-[0-9]*\\.REP\$"; } ||
    fail "the nodes' logs do not say ok for the download and for the upload's 2 replies: $logs"
# A second upload finds no new packet.
expect_status 4 board_env BBS="$board" qwk-node.sh 2 upload
# What qwklist shows: the README's listing, and the unpacked packet, against tests/tools/expected.
expected_listing=$src/tests/tools/expected
sed "s|$board|/srv/bbs|g" "$work/board.out" | cmp -s - "$expected_listing/board.txt" \
    || fail "qwklist's listing of the README's board differs from tests/tools/expected/board.txt:
$(sed "s|$board|/srv/bbs|g" "$work/board.out" | diff "$expected_listing/board.txt" - | head -n 20)"
expect_status 0 "$bin/qwklist" "$work/packet"
cmp -s "$run/stdout" "$expected_listing/packet.txt" || fail "qwklist's listing of node 1's packet differs from tests/tools/expected/packet.txt:
$(diff "$expected_listing/packet.txt" "$run/stdout" | head -n 20)"
expect_status 1 "$bin/qwklist" "$work/packet/NO-SUCH.DAT"
[ "$(cat "$run/stderr")" = "qwklist: $work/packet/NO-SUCH.DAT: no such file or folder" ] \
    || fail "qwklist on a missing file printed '$(cat "$run/stderr")'"

# ---- 5. manual pages --------------------------------------------------------------------------
step "manual pages: present, lint clean, render"
man1=$root/usr/share/man/man1
for page in Brindlex.1 brindlex.1 tavorn.1 qwklist.1; do
    [ -f "$man1/$page.gz" ] || fail "manual page $page.gz is missing or a broken link"
    out=$(mandoc -Tlint "$man1/$page.gz" 2>&1) || fail "mandoc -Tlint $page.gz:
$out"
    [ -z "$out" ] || fail "mandoc -Tlint $page.gz:
$out"
    out=$(gzip -dc "$man1/$page.gz" | groff -man -ww -z 2>&1) || fail "groff -man -ww -z $page:
$out"
    [ -z "$out" ] || fail "groff -man -ww -z $page:
$out"
    sections="NAME SYNOPSIS DESCRIPTION FILES 'EXIT STATUS' EXAMPLES 'SAFETY AND CHOICES'"
    [ "$page" = qwklist.1 ] && sections="NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' EXAMPLES 'SEE ALSO'"
    eval "set -- $sections"
    for section in "$@"; do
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
    zipped=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '^$' | grep -v '/$' | LC_ALL=C sort)
    [ "$zipped" = "$(printf 'BRINDLEX.TXT\nBrindlex.exe\nEXAMPLES/CONTROL.DAT\nEXAMPLES/DOOR.ID\nEXAMPLES/DOOR.SYS\nEXAMPLES/MESSAGES.TXT\nEXAMPLES/MYBBS.REP\nLICENSE.TXT\nQWKLIST.TXT\nQWKNODE.BAT\nREADME.TXT\nTAVORN.TXT\nqwklist.exe\ntavorn.exe')" ] \
        || fail "the .zip holds other files than expected:
$zipped"
    rm -rf "$work/zip"
    mkdir -p "$work/zip"
    unzip -q "$zip" -d "$work/zip"
    unpacked=$(ls -d "$work"/zip/*/ | head -n 1)
    for exe in Brindlex.exe tavorn.exe qwklist.exe; do
        [ "$(head -c 2 "$unpacked/$exe")" = MZ ] || fail "$exe is not a Windows executable"
    done
    # Text for Notepad: printable ASCII, every line ended by CR LF, the last one too.
    for example in $examples; do
        cmp -s "$unpacked/EXAMPLES/$example" "$src/examples/$example" || fail "EXAMPLES/$example in the .zip differs from examples/$example"
    done
    for text in README.TXT LICENSE.TXT QWKNODE.BAT BRINDLEX.TXT TAVORN.TXT QWKLIST.TXT; do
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
    for exe in Brindlex tavorn qwklist; do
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

    # The zip's programs on the zip's example files, under Wine, each output against the Linux
    # programs' on the same files: the packet, the replies of MYBBS.REP, two nodes' slots, and
    # qwklist's listing of them (CR LF line ends on Windows).
    step "Windows .zip: Brindlex.exe, tavorn.exe and qwklist.exe on the zip's examples, under Wine"
    winrun() {
        WINEPREFIX=$work/wine "$wine" "$@" </dev/null 2>"$work/wine.err"
    }
    winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
    for side in linux windows; do
        w=$work/examples-$side
        rm -rf "$w"
        mkdir -p "$w/down" "$w/up" "$w/node"
        cp "$unpacked/EXAMPLES/MESSAGES.TXT" "$unpacked/EXAMPLES/CONTROL.DAT" "$unpacked/EXAMPLES/DOOR.ID" "$w/down/"
        unzip -p "$unpacked/EXAMPLES/MYBBS.REP" MYBBS.MSG >"$w/up/MESSAGES.DAT"
        cp "$unpacked/EXAMPLES/DOOR.SYS" "$w/node/DOOR.SYS"
    done
    w=$work/examples-linux
    "$bin/brindlex" D "$w/down" && "$bin/brindlex" X "$w/up" || fail "the Linux brindlex on the zip's examples"
    "$bin/tavorn" "$w/node/DOOR.SYS" "$w/node/USERON.BBS" 1 0 3 && "$bin/tavorn" "$w/node/DOOR.SYS" "$w/node/USERON.BBS" 2 1 4 \
        || fail "the Linux tavorn on the zip's examples"
    "$bin/qwklist" "$w/down" "$w/up" "$w/node" >"$work/listing-linux.txt" || fail "the Linux qwklist on the zip's examples"
    w=$work/examples-windows
    winrun "$unpacked/Brindlex.exe" D "$(winpath "$w/down")" >/dev/null || fail "Brindlex.exe D on the zip's examples: $(cat "$work/wine.err")"
    winrun "$unpacked/Brindlex.exe" X "$(winpath "$w/up")" >/dev/null || fail "Brindlex.exe X on the zip's examples: $(cat "$work/wine.err")"
    winrun "$unpacked/tavorn.exe" "$(winpath "$w/node/DOOR.SYS")" "$(winpath "$w/node/USERON.BBS")" 1 0 3 >/dev/null \
        && winrun "$unpacked/tavorn.exe" "$(winpath "$w/node/DOOR.SYS")" "$(winpath "$w/node/USERON.BBS")" 2 1 4 >/dev/null \
        || fail "tavorn.exe on the zip's examples: $(cat "$work/wine.err")"
    WINEPREFIX=$work/wine "$wine" "$unpacked/qwklist.exe" "$(winpath "$w/down")" "$(winpath "$w/up")" "$(winpath "$w/node")" \
        </dev/null >"$work/listing-windows.raw" 2>"$work/wine.err" || fail "qwklist.exe on the zip's examples: $(cat "$work/wine.err")"
    for file in down/MESSAGES.DAT down/000.NDX down/007.NDX down/042.NDX up/MESSAGES.TXT node/USERON.BBS; do
        cmp -s "$work/examples-windows/$file" "$work/examples-linux/$file" \
            || fail "under Wine the zip's programs wrote another $file than the Linux programs"
    done
    python3 - "$work/listing-windows.raw" <<'PY' || fail "qwklist.exe's listing does not end every line with CR LF"
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if data and data.count(b"\n") == data.count(b"\r\n") else 1)
PY
    tr -d '\r' <"$work/listing-windows.raw" | cmp -s - "$work/listing-linux.txt" \
        || fail "qwklist.exe lists the zip's examples otherwise than qwklist:
$(tr -d '\r' <"$work/listing-windows.raw" | diff "$work/listing-linux.txt" - | head -n 20)"
    printf '   the same bytes from both builds: %s files and a %s-line listing\n' 6 "$(wc -l <"$work/listing-linux.txt" | tr -d ' ')"

    # ---- 7. the batch files, as they are, under Wine ------------------------------------------
    # QWKNODE.BAT runs unchanged from the unpacked package's folder, beside a stand-in for the
    # tar.exe of Windows (tests/install/tar_standin.cpp), on a board in the Wine prefix's C:\BBS;
    # then with README.TXT's Info-ZIP and 7-Zip templates, run by stand-ins held first to
    # Debian's zip/unzip and 7zz on the same packets and command lines
    # (tests/install/archiver_standin.cpp), through the download, upload, bound and hostile
    # cases: the same outcomes as tar's. The groups of cases run side by side, each lane in a
    # copy of the prefix and the package (tests/install/wine_lanes.py).
    step "Windows .zip: QWKNODE.BAT under Wine, with tar and with the Info-ZIP and 7-Zip templates"
    need bsdtar libarchive-tools
    need chattr e2fsprogs
    need 7zz 7zip
    x86_64-w64-mingw32-g++ -O2 -static -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow \
        -Werror -o "$unpacked/TAR.EXE" "$here/tar_standin.cpp" || fail "building the TAR.EXE stand-in"
    for exe in ZIP UNZIP 7Z; do
        x86_64-w64-mingw32-g++ -O2 -static -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow \
            -Werror -o "$unpacked/$exe.EXE" "$here/archiver_standin.cpp" || fail "building the $exe.EXE stand-in"
    done
    batch_ok=1
    python3 "$here/wine_lanes.py" "$unpacked" "$work/wine" "$wine" >"$work/qwknode.log" 2>&1 || batch_ok=0
    sed 's/^/   /' "$work/qwknode.log"
    [ "$batch_ok" -eq 1 ] || fail "QWKNODE.BAT under Wine: $(tail -n 1 "$work/qwknode.log")"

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
    { cmake --preset "$preset" -B "$folder" && cmake --build "$folder" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" && (cd "$folder" && cpack); } \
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
