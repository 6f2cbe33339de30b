#!/bin/sh
# qwk-node.sh: the QWK mail of one node of a Linux board.
#   qwk-node.sh NODE download   builds BBSID.QWK for the node's caller from the board's MESSAGES.TXT
#   qwk-node.sh NODE upload     turns the caller's reply packet BBSID.REP into MESSAGES.TXT
# NODE is the node number, 1 to 32767; the action may be written in any case. Both actions
# first write the node's caller into its slot of USERON.BBS (tavorn); a failure there is a
# warning, never a failed run.
#
# Exit statuses:
#   0  all went well (download: down/BBSID.QWK is whole; upload: up/MESSAGES.TXT is ready to import:
#      import it only then, and nothing at any other status)
#   1  usage: wrong number of arguments, a node that is not 1..32767, an unknown action; or a
#      setting that cannot be used (the message names it); nothing was touched or logged
#   2  the board's own trouble: a folder of the node cannot be made, written or emptied, the disk is
#      full, Brindlex cannot write its files (its status is given); the reply packet stays in recv/
#   3  a file the board must supply is missing: MESSAGES.TXT, CONTROL.DAT or DOOR.ID (download)
#   4  no new reply packet received (upload), the usual end of a call without replies, logged as
#      "none (4)"; up/ is left as it was
#   5  the reply packet is rejected: empty (0 bytes), encrypted, damaged, not an ordinary file,
#      holds no reply file BBSID.MSG, its reply file is not an ordinary file (a link or a folder),
#      or is larger than MAX_REPLY bytes (the reply packet is moved to rejected/); a packet that
#      holds its reply file twice is damaged
#   6  Brindlex failed on what the board or the caller gave it (the message gives its status and
#      what it means; upload: the reply packet is moved to rejected/)
#   7  the archiver failed to make the packet, or could not be started (upload: the reply packet
#      stays in recv/)
#   8  a file could not be moved or renamed (the reply packet out of recv/, into done/ or rejected/,
#      the replies into up/, the new packet into place); the reply packet stays in recv/
#   9  the node is busy: another run of the same node held its lock for LOCK_WAIT seconds; nothing
#      was touched or logged
# Every failure prints one line on standard error, and every run that got the node's lock
# writes one line to the log: "ok" (an upload's says how many replies it imported and where the
# REP was kept), "none (4): ..." or "failed (S): ...", after any "warning: ..." lines.
#
# Settings: each may be set from the environment instead (BBS=/home/bbs qwk-node.sh 2 upload).
BBS=${BBS:-/srv/bbs}                      # the board's folder: no blanks, no * ? or backslash
BBSID=${BBSID:-MYBBS}                     # the packet name, 1 to 8 letters or digits:
                                          #   BBSID.QWK, BBSID.REP, BBSID.MSG
BRINDLEX=${BRINDLEX:-brindlex}            # the programs
TAVORN=${TAVORN:-tavorn}
QWK_ZIP=${QWK_ZIP:-zip}                   # the archiver: Info-ZIP's zip and unzip
QWK_UNZIP=${QWK_UNZIP:-unzip}
LOG=${LOG:-}                              # empty: the node's own $BBS/qwk/nodeN/qwk-node.log
PACKET_FILES=${PACKET_FILES:-}            # optional files of the packet, if present: "WELCOME NEWS"
LOCK_WAIT=${LOCK_WAIT:-5}                 # seconds a run waits for another run of its node
LOCK_STALE=${LOCK_STALE:-600}             # seconds after which a lock is taken over in any case
MAX_REPLY=${MAX_REPLY:-4194176}           # bytes a reply file may have: 32,767 records of 128
NODE_DND=${NODE_DND:-0}                   # the caller's slot in USERON.BBS: do not disturb, 0 or 1,
NODE_STATUS=${NODE_STATUS:-3}             #   and the node's status code, 0 to 6 (tavorn's dnd, status)
#
# Node NODE's files, all by this one pattern:
#   $BBS/node$NODE/DOOR.SYS      the caller's drop file, written by the board
#   $BBS/USERON.BBS              who is online, one slot per node
#   $BBS/qwk/node$NODE.lock      the node's lock, a folder holding OWNER ("HOST PID SECONDS")
#   $BBS/qwk/node$NODE/down      the board writes MESSAGES.TXT, CONTROL.DAT and DOOR.ID here;
#                                BBSID.QWK is put here when whole
#   $BBS/qwk/node$NODE/recv      the upload protocol receives the caller's BBSID.REP here
#   $BBS/qwk/node$NODE/up        MESSAGES.TXT of the replies, alone; emptied first
#   $BBS/qwk/node$NODE/done      reply packets imported, as BBSID-YYYYMMDD-HHMMSS.REP
#   $BBS/qwk/node$NODE/rejected  reply packets refused, named likewise
#   $BBS/qwk/node$NODE/work      the run's own files: the claimed REP, the packet being made
#   $BBS/qwk/node$NODE/qwk-node.log  the node's log
# Folders that do not exist are made.

usage() {
    echo "usage: qwk-node.sh NODE download|upload   (NODE: 1 to 32767)" >&2
    exit 1
}

[ $# -eq 2 ] || usage
NODE=$1
case $NODE in
    '' | 0* | *[!0-9]*) usage ;;
