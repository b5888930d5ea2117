#!/usr/bin/env bash
# Tests of require_peers.sh and of the interop tests that use it:
# peers_test.sh CTEST BUILD WORK
set -uo pipefail
ctest=$1 build=$2 work=$3/peers_test
require=${BASH_SOURCE[0]%/*}/require_peers.sh
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A PATH with one peer (wbemcli) and without the other (tshark).
rm -rf "$work"
mkdir -p "$work"
printf '#!/bin/sh\nexit 0\n' >"$work/wbemcli"
chmod 755 "$work/wbemcli"
ln -s "$(type -P bash)" "$work/bash"
peer_path=$work

out=$(PATH=$peer_path bash "$require" wbemcli=sblim-wbemcli -- bash -c 'echo ran; exit 3' 2>&1)
status=$?
[[ $status == 3 && $out == ran ]] || fail "peer present: status $status, output [$out]"
out=$(PATH=$peer_path bash "$require" tshark=tshark wbemcli=sblim-wbemcli dumpcap=tshark -- bash -c 'echo ran' 2>&1)
status=$?
expected="tshark is missing: install the Debian package tshark (scripts/setup.sh test does)
dumpcap is missing: install the Debian package tshark (scripts/setup.sh test does)"
[[ $status == 1 && $out == "$expected" ]] || fail "peers missing: status $status, output [$out]"

# Every test with a peer checks for it before anything else runs.
while read -r name peers; do
    command=$("$ctest" --test-dir "$build" -N -V -R "^${name//./\\.}\$" | sed -n 's/^.*Test command: //p' | tr -d '"')
    [[ $command == *"/require_peers.sh $peers -- "* && $command != *" -- "*"/require_peers.sh"* ]] ||
        fail "$name does not check for $peers first: [$command]"
done <<'EOF_TESTS'
slp_tshark_interop dumpcap=tshark tshark=tshark
cimom_wbemcli_test wbemcli=sblim-wbemcli
scenario.xcucim_wbemcli wbemcli=sblim-wbemcli
EOF_TESTS

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "passed"
