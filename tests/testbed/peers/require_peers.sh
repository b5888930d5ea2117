#!/usr/bin/env bash
# require_peers.sh PROGRAM=PACKAGE... -- COMMAND ARGS...: runs an interop test's
# command when every peer program is on PATH; otherwise fails at once, naming
# the Debian package that brings each missing one.
set -uo pipefail
missing=0
while (($#)) && [[ $1 != -- ]]; do
    if ! command -v "${1%%=*}" >/dev/null; then
        echo "${1%%=*} is missing: install the Debian package ${1#*=} (scripts/setup.sh test does)" >&2
        missing=1
    fi
    shift
done
shift
((missing)) && exit 1
exec "$@"