esac
if [ ${#NODE} -gt 5 ] || [ "$NODE" -gt 32767 ]; then
    usage
fi
ACTION=$(printf '%s' "$2" | tr '[:upper:]' '[:lower:]')
case $ACTION in
    download | upload) ;;
    *) usage ;;
esac

# Nothing the script starts can wait on a person: there is no input to read. Names compare
# byte by byte; no file name is ever expanded as a pattern but the packet's own, below.
exec </dev/null
LC_ALL=C
export LC_ALL
set -f
# Info-ZIP takes default options from these: none may change what zip and unzip do.
unset ZIP ZIPOPT UNZIP UNZIPOPT ZIPINFO ZIPINFOOPT

# ---- the settings, checked before anything runs --------------------------------------------

setting() {
    echo "the setting $1" >&2
    exit 1
}

# number VALUE LEAST: a whole number, written without sign or leading zero, at least LEAST.
number() {
    case $1 in
        '' | *[!0123456789]* | 0?*) return 1 ;;
    esac
    [ ${#1} -le 12 ] && [ "$1" -ge "$2" ]
}

case $BBSID in
    '' | *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789]*)
        setting "BBSID must be 1 to 8 letters or digits" ;;
esac
[ ${#BBSID} -le 8 ] || setting "BBSID must be 1 to 8 letters or digits"
# Brindlex takes its folder up to the first blank; a wildcard or a backslash means something
# else to it, and a control character has no place in a log line.
case $BBS in
    -* | *[[:cntrl:]\ \*\?\\]*)
        setting "BBS (the board's folder) must hold no blank, control character, backslash, * or ?" ;;
esac
for name in $PACKET_FILES; do
    case $name in
        .* | *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-]*)
            setting "PACKET_FILES must list file names of letters, digits, '.', '_' and '-' only" ;;
    esac
done
number "$LOCK_WAIT" 0 || setting "LOCK_WAIT must be a whole number of seconds"
number "$LOCK_STALE" 1 || setting "LOCK_STALE must be a whole number of seconds, 1 or more"
number "$MAX_REPLY" 1 || setting "MAX_REPLY must be a whole number of bytes, 1 or more"
case $NODE_DND in
    0 | 1) ;;
    *) setting "NODE_DND must be 0 or 1" ;;
esac
case $NODE_STATUS in
    0 | 1 | 2 | 3 | 4 | 5 | 6) ;;
    *) setting "NODE_STATUS must be a status code from 0 to 6" ;;
esac

DOORSYS=$BBS/node$NODE/DOOR.SYS
USERON=$BBS/USERON.BBS
QWK=$BBS/qwk/node$NODE
DOWN=$QWK/down
RECV=$QWK/recv
UP=$QWK/up
DONE=$QWK/done
REJECTED=$QWK/rejected
WORK=$QWK/work
LOCK=$BBS/qwk/node$NODE.lock
HOST=$(uname -n 2>/dev/null | tr -c 'A-Za-z0-9.-' '_' | tr -s '_' | sed 's/_$//')
HOST=${HOST:-localhost}
RUN=$WORK/run.$HOST.$$                    # this run's own folder
OWN_LOG=0
if [ -z "$LOG" ]; then
    LOG=$QWK/qwk-node.log
    OWN_LOG=1
fi

# ---- the log ----------------------------------------------------------------------------

log_broken=0
# log TEXT: one line at the log's end. The node's own log is written only by the lock's holder,
# with a plain write at its end (no O_APPEND, which SMB clients such as smbnetfs refuse); a log
# set by the sysop is appended to.
log() {
    line="$(date '+%Y-%m-%d %H:%M:%S') node $NODE $ACTION $1"
    if [ "$OWN_LOG" = 1 ]; then
        size=0
        if [ -e "$LOG" ]; then
            size=$({ wc -c <"$LOG"; } 2>/dev/null) || size=
        fi
        case $size in
            '' | *[!0-9\ ]*) log_broken=1; return ;;
        esac
        size=$((size))
        printf '%s\n' "$line" |
            dd of="$LOG" bs=65536 seek="$size" oflag=seek_bytes conv=notrunc status=none 2>/dev/null ||
            log_broken=1
    else
        { printf '%s\n' "$line" >>"$LOG"; } 2>/dev/null || log_broken=1
    fi
}

# say TEXT: one line on standard error, telling also when the log could not be written.
say() {
    if [ "$log_broken" = 1 ]; then
        echo "$1; the log cannot be written" >&2
    else
        echo "$1" >&2
    fi
}

# warn TEXT: a warning, logged and said; the run goes on.
warn() {
    log "warning: $1"
    say "warning: $1"
}

# ---- the lock ---------------------------------------------------------------------------

locked=0
owner=
now() { date +%s; }
when() { date -d "@$1" '+%Y-%m-%d %H:%M:%S' 2>/dev/null || echo "$1"; }

