#!/usr/bin/env bash
# Load: CLIENTS concurrent wbemcli clients (default 64) for SECONDS (default
# 60) through the host CIM server, half on node 0's XCU (instance names of
# ZAV_ComputerSystem), half on node 1's (GetInstance of one
# ZAV_SoftwareIdentity). Prints requests per second, errors, and the host CIM
# server's resident memory before and after. Run inside the simulated host:
#   <build>/bin/xcuhost --scenario bench/proxy/bench_xcus.json -- bench/proxy/concurrent_clients.sh
set -euo pipefail
clients=${CLIENTS:-64}
seconds=${SECONDS_TO_RUN:-60}
XCUNTService -dhcp >/dev/null
XCUNTService -update >/dev/null
# In a sanitizer build freed memory waits in a quarantine; without it the RSS
# shows what the server keeps.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0 xcuhostcim start 2
pid=$(cat /var/lib/sfcb/xcuhostcim/pid)
rss() { awk '/^VmRSS/ { print $2 " kB" }' "/proc/$pid/status"; }
base=http://root:passthru@127.0.0.1:5988
requests=("$base/zav/xcu0/cimv2:ZAV_ComputerSystem"
          "$base/zav/xcu1/cimv2:ZAV_SoftwareIdentity.InstanceID=\"bench:0001\"")
ops=(ein gi)
# One request of each kind first, so that "before" holds the loaded provider.
wbemcli ein "${requests[0]}" >/dev/null
wbemcli gi "${requests[1]}" >/dev/null
before=$(rss)
out=$(mktemp -d)
# date is real time; sleep would be scaled by the simulated host.
end=$(($(date +%s) + seconds))
for ((c = 0; c < clients; c++)); do
    (
        k=$((c % 2)) ok=0 bad=0
        while [ "$(date +%s)" -lt "$end" ]; do
            if wbemcli "${ops[$k]}" "${requests[$k]}" >/dev/null 2>&1; then
                ok=$((ok + 1))
            else
                bad=$((bad + 1))
            fi
        done
        echo "$ok $bad" >"$out/$c"
    ) &
done
wait
after=$(rss)
read -r ok bad < <(cat "$out"/* | awk '{ ok += $1; bad += $2 } END { print ok, bad }')
xcuhostcim stop
printf '%d clients, %d s: %.1f requests/s, %d errors; host CIM server RSS %s before, %s after\n' \
    "$clients" "$seconds" "$(echo "($ok + $bad) / $seconds" | bc -l)" "$bad" "$before" "$after"
