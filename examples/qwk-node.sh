#!/bin/sh
# qwk-node.sh: the QWK mail of one node of a Linux board.
#   qwk-node.sh NODE download   builds BBSID.QWK for the node's caller from the board's MESSAGES.TXT
#   qwk-node.sh NODE upload     turns the caller's reply packet BBSID.REP into MESSAGES.TXT
# NODE is the node number, 1 to 32767; the action may be written in any case. Both actions
# first write the node's caller into its slot of USERON.BBS (tavorn); a failure there is a
# warning, never a failed run.
#
# Exit statuses:
#   0  all went well (download: down/BBSID.QWK is whole; upload: up/MESSAGES.TXT is ready to
#      import: import it only then)
#   1  usage: wrong number of arguments, a node that is not 1..32767, an unknown action
#   2  a folder of the node cannot be made or emptied
#   3  a file the board must supply is missing: MESSAGES.TXT, CONTROL.DAT or DOOR.ID (download)
#   4  no new reply packet received (upload); up/ is left empty
#   5  the reply packet is rejected: encrypted, damaged, not an ordinary file, holds no reply
#      file BBSID.MSG, or its reply file is not an ordinary file (the REP is moved to rejected/)
#   6  Brindlex failed (the message gives its status and what it means)
#   7  the archiver failed to make the packet
#   8  a file could not be moved or renamed (the reply file, the REP into done/ or rejected/,
#      the new packet into place)
# Every failure prints one line on standard error, and every run appends one line to the log.
#
# Settings: each may be set from the environment instead (BBS=/home/bbs qwk-node.sh 2 upload).
BBS=${BBS:-/srv/bbs}                      # the board's folder
BBSID=${BBSID:-MYBBS}                     # the packet name: BBSID.QWK, BBSID.REP, BBSID.MSG
BRINDLEX=${BRINDLEX:-brindlex}            # the programs
TAVORN=${TAVORN:-tavorn}
ZIP=${ZIP:-zip}                           # the archiver: Info-ZIP's zip and unzip
UNZIP=${UNZIP:-unzip}
LOG=${LOG:-$BBS/qwk/qwk-node.log}         # one line per run
PACKET_FILES=${PACKET_FILES:-}            # optional files of the packet, if present: "WELCOME NEWS"
#
# Node NODE's files, all by this one pattern:
#   $BBS/node$NODE/DOOR.SYS      the caller's drop file, written by the board
#   $BBS/USERON.BBS              who is online, one slot per node
#   $BBS/qwk/node$NODE/down      the board writes MESSAGES.TXT, CONTROL.DAT and DOOR.ID here;
#                                BBSID.QWK is made here
#   $BBS/qwk/node$NODE/recv      the upload protocol receives the caller's BBSID.REP here
#   $BBS/qwk/node$NODE/up        the reply file is unpacked here, alone; emptied first
#   $BBS/qwk/node$NODE/done      reply packets imported, as BBSID-YYYYMMDD-HHMMSS.REP
#   $BBS/qwk/node$NODE/rejected  reply packets refused, named likewise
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

# Nothing the script starts can wait on a person: there is no input to read.
exec </dev/null

DOORSYS=$BBS/node$NODE/DOOR.SYS
USERON=$BBS/USERON.BBS
QWK=$BBS/qwk/node$NODE
DOWN=$QWK/down
RECV=$QWK/recv
UP=$QWK/up
DONE=$QWK/done
REJECTED=$QWK/rejected
STAGE=$DOWN/.packing                      # the packet's files under their upper-case names

log() {
    printf '%s node %s %s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$NODE" "$ACTION" "$1" >>"$LOG" 2>/dev/null ||
        echo "warning: the log $LOG could not be written" >&2
}

