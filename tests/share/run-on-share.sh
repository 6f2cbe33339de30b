#!/usr/bin/env bash
# Runs both programs on a board whose folders lie on an SMB share: a private Samba server on
# 127.0.0.1, the share mounted twice through the FUSE client smbnetfs (two client connections,
# as two machines of a board have), and the checks of share_checks.py on it, with the Linux
# build and with the Windows build under Wine.
#
#   tests/share/run-on-share.sh [LINUX_BUILD_DIR]
#
# LINUX_BUILD_DIR holds the Linux programs (default build/default). The Windows executables are
# taken from WINDOWS_BUILD_DIR (default build/windows; tests/windows/run-under-wine.sh builds
# them there).
#
# Environment, all optional:
#   SHARE_ROUNDS        rounds of 64 tavorn copies with the Linux build (default 20)
#   SHARE_RUNS          share runs of each converter mode with the Linux build (default 10)
#   SHARE_WINE_ROUNDS   rounds of 64 tavorn.exe copies under Wine (default 5)
#   SHARE_WINE_RUNS     share runs of each converter mode under Wine (default 4)
#   SHARE_SCRIPT_ROUNDS rounds of the board script qwk-node.sh on the share (default 5)
#   SHARE_SKIP_WINDOWS  1 leaves the Windows build out
#   WINDOWS_BUILD_DIR   where Brindlex.exe and tavorn.exe were built
#
# Needs root (smbd binds port 445), /dev/fuse, smbd (samba), smbnetfs and fusermount3 (fuse3),
# and for the Windows part wine64 and wine64-preloader. Where /dev/fuse or port 445 cannot be
# had, or the mount is not permitted, it prints "skipped: <why>" and exits 0; so it does when a
# tool is missing, unless CI is set, and then it fails. A failing check exits 1. The server and
# the mounts are stopped and removed however the run ends.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
linux_build=$(cd "${1:-$root/build/default}" && pwd)
windows_build=${WINDOWS_BUILD_DIR:-$root/build/windows}

skip() {
    echo "skipped: $*"
    exit 0
}
missing_tool() {
    if [[ -n "${CI:-}" ]]; then
        echo "FAIL: $* (CI is set, so the share tests must run)" >&2
        exit 1
    fi
    skip "$*"
}

# ---- what the run needs ----------------------------------------------------------------------

for tool in smbd smbnetfs fusermount3 python3; do
    command -v "$tool" >/dev/null || missing_tool "$tool is not installed (packages samba, smbnetfs, fuse3)"
done
for exe in "$linux_build/converter/Brindlex" "$linux_build/nodestatus/tavorn"; do
    [[ -x "$exe" ]] || { echo "FAIL: $exe is missing (build $linux_build first)" >&2; exit 1; }
done
[[ -e /dev/fuse ]] || skip "/dev/fuse does not exist (no FUSE in this machine or container)"
python3 - <<'EOF' || skip "/dev/fuse cannot be opened by this user"
import os
os.close(os.open("/dev/fuse", os.O_RDWR))
EOF
port_state=$(python3 - <<'EOF'
import errno, socket
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
try:
    s.bind(("127.0.0.1", 445))
    print("free")
except OSError as e:
    print("in use by another program" if e.errno == errno.EADDRINUSE else "not ours to bind (%s)" % e.strerror)
finally:
    s.close()
EOF
)
[[ $port_state == free ]] || skip "port 445 on 127.0.0.1 is $port_state; SMB clients reach a server there only"

with_windows=1
if [[ "${SHARE_SKIP_WINDOWS:-}" == 1 ]]; then
    with_windows=0
    echo "the Windows build is left out (SHARE_SKIP_WINDOWS=1)"