# release: gives the lock up, if it is still this run's. The folder is renamed away whole, so
# that its OWNER and DONE go with it at one step.
release() {
    [ "$locked" = 1 ] || return 0
    locked=0
    rm -rf "$RUN" 2>/dev/null
    [ "$(cat "$LOCK/OWNER" 2>/dev/null)" = "$owner" ] || return 0
    if mv -f -T "$LOCK" "$WORK/released.$HOST.$$" 2>/dev/null; then
        rm -rf "$WORK/released.$HOST.$$" 2>/dev/null
        return 0
    fi
    rm -f "$LOCK/DONE" 2>/dev/null
    [ ! -e "$LOCK/DONE" ] || return 1
    rm -rf "$LOCK" 2>/dev/null
    return 0
}
trap release EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# holder FOLDER: what FOLDER/OWNER says (HOST PID SECONDS), or nothing.
holder() {
    held=$(cat "$1/OWNER" 2>/dev/null) || held=
    # shellcheck disable=SC2086  # the words of the line
    set -- $held
    if [ $# -ne 3 ] || ! number "$2" 0 || ! number "$3" 0; then
        held=
    fi
}

# stale FOLDER BOUND: whether the lock FOLDER, whose holder() was just read, is stale: its holder
# ran on this host and is gone, or it is older than BOUND seconds (by the folder's own time when
# it has no OWNER yet).
stale() {
    if [ -n "$held" ]; then
        # shellcheck disable=SC2086
        set -- $held "$1" "$2"
        if [ "$1" = "$HOST" ] && [ "$2" != $$ ]; then
            kill -0 "$2" 2>/dev/null || [ -d "/proc/$2" ] || return 0
        elif [ "$1" = "$HOST" ]; then
            return 0                  # this very process holds no lock yet: a dead one's pid
        fi
        [ $(($(now) - $3)) -gt "$5" ]
    else
        made=$(stat -c %Y "$1" 2>/dev/null) || return 1
        [ $(($(now) - made)) -gt "$2" ]
    fi
}

# made_lock: the lock folder was just made by this run: write its OWNER.
made_lock() {
    locked=1
    owner="$HOST $$ $(now)"
    if ! { printf '%s\n' "$owner" >"$LOCK/OWNER"; } 2>/dev/null; then
        rm -rf "$LOCK" 2>/dev/null
        locked=0
        say "the lock $LOCK of node $NODE cannot be written"
        exit 2
    fi
}

# take_over: with the short take-over lock held, renames the stale lock (still the one judged
# stale) into work/ and makes a new one. True when this run now holds the lock.
took=
take_over() {
    judged=$held
    turn=$LOCK.takeover
    if ! mkdir "$turn" 2>/dev/null; then
        # A take-over lock left by a run that died during its take-over.
        holder "$turn"
        bound=$LOCK_STALE
        [ "$bound" -le 30 ] || bound=30
        if stale "$turn" "$bound"; then
            rm -rf "$turn" 2>/dev/null
        fi
        return 1
    fi
    { printf '%s\n' "$HOST $$ $(now)" >"$turn/OWNER"; } 2>/dev/null
    holder "$LOCK"
    if [ "$held" != "$judged" ] || { [ ! -e "$LOCK" ] && [ ! -L "$LOCK" ]; }; then
        rm -rf "$turn" 2>/dev/null
        return 1
    fi
    away=$WORK/stale.$HOST.$$
    mkdir -p "$WORK" 2>/dev/null || away=$LOCK.stale.$HOST.$$
    if ! mv -f -T "$LOCK" "$away" 2>/dev/null; then
        rm -rf "$turn" 2>/dev/null
        return 1
    fi
    holder "$away"
    if [ "$held" != "$judged" ]; then
        # Another run's fresh lock was renamed: it goes back.
        mv -f -T "$away" "$LOCK" 2>/dev/null
        rm -rf "$turn" 2>/dev/null
        return 1
    fi
    if mkdir "$LOCK" 2>/dev/null; then
        made_lock
        rm -rf "$turn" 2>/dev/null
        if [ -n "$judged" ]; then
            # shellcheck disable=SC2086
            set -- $judged
            took="took over a stale lock of $1 pid $2 from $(when "$3")"
        else
            took="took over a stale lock without an owner ($LOCK)"
        fi
        return 0
    fi
    rm -rf "$turn" 2>/dev/null
    return 1
}

# take_lock: one run per node. Waits up to LOCK_WAIT seconds for another run of the node, then
# ends with 9, having touched nothing.
take_lock() {
    until_=$(($(now) + LOCK_WAIT))
    missing=0
    while :; do
        if mkdir "$LOCK" 2>/dev/null; then
            made_lock
            return
        fi
        if [ ! -e "$LOCK" ] && [ ! -L "$LOCK" ]; then
            # Neither made nor there: once may be a release in between, twice is the board's.
            missing=$((missing + 1))
            if [ "$missing" -ge 2 ]; then
                echo "the lock $LOCK of node $NODE cannot be made" >&2
                exit 2
            fi
            continue
        fi
        missing=0
        holder "$LOCK"
        if stale "$LOCK" "$LOCK_STALE" && take_over; then
            return
        fi
        if [ "$(now)" -ge "$until_" ]; then
            holder "$LOCK"
            if [ -n "$held" ]; then
                # shellcheck disable=SC2086
                set -- $held
                echo "node $NODE is busy: another run holds its lock ($1 pid $2 since $(when "$3"))" >&2
            else
                echo "node $NODE is busy: another run holds its lock $LOCK" >&2
            fi
            exit 9
        fi
        sleep 0.2 2>/dev/null || sleep 1
    done
}

# ---- failures ---------------------------------------------------------------------------

# fail STATUS MESSAGE: says why, logs it, and ends with STATUS. After a failed upload up/ is
# empty. No reply packet (4) is no failure but the usual end of a call: the log says "none",
# and up/ is left as it was, for a board still importing the replies of a run that ended with 0
# a moment ago (a board that starts the node's upload twice).
fail() {
    rm -rf "$RUN" 2>/dev/null
    if [ "$ACTION" = upload ] && [ "$1" != 4 ]; then
        { rm -rf "$UP" && mkdir "$UP"; } 2>/dev/null
    fi
    outcome=failed
    [ "$1" != 4 ] || outcome=none
    [ "$locked" = 1 ] && log "$outcome ($1): $2"
    say "$2"
    exit "$1"
}

# The words for a Brindlex status.
brindlex_words() {
    case $1 in
        5) echo "Illegal function call: a line or a message text longer than 32767 characters" ;;
        6) echo "Overflow: a number outside -32768..32767" ;;
        7) echo "Out of memory" ;;
        14) echo "Out of string space" ;;
        25) echo "Device fault: a disk write fault" ;;
        53) echo "File not found" ;;
        57) echo "Device I/O error" ;;
        61) echo "Disk full" ;;
        62) echo "Input past end of file: a record cut short" ;;
        63) echo "Bad record number: MESSAGES.DAT would grow beyond 32767 records" ;;
        64) echo "Bad file name" ;;
        67) echo "Too many files" ;;
        68) echo "Device unavailable" ;;
        70) echo "Permission denied" ;;
        71) echo "Disk not ready" ;;
        72) echo "Disk-media error" ;;
        75) echo "Path/File access error: a read-only file, or a folder or device under a file's name" ;;
        76) echo "Path not found" ;;
        126 | 127) echo "the program $BRINDLEX could not be started" ;;
        *) echo "unknown status" ;;
    esac
}