# fail STATUS MESSAGE: says why, logs it, and ends with STATUS.
fail() {
    rm -rf "$STAGE" "$DOWN/$BBSID.QWK.new"
    [ "$ACTION" = upload ] && [ "$1" -ne 2 ] && rm -rf "$UP" && mkdir "$UP"
    echo "$2" >&2
    log "failed ($1): $2"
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

# any_case FOLDER NAME: the ordinary file under NAME in FOLDER, in any case of the name (the
# exact spelling first, else the first variant in byte order); nothing if there is none.
any_case() {
    if [ -f "$1/$2" ] && [ ! -L "$1/$2" ]; then
        printf '%s\n' "$1/$2"
    else
        find "$1" -mindepth 1 -maxdepth 1 -type f -iname "$2" | LC_ALL=C sort | head -n 1
    fi
}

# keep FILE FOLDER: moves FILE into FOLDER as BBSID-YYYYMMDD-HHMMSS.REP (-2, -3, ... if taken).
keep() {
    stamp=$(date '+%Y%m%d-%H%M%S')
    kept=$2/$BBSID-$stamp.REP
    n=1
    while [ -e "$kept" ] || [ -L "$kept" ]; do
        n=$((n + 1))
        kept=$2/$BBSID-$stamp-$n.REP
    done
    mv -f "$1" "$kept" 2>/dev/null
}

# reject STATUS MESSAGE: the reply packet goes to rejected/, and the run ends with STATUS.
reject() {
    keep "$rep" "$REJECTED" || fail 8 "$2, and $rep could not be moved to $REJECTED"
    fail "$1" "$2 (kept as $kept)"
}

mkdir -p "$DOWN" "$RECV" "$UP" "$DONE" "$REJECTED" "$(dirname "$LOG")" 2>/dev/null ||
    fail 2 "the folders of node $NODE cannot be made in $QWK"

# Who's online: the caller on this node, DND off, status 3.
if ! said=$("$TAVORN" "$DOORSYS" "$USERON" "$NODE" 0 3 2>&1); then
    said=$(printf '%s\n' "$said" | awk 'NF { printf "%s%s", sep, $0; sep = "; " }')
    echo "warning: USERON.BBS was not updated: ${said:-tavorn could not be started}" >&2
    log "warning: USERON.BBS was not updated: ${said:-tavorn could not be started}"
fi

download() {
    # The old packet goes first, so that a failure below leaves none to send.
    rm -rf "$DOWN/$BBSID.QWK" "$DOWN/$BBSID.QWK.new" "$STAGE" 2>/dev/null
    if [ -e "$DOWN/$BBSID.QWK" ] || [ -L "$DOWN/$BBSID.QWK" ]; then
        fail 2 "the old packet $DOWN/$BBSID.QWK cannot be removed"
    fi
    for name in MESSAGES.TXT CONTROL.DAT DOOR.ID; do
        [ -n "$(any_case "$DOWN" "$name")" ] || fail 3 "$name is missing in $DOWN"
    done
    "$BRINDLEX" D "$DOWN"
    status=$?
    case $status in
        0) ;;
        53) fail 3 "MESSAGES.TXT is missing in $DOWN" ;;
        *) fail 6 "Brindlex could not build the packet in $DOWN: status $status, $(brindlex_words "$status")" ;;
    esac
    # The packet's files, each in any case of its name, under their upper-case names.
    mkdir "$STAGE" 2>/dev/null || fail 2 "the folder $STAGE cannot be made"
    names=$(find "$DOWN" -mindepth 1 -maxdepth 1 -type f -iname '*.NDX' ! -name '.*' | sed 's|.*/||' | LC_ALL=C sort)
    for name in MESSAGES.DAT $names CONTROL.DAT DOOR.ID $PACKET_FILES; do
        file=$(any_case "$DOWN" "$name")
        upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
        if [ -z "$file" ]; then
            case " $PACKET_FILES " in
                *" $name "*) continue ;;          # optional, and not there this time
            esac
            fail 3 "$upper is missing in $DOWN"
        fi
        [ -e "$STAGE/$upper" ] && continue        # listed twice
        ln "$file" "$STAGE/$upper" 2>/dev/null || cp "$file" "$STAGE/$upper" 2>/dev/null ||
            fail 2 "$file cannot be copied into $STAGE"
    done
    # A new archive each time (zip adds to an old one), made under another name and put in
    # place only when whole.
    (cd "$STAGE" && "$ZIP" -q -X -D "../$BBSID.QWK.new" -- *) </dev/null >/dev/null 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail 7 "$ZIP could not make the packet $DOWN/$BBSID.QWK (status $status)"
    mv -f "$DOWN/$BBSID.QWK.new" "$DOWN/$BBSID.QWK" 2>/dev/null ||
        fail 8 "the new packet cannot be moved to $DOWN/$BBSID.QWK"
    rm -rf "$STAGE"
}

upload() {
    # Start from an empty folder, so that nothing of an earlier upload is used again.
    { rm -rf "$UP" && mkdir "$UP"; } 2>/dev/null || fail 2 "the folder $UP cannot be emptied"
    # The caller's packet, whatever the case of its name; an ordinary file, not a link.
    rep=$(any_case "$RECV" "$BBSID.REP")
    if [ -z "$rep" ]; then
        rep=$(find "$RECV" -mindepth 1 -maxdepth 1 -iname "$BBSID.REP" | LC_ALL=C sort | head -n 1)
        [ -n "$rep" ] || fail 4 "no reply packet $BBSID.REP received in $RECV"
        reject 5 "the reply packet $rep is not an ordinary file"
    fi
    # Unpack the reply file BBSID.MSG, in any case (-C), and nothing else; never overwrite (-n),
    # never ask for a password (-P '', no input).
    "$UNZIP" -P '' -C -n -qq "$rep" "$BBSID.MSG" -d "$UP" </dev/null >/dev/null 2>&1
    status=$?
    case $status in
        0) ;;
        11) reject 5 "the reply packet holds no reply file $BBSID.MSG" ;;
        82) reject 5 "the reply packet is encrypted" ;;
        *) reject 5 "the reply packet is damaged ($UNZIP status $status)" ;;
    esac
    # unzip restores symbolic links and folders: use the reply file only if it is an ordinary
    # file.
    msg=$(any_case "$UP" "$BBSID.MSG")
    [ -n "$msg" ] || reject 5 "the reply file $BBSID.MSG in the reply packet is not an ordinary file"
    mv -f "$msg" "$UP/MESSAGES.DAT" 2>/dev/null || fail 8 "the reply file cannot be renamed to $UP/MESSAGES.DAT"
    "$BRINDLEX" X "$UP"
    status=$?
    case $status in
        0) ;;
        53) reject 5 "the reply packet holds no reply file $BBSID.MSG" ;;
        *) reject 6 "Brindlex could not extract the replies in $UP: status $status, $(brindlex_words "$status")" ;;
    esac
    # Imported once: the packet goes to done/, and the next upload finds no packet.
    keep "$rep" "$DONE" || fail 8 "the reply packet $rep cannot be moved to $DONE"
}

case $ACTION in
    download) download ;;
    upload) upload ;;
esac
log ok
exit 0