else
    for exe in "$windows_build/converter/Brindlex.exe" "$windows_build/nodestatus/tavorn.exe"; do
        [[ -f "$exe" ]] || { echo "FAIL: $exe is missing (build the windows preset first, or set SHARE_SKIP_WINDOWS=1)" >&2; exit 1; }
    done
    wine=${WINE:-$(command -v wine || echo /usr/lib/wine/wine64)}
    wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
    [[ -x "$wine" && -x "$wineserver" ]] || missing_tool "Wine is not installed (packages wine64, wine64-preloader)"
    command -v x86_64-w64-mingw32-g++ >/dev/null || missing_tool "MinGW-w64 is not installed (package g++-mingw-w64-x86-64)"
    if [[ -x /usr/lib/wine/wine64 && ! -e /usr/lib/wine/wine64-preloader ]]; then
        missing_tool "wine64-preloader is not installed; without it Wine fails to start programs now and then"
    fi
fi

# ---- the server, the mounts and their end ----------------------------------------------------

work=$(mktemp -d /tmp/brindlex-share.XXXXXX)
smbd_pid=
mount_pids=()
mounts=()
mount_logs=()
wine_started=0
checks_pid=

stop_all() {
    local rc=$?
    set +e
    if [[ -n "$checks_pid" ]] && kill -0 -- "-$checks_pid" 2>/dev/null; then
        kill -TERM -- "-$checks_pid" 2>/dev/null
        wait "$checks_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 -- "-$checks_pid" 2>/dev/null || break; sleep 0.1; done
    fi
    for m in "${mounts[@]}"; do
        if mountpoint -q "$m"; then fusermount3 -u "$m" || fusermount3 -u -z "$m"; fi
    done
    for pid in "${mount_pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
        wait "$pid" 2>/dev/null
    done
    if [[ $wine_started == 1 ]]; then WINEPREFIX=$work/wine "$wineserver" -k 2>/dev/null; fi
    if [[ -n "$smbd_pid" ]]; then
        # smbd leads a process group of its own (setsid): the group is the server and its
        # children, one per client connection.
        kill -TERM -- "-$smbd_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$smbd_pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$smbd_pid" 2>/dev/null; then kill -KILL -- "-$smbd_pid" 2>/dev/null; fi
        wait "$smbd_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 -- "-$smbd_pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 -- "-$smbd_pid" 2>/dev/null; then
            echo "FAIL: smbd's process group $smbd_pid is still there" >&2
            rc=1
        fi
    fi
    local mounted=0
    for m in "${mounts[@]}"; do
        if mountpoint -q "$m"; then
            echo "FAIL: $m is still mounted" >&2
            mounted=1
            rc=1
        fi
    done
    if [[ $rc -ne 0 && -f "$work/server/log/smbd.log" ]]; then
        echo "--- the end of smbd's log:"
        tail -n 20 "$work/server/log/smbd.log"
    fi
    if [[ $mounted == 0 ]]; then rm -rf "$work"; else echo "left $work in place" >&2; fi
    exit "$rc"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

server=$work/server
client=$work/client
mkdir -p "$server"/{pid,lock,state,cache,private,ncalrpc,bind-dns,log} "$work/board" "$work/plain" \
         "$client"/.smb "$client"/samba/{pid,lock,state,cache,private,ncalrpc}
# Two shares: "board" as the board's folders should be shared (links on the server not followed,
# so that a link an unpacker restored in an upload folder leads nowhere), and "plain" with
# Samba's defaults, to show what the setting prevents.
cat >"$server/smb.conf" <<EOF
[global]
interfaces = 127.0.0.1
bind interfaces only = yes
smb ports = 445
pid directory = $server/pid
lock directory = $server/lock
state directory = $server/state
cache directory = $server/cache
private dir = $server/private
ncalrpc dir = $server/ncalrpc
binddns dir = $server/bind-dns
usershare path =
log file = $server/log/smbd.log
max log size = 0
map to guest = Bad User
guest account = root
load printers = no
disable spoolss = yes
server min protocol = SMB2

[board]
path = $work/board
read only = no
guest ok = yes
force user = root
follow symlinks = no

[plain]
path = $work/plain
read only = no
guest ok = yes
force user = root
EOF
printf 'auth "guest" ""\nhost 127.0.0.1 visible=true\n' >"$client/.smb/smbnetfs.conf"
# The clients' own Samba library keeps its caches here too, not in the system's folders.
cat >"$client/.smb/smb.conf" <<EOF
[global]
pid directory = $client/samba/pid
lock directory = $client/samba/lock
state directory = $client/samba/state
cache directory = $client/samba/cache
private dir = $client/samba/private
ncalrpc dir = $client/samba/ncalrpc
EOF
chmod 600 "$client/.smb/smbnetfs.conf" "$client/.smb/smb.conf"

echo "== starting smbd on 127.0.0.1:445 ($(smbd --version))"
# In a session of its own: on SIGTERM smbd signals its whole process group.
setsid smbd -F --no-process-group -s "$server/smb.conf" </dev/null >"$server/log/stdout" 2>&1 &
smbd_pid=$!
listening=0
for _ in $(seq 100); do
    if python3 -c 'import socket; socket.create_connection(("127.0.0.1", 445), 0.2).close()' 2>/dev/null; then
        listening=1
        break
    fi
    kill -0 "$smbd_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ $listening != 1 ]]; then
    echo "FAIL: smbd did not come up; its output:" >&2
    cat "$server/log/stdout" >&2
    exit 1
fi

for name in a b; do
    m=$work/mnt-$name
    mkdir -p "$m"
    HOME=$client smbnetfs "$m" -f >"$work/smbnetfs-$name.log" 2>&1 &
    mount_pids+=($!)
    mounts+=("$m")
    mount_logs+=("$work/smbnetfs-$name.log")
done
for i in 0 1; do
    m=${mounts[$i]}
    up=0
    for _ in $(seq 150); do
        if [[ -d "$m/127.0.0.1/board" ]] && ls "$m/127.0.0.1/board" >/dev/null 2>&1; then up=1; break; fi
        kill -0 "${mount_pids[$i]}" 2>/dev/null || break
        sleep 0.1
    done
    if [[ $up != 1 ]]; then
        log=${mount_logs[$i]}
        if ! kill -0 "${mount_pids[$i]}" 2>/dev/null && grep -Eqi 'fuse|permission|not permitted' "$log"; then
            skip "the FUSE mount is not permitted here: $(tail -n 1 "$log")"
        fi
        echo "FAIL: the share did not appear at $m; smbnetfs said:" >&2
        cat "$log" >&2
        exit 1
    fi
done
echo "share mounted twice: ${mounts[0]} and ${mounts[1]} (/127.0.0.1/board, /127.0.0.1/plain)"

args=(
    --brindlex "$linux_build/converter/Brindlex"
    --tavorn "$linux_build/nodestatus/tavorn"
    --mount "${mounts[0]}/127.0.0.1" --mount "${mounts[1]}/127.0.0.1"
    --server-board "$work/board" --server-plain "$work/plain"
    --generator "$root/bench/generate.py"
    --samples "$root/../shared/samples"
    --scratch "$work/local"
    --rounds "${SHARE_ROUNDS:-20}" --runs "${SHARE_RUNS:-10}"
    --script "$root/examples/qwk-node.sh" --script-rounds "${SHARE_SCRIPT_ROUNDS:-5}"
)

if [[ $with_windows == 1 ]]; then
    export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    echo "== preparing the Wine prefix $WINEPREFIX"
    t0=$SECONDS
    mkdir "$WINEPREFIX"
    wine_started=1
    "$wineserver" -p
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    echo "Wine ready in $((SECONDS - t0)) s"
    # The helper that runs a program while it holds a file sharing nothing.
    x86_64-w64-mingw32-g++ -municode -O2 -static -Wall -Wextra -Werror -o "$work/hold_file.exe" \
        "$root/tests/windows/hold_file.cpp"
    args+=(
        --wine "$wine"
        --brindlex-exe "$windows_build/converter/Brindlex.exe"
        --tavorn-exe "$windows_build/nodestatus/tavorn.exe"
        --wine-rounds "${SHARE_WINE_ROUNDS:-5}" --wine-runs "${SHARE_WINE_RUNS:-4}"
        --hold-file "$work/hold_file.exe"
    )
fi

echo "== the checks"
# In a process group of their own, in the background and waited for: a signal to this script
# then ends the checks and every program they started, and the trap stops the server.
setsid python3 "$root/tests/share/share_checks.py" "${args[@]}" &
checks_pid=$!
wait "$checks_pid"