# Whether a Brindlex status is the board's trouble (its disk, its folders, the program itself)
# rather than something in the files it was given.
boards_trouble() {
    case $1 in
        7 | 25 | 57 | 61 | 64 | 67 | 68 | 70 | 71 | 72 | 75 | 76 | 126 | 127) return 0 ;;
    esac
    return 1
}

# any_case FOLDER NAME: the ordinary file under NAME in FOLDER, in any case of the name (the
# exact spelling first, else the first variant in byte order); nothing if there is none.
any_case() {
    if [ -f "$1/$2" ] && [ ! -L "$1/$2" ]; then
        printf '%s\n' "$1/$2"
    else
        find "$1" -mindepth 1 -maxdepth 1 -type f -iname "$2" 2>/dev/null | sort | head -n 1
    fi
}

# free FOLDER: a name in FOLDER for a reply packet, BBSID-YYYYMMDD-HHMMSS.REP (-2, -3, ... if
# taken), in $kept.
free() {
    stamp=$(date '+%Y%m%d-%H%M%S')
    kept=$1/$BBSID-$stamp.REP
    n=1
    while [ -e "$kept" ] || [ -L "$kept" ]; do
        n=$((n + 1))
        kept=$1/$BBSID-$stamp-$n.REP
    done
}

# ---- what a killed run left -------------------------------------------------------------

