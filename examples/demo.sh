#!/usr/bin/env bash
# Builds Brindlex and tavorn and runs them on the example files in a scratch folder:
# a packet built from examples/MESSAGES.TXT, the reply packet examples/REPLY.DAT extracted,
# and the caller of examples/DOOR.SYS written into node 2's slot of a new USERON.BBS.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "configuring build/default ..."
cmake --preset default >/dev/null
echo "building Brindlex, tavorn and qwklist in build/default (10 to 20 seconds the first time) ..."
cmake --build --preset default --target Brindlex tavorn qwklist -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
echo
bin=build/default
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/packet" "$work/reply" "$work/node"

run() {
    echo "\$ $*"
    local status=0
    "$@" || status=$?
    echo "exit status $status"
}

cp examples/MESSAGES.TXT "$work/packet/"
run "$bin/converter/Brindlex" D "$work/packet"
"$bin/tools/qwklist" "$work/packet/MESSAGES.DAT" "$work/packet"/*.NDX
echo
cp examples/REPLY.DAT "$work/reply/MESSAGES.DAT"
run "$bin/converter/Brindlex" x "$work/reply"
"$bin/tools/qwklist" "$work/reply/MESSAGES.TXT"
echo
cp examples/DOOR.SYS "$work/node/"
run "$bin/nodestatus/tavorn" "$work/node/DOOR.SYS" "$work/node/USERON.BBS" 2 0 1
"$bin/tools/qwklist" "$work/node/USERON.BBS"
