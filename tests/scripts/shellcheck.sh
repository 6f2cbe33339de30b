#!/bin/sh
# The board script read by shellcheck as a POSIX sh script: shellcheck.sh SCRIPT.
# Without shellcheck it fails when CI is set and is skipped (77) otherwise.
if ! command -v shellcheck >/dev/null 2>&1; then
    echo "shellcheck is missing (apt-get install shellcheck)"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
exec shellcheck --shell=sh "$1"