# recover: a lock taken over may note (DONE) a reply packet its run had moved to done/ before it
# could end with 0: that packet was never handed over, and goes back to be claimed. Then every
# other file of a killed run goes, but the claimed packet, which the next upload hands over.
recover() {
    remnants=$({ find "$WORK" -mindepth 1 -maxdepth 1 -name 'stale.*'
                 find "$BBS/qwk" -mindepth 1 -maxdepth 1 -name "node$NODE.lock.stale.*"; } 2>/dev/null)
    while IFS= read -r away; do
        [ -n "$away" ] || continue
        name=$(cat "$away/DONE" 2>/dev/null) || name=
        case $name in
            "$BBSID"-*.REP) ;;
            *) name= ;;
        esac
        case $name in
            */* | *[!A-Za-z0-9.-]*) name= ;;
        esac
        if [ -n "$name" ] && [ -f "$DONE/$name" ] && [ -z "$(find "$WORK" -mindepth 1 -maxdepth 1 -name 'claimed-*' 2>/dev/null)" ]; then
            mv -f -T "$DONE/$name" "$WORK/claimed-$BBSID.REP" 2>/dev/null &&
                log "warning: the reply packet $DONE/$name was moved there by a run that did not end; it is handed over again"
        fi
        rm -rf "$away" 2>/dev/null
    done <<EOF
$remnants
EOF
    find "$WORK" -mindepth 1 -maxdepth 1 ! -name 'claimed-*' -exec rm -rf {} + 2>/dev/null
    # What an earlier version of this script left in down/: its packing folder, its unfinished
    # packet, zip's temporary files.
    rm -rf "$DOWN/.packing" "$DOWN/$BBSID.QWK.new" 2>/dev/null
    find "$DOWN" -mindepth 1 -maxdepth 1 -type f -name 'zi??????' -exec rm -f {} + 2>/dev/null
}

# ---- the run ----------------------------------------------------------------------------

mkdir -p "$BBS/qwk" 2>/dev/null || {
    echo "the folders of node $NODE cannot be made in $QWK" >&2
    exit 2
}
take_lock
mkdir -p "$DOWN" "$RECV" "$UP" "$DONE" "$REJECTED" "$WORK" 2>/dev/null ||
    fail 2 "the folders of node $NODE cannot be made in $QWK"
[ "$OWN_LOG" = 1 ] || mkdir -p "$(dirname "$LOG")" 2>/dev/null
[ -z "$took" ] || log "warning: $took"
recover

# download: the old packet goes first, so that a failure or a kill below leaves none to send.
if [ "$ACTION" = download ]; then
    rm -rf "$DOWN/$BBSID.QWK" 2>/dev/null
    if [ -e "$DOWN/$BBSID.QWK" ] || [ -L "$DOWN/$BBSID.QWK" ]; then
        fail 2 "the old packet $DOWN/$BBSID.QWK cannot be removed"
    fi
fi

# Who's online: the caller on this node, with the node's DND flag and status code.
if ! said=$("$TAVORN" "$DOORSYS" "$USERON" "$NODE" "$NODE_DND" "$NODE_STATUS" 2>&1); then
    said=$(printf '%s\n' "$said" | awk 'NF { printf "%s%s", sep, $0; sep = "; " }')
    warn "USERON.BBS was not updated: ${said:-tavorn could not be started}"
fi

# done_ok [WHAT]: the run ends with 0, the log says so ("ok", or "ok: WHAT"), and the lock is
# given up as the very last step: the process becomes the rename of the lock folder (with the
# note DONE in it), and its status is the rename's. Killed before the rename, the run leaves its
# lock and note, and the next run hands the packet over again; only a kill in the moment between
# the rename and the process's end is not seen. Should the rename fail, mv says so in its one
# line and ends with 1: the lock and its note stay, and the next run hands the packet over.
done_ok() {
    rm -rf "$RUN" 2>/dev/null
    log "ok${1:+: $1}"
    [ "$log_broken" = 0 ] || echo "warning: the log $LOG cannot be written" >&2
    [ "$(cat "$LOCK/OWNER" 2>/dev/null)" = "$owner" ] || exit 0
    trap - EXIT HUP INT TERM
    exec mv -f -T "$LOCK" "$WORK/released.$HOST.$$"
}

download() {
    for name in MESSAGES.TXT CONTROL.DAT DOOR.ID; do
        [ -n "$(any_case "$DOWN" "$name")" ] || fail 3 "$name is missing in $DOWN"
    done
    # Built in the run's own folder: d/ for Brindlex, p/ the packet's files under their
    # upper-case names, the packet (and zip's temporary file) beside them.
    mkdir "$RUN" "$RUN/d" "$RUN/p" 2>/dev/null || fail 2 "the folder $RUN cannot be made"
    text=$(any_case "$DOWN" MESSAGES.TXT)
    ln "$text" "$RUN/d/MESSAGES.TXT" 2>/dev/null || cp "$text" "$RUN/d/MESSAGES.TXT" 2>/dev/null ||
        fail 2 "$text cannot be copied into $RUN/d"
    "$BRINDLEX" D "$RUN/d"
    status=$?
    case $status in
        0) ;;
        53) fail 3 "MESSAGES.TXT is missing in $DOWN" ;;
        *)
            boards_trouble "$status" &&
                fail 2 "Brindlex could not write the packet's files in $RUN/d: status $status, $(brindlex_words "$status")"
            fail 6 "Brindlex could not build the packet in $DOWN: status $status, $(brindlex_words "$status")" ;;
    esac
    names=$(find "$RUN/d" -mindepth 1 -maxdepth 1 -type f -iname '*.NDX' 2>/dev/null | sed 's|.*/||' | sort)
    for name in MESSAGES.DAT $names CONTROL.DAT DOOR.ID $PACKET_FILES; do
        case $name in
            MESSAGES.DAT | *.NDX) file=$RUN/d/$name ;;
            *) file=$(any_case "$DOWN" "$name") ;;
        esac
        upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
        if [ -z "$file" ]; then
            case " $PACKET_FILES " in
                *" $name "*) continue ;;          # optional, and not there this time
            esac
            fail 3 "$upper is missing in $DOWN"
        fi
        [ -e "$RUN/p/$upper" ] && continue        # listed twice
        ln "$file" "$RUN/p/$upper" 2>/dev/null || cp "$file" "$RUN/p/$upper" 2>/dev/null ||
            fail 2 "$file cannot be copied into $RUN/p"
    done
    # A new archive, made in the run's folder and put in place only when whole.
    (cd "$RUN/p" && set +f && exec "$QWK_ZIP" -q -X -D "../$BBSID.QWK" -- *) </dev/null >/dev/null 2>&1
    status=$?
    case $status in
        0) ;;
        126 | 127) fail 7 "the archiver $QWK_ZIP could not be started" ;;
        *) fail 7 "$QWK_ZIP could not make the packet $DOWN/$BBSID.QWK (status $status)" ;;
    esac
    mv -f -T "$RUN/$BBSID.QWK" "$DOWN/$BBSID.QWK" 2>/dev/null ||
        fail 8 "the new packet cannot be moved to $DOWN/$BBSID.QWK"
    done_ok
}

# trouble STATUS MESSAGE: the board's own trouble. The claimed packet goes back to recv/ (or,
# where a newer one arrived meanwhile, stays claimed for the next upload), and the run fails.
trouble() {
    if [ -n "$claimed" ] && { [ -e "$claimed" ] || [ -L "$claimed" ]; }; then
        if [ ! -e "$rep" ] && [ ! -L "$rep" ]; then
            mv -n -T "$claimed" "$rep" 2>/dev/null
        fi
        if [ -e "$claimed" ] || [ -L "$claimed" ]; then
            fail "$1" "$2 (the reply packet stays in $WORK for the next upload)"
        fi
    fi
    fail "$1" "$2"
}

# reject STATUS MESSAGE: the reply packet goes to rejected/, and the run ends with STATUS.
reject() {
    free "$REJECTED"
    mv -f -T "$claimed" "$kept" 2>/dev/null || trouble 8 "$2, and $rep could not be moved to $REJECTED"
    fail "$1" "$2 (kept as $kept)"
}

# replies FILE: the number of records in Brindlex's MESSAGES.TXT FILE, which is what the board
# imports: eight lines, the eighth the number of text lines that follow, then those lines.
# Brindlex never writes a CR inside a line; NUL bytes go before awk reads the file.
replies() {
    { tr -d '\000' <"$1" | awk '
        left > 0 { left--; next }
        ++line == 8 { left = $0 + 0; line = 0; n++ }
        END { print n + 0 }'; } 2>/dev/null
}

# walk FILE SIZE: the reply file FILE of SIZE bytes, walked as Brindlex X reads it: record 1 is
# the reader's own; from record 2 on, each header record whose 128 bytes are all there is a reply,
# and its block count (bytes 116-121, by the number value rule, less one, rounded half to even)
# gives the text records after it, the next header following them. Prints one line: the
# replies, 1 when the last one's text runs past the end of the file (else 0), the replies marked
# private (status byte * or +) outside conference 0 (the message-number field, bytes 1-7, which
# in a reply is the conference: read as the board reads MESSAGES.TXT's first line), the first of
# them, and its conference. awk sees od's numbers only, never the file's bytes, and looks at the
# fields of each header only; it stops where the walk ends.
walk() {
    { od -A n -v -t u1 "$1" | awk -v size="$2" '
        function peek() {
            while (at <= len && (b[at] == 32 || b[at] == 9 || b[at] == 10 || b[at] == 13)) at++
            return (at > len || b[at] == 0) ? -1 : b[at]
        }
        function digit(c) {
            if (c >= 48 && c <= 57) return c - 48
            if (c >= 65 && c <= 70) return c - 55
            if (c >= 97 && c <= 102) return c - 87
            return 99
        }
        # The number value rule over the bytes b[1..len]: leading blanks, tabs and LFs skipped
        # (a CR there gives 0); a sign; digits with at most one point and an exponent brought in
        # by E or D, or &H and &O digits read as 16-bit (else 32-bit) twos complement; blanks, tabs,
        # LFs and CRs between its characters ignored; a NUL or any other byte ends it.
        function numval(   c, negative, radix, v, big, text, fraction, digits, point, exponent, significant) {
            at = 1
            while (at <= len && (b[at] == 32 || b[at] == 9 || b[at] == 10)) at++
            if (at <= len && b[at] == 13) return 0
            negative = 0
            c = peek()
            if (c == 43 || c == 45) { negative = (c == 45); at++; c = peek() }
            if (c == 38) {
                at++
                c = peek()
                if (c == 72 || c == 104) radix = 16
                else if (c == 79 || c == 111) radix = 8
                else return 0
                at++
                v = 0
                big = 0
                for (c = peek(); digit(c) < radix; c = peek()) {
                    at++
                    if (!big) { v = v * radix + digit(c); if (v > 4294967295) big = 1 }
                }
                if (big) v = 1e300
                else if (v <= 65535) { if (v >= 32768) v -= 65536 }
                else if (v >= 2147483648) v -= 4294967296
                return negative ? -v : v
            }
            # Built as awk reads a number everywhere: no leading zero (some read one as octal).
            text = ""
            fraction = ""
            digits = 0
            point = 0
            for (c = peek(); (c >= 48 && c <= 57) || (c == 46 && !point); c = peek()) {
                at++
                if (c == 46) point = 1
                else {
                    digits = 1
                    if (point) fraction = fraction (c - 48)
                    else if (text != "" || c != 48) text = text (c - 48)
                }
            }
            if (!digits) return 0
            text = (negative ? "-" : "") (text == "" ? "0" : text) (fraction == "" ? "" : "." fraction)
            if (c == 69 || c == 101 || c == 68 || c == 100) {
                at++
                exponent = ""
                c = peek()
                if (c == 43 || c == 45) { if (c == 45) exponent = "-"; at++; c = peek() }
                significant = 0
                for (; c >= 48 && c <= 57; c = peek()) {
                    at++
                    if (c == 48 && significant == 0) continue
                    if (significant < 7) exponent = exponent (c - 48)
                    significant++
                }
                if (significant > 0) text = text "e" exponent
            }
            return text + 0
        }
        # Rounded to the nearest integer, halves to the even neighbour.
        function rint(x,   f, d) {
            f = int(x)
            if (f > x) f--
            d = x - f
            if (d > 0.5 || (d == 0.5 && f % 2 != 0)) f++
            return f
        }
        # The header at byte base is whole: one reply more.
        function header(   k, v, records) {
            replies++
            if (h[0] == 42 || h[0] == 43) {
                # The conference line as Brindlex writes it and the board reads it: without its
                # blanks and commas (a CR or 0x1A is written as a blank), its NULs dropped.
                len = 0
                for (k = 1; k <= 7; k++)
                    if (h[k] != 0 && h[k] != 13 && h[k] != 26 && h[k] != 32 && h[k] != 44) b[++len] = h[k]
                v = numval()
                if (v < -0.5 || v > 0.5) {
                    if (++privates == 1) {
                        first = replies
                        if (v < -32768.5 || v > 32767.5) conference = "a conference beyond -32768..32767"
                        else conference = "conference " rint(v)
                    }
                }
            }
            len = 0
            for (k = 116; k <= 121; k++) b[++len] = h[k]
            records = rint(numval() - 1)
            if (records < 0) records = 0
            base += 128 * (records + 1)
            if (base > size) { past = 1; stop = 1 }
            else if (base + 128 > size) stop = 1
        }
        BEGIN { base = 128; stop = (size < 256); past = 0; privates = 0; first = 0; conference = "-" }
        stop { exit }
        {
            if (offset + NF <= base) { offset += NF; next }
            for (i = 1; i <= NF && !stop; i++) {
                p = offset + i - 1 - base
                if (p < 0) continue
                if (p <= 7 || p >= 116) h[p] = $i + 0
                if (p == 121) header()
            }
            offset += NF
        }
        END { print replies + 0, past, privates, first, conference }'; } 2>/dev/null
}

upload() {
    # The packet a killed run had claimed comes first; else the caller's packet, whatever the
    # case of its name, claimed by a rename out of recv/: a packet that arrives later is the
    # next upload's.
    claimed=$(find "$WORK" -mindepth 1 -maxdepth 1 -name 'claimed-*' 2>/dev/null | sort | head -n 1)
    if [ -n "$claimed" ]; then
        rep=$RECV/${claimed##*/claimed-}
    else
        rep=$(any_case "$RECV" "$BBSID.REP")
        if [ -z "$rep" ]; then
            rep=$(find "$RECV" -mindepth 1 -maxdepth 1 -iname "$BBSID.REP" 2>/dev/null | sort | head -n 1)
            [ -n "$rep" ] || fail 4 "no reply packet $BBSID.REP received in $RECV"
        fi
        claimed=$WORK/claimed-${rep##*/}
        if ! mv -f -T "$rep" "$claimed" 2>/dev/null; then
            claimed=
            fail 8 "the reply packet $rep cannot be moved to $WORK"
        fi
    fi
    # Start from an empty folder, so that nothing of an earlier upload is used again (with no
    # packet, above, up/ is left as it was).
    { rm -rf "$UP" && mkdir "$UP"; } 2>/dev/null || trouble 2 "the folder $UP cannot be emptied"
    if [ ! -f "$claimed" ] || [ -L "$claimed" ]; then
        reject 5 "the reply packet $rep is not an ordinary file"
    fi
    # A transfer the caller broke off before the first byte.
    [ -s "$claimed" ] || reject 5 "the reply packet is empty"
    mkdir "$RUN" "$RUN/x" 2>/dev/null || trouble 2 "the folder $RUN cannot be made"
    # The archive's own listing (zipinfo): the reply file BBSID.MSG in any case (the exact
    # spelling first, else the first variant in byte order), an ordinary file (not a link,
    # folder or device), and the size it claims.
    listing=$("$QWK_UNZIP" -Z "$claimed" 2>/dev/null)
    status=$?
    case $status in
        0) ;;
        126 | 127) trouble 7 "the archiver $QWK_UNZIP could not be started" ;;
        1)
            # zipinfo's warning for a whole archive without a single entry.
            if printf '%s\n' "$listing" | grep -q '^Zip file size: [0-9]* bytes, number of entries: 0$'; then
                reject 5 "the reply packet holds no reply file $BBSID.MSG"
            fi
            reject 5 "the reply packet is damaged ($QWK_UNZIP status $status)" ;;
        *) reject 5 "the reply packet is damaged ($QWK_UNZIP status $status)" ;;
    esac
    # shellcheck disable=SC2046  # the words of awk's one line
    set -- $(printf '%s\n' "$listing" | awk -v want="$BBSID.MSG" '
        NF >= 9 && $2 ~ /^[0-9]+\.[0-9]+$/ && $4 ~ /^[0-9]+$/ && $8 ~ /^[0-9][0-9]:[0-9][0-9]$/ {
            name = $0
            for (i = 0; i < 8; i++) sub(/^ *[^ ]+/, "", name)
            sub(/^ /, "", name)
            if (toupper(name) != toupper(want)) next
            count[name]++
            # "-" an ordinary file, "?" one stored without a file type (unzip makes a file)
            kind = substr($1, 1, 1)
            if (kind == "-" || kind == "?") { size[name] = $4; locked[name] = ($5 ~ /^[TB]/) }
            else other = 1
        }
        END {
            if (want in size) pick = want
            else for (n in size) if (pick == "" || n < pick) pick = n
            if (pick != "") print "file", pick, size[pick], locked[pick], count[pick]
            else if (other) print "other"
            else print "none"
        }')
    case $1 in
        none) reject 5 "the reply packet holds no reply file $BBSID.MSG" ;;
        other) reject 5 "the reply file $BBSID.MSG in the reply packet is not an ordinary file" ;;
    esac
    member=$2
    [ "$4" = 0 ] || reject 5 "the reply packet is encrypted"
    [ "$5" = 1 ] || reject 5 "the reply packet is damaged (it holds $member more than once)"
    if [ ${#3} -gt 12 ] || [ "$3" -gt "$MAX_REPLY" ]; then
        reject 5 "the reply file $member is larger than $MAX_REPLY bytes"
    fi
    # Unpack it alone, as MESSAGES.DAT of the run's folder, never more than MAX_REPLY + 1 bytes
    # whatever the listing said; never ask for a password (-P '', no input).
    {
        { "$QWK_UNZIP" -p -P '' "$claimed" "$member"; echo "$?" >"$RUN/unzip.status"; } |
            head -c $((MAX_REPLY + 1)) >"$RUN/x/MESSAGES.DAT"
    } 2>/dev/null
    written=$?
    # A write that failed is the board's disk, first: with the unpack stopped at the bound, a
    # disk with room for MAX_REPLY + 1 bytes never fills here.
    [ "$written" -eq 0 ] || trouble 2 "the reply file cannot be written in $RUN/x (is the disk full?)"
    got=$({ wc -c <"$RUN/x/MESSAGES.DAT"; } 2>/dev/null) || got=0
    [ $((got)) -le "$MAX_REPLY" ] || reject 5 "the reply file $member is larger than $MAX_REPLY bytes"
    status=$(cat "$RUN/unzip.status" 2>/dev/null)
    case $status in
        0) ;;
        '' | 50) trouble 2 "the reply file cannot be written in $RUN/x (is the disk full?)" ;;
        82) reject 5 "the reply packet is encrypted" ;;
        126 | 127) trouble 7 "the archiver $QWK_UNZIP could not be started" ;;
        *) reject 5 "the reply packet is damaged ($QWK_UNZIP status $status)" ;;
    esac
    "$BRINDLEX" X "$RUN/x"
    status=$?
    case $status in
        0) ;;
        53) reject 5 "the reply packet holds no reply file $BBSID.MSG" ;;
        *)
            boards_trouble "$status" &&
                trouble 2 "Brindlex could not write the replies in $RUN/x: status $status, $(brindlex_words "$status")"
            reject 6 "Brindlex could not extract the replies: status $status, $(brindlex_words "$status")" ;;
    esac
    # What the upload brought: the replies the board imports, counted in MESSAGES.TXT, and what
    # the reply file's own records say of them.
    count=$(replies "$RUN/x/MESSAGES.TXT")
    # shellcheck disable=SC2046  # the words of awk's one line
    set -- $(walk "$RUN/x/MESSAGES.DAT" $((got)))
    if [ $# -lt 5 ] || ! number "$count" 0 || ! number "$3" 0 || ! number "$4" 0; then
        trouble 2 "the reply file cannot be read in $RUN/x"
    fi
    past=$2 privates=$3 first=$4
    shift 4
    mv -f -T "$RUN/x/MESSAGES.TXT" "$UP/MESSAGES.TXT" 2>/dev/null ||
        trouble 8 "the replies cannot be moved to $UP/MESSAGES.TXT"
    # Imported once: the packet goes to done/, noted in the lock first, so that a run that ends
    # before its status is given leaves the note, and the next run hands the packet over again.
    free "$DONE"
    { printf '%s\n' "${kept##*/}" >"$LOCK/DONE"; } 2>/dev/null || trouble 2 "the lock $LOCK of node $NODE cannot be written"
    mv -f -T "$claimed" "$kept" 2>/dev/null || trouble 8 "the reply packet $rep cannot be moved to $DONE"
    if [ "$past" = 1 ]; then
        warn "the last reply is cut short: the reply file $member ends inside it ($((got)) bytes)"
    elif [ $((got % 128)) -ne 0 ]; then
        warn "the last reply is cut short: the reply file $member ends $((got % 128)) bytes into a 128-byte record, which is not imported ($((got)) bytes)"
    fi
    [ "$count" -ne 0 ] || warn "the reply file $member holds no reply"
    if [ "$privates" = 1 ]; then
        warn "1 reply marked private outside conference 0 (reply $first, $*): the mark does not reach the board"
    elif [ "$privates" -gt 1 ]; then
        warn "$privates replies marked private outside conference 0 (the first: reply $first, $*): the mark does not reach the board"
    fi
    replies=replies
    [ "$count" != 1 ] || replies=reply
    done_ok "$count $replies imported, kept as $kept"
}

case $ACTION in
    download) download ;;
    upload) upload ;;
esac
