#!/usr/bin/env bash
# End to end: `wbemcli ei` of the 1,000 ZAV_SoftwareIdentity instances of node 1's
# XCU through the host CIM server (zav/xcu1/cimv2, pass-through provider)
# against `wbemcli ei` straight at the XCU, RUNS times each (default 10),
# alternating; prints both mean times and their ratio. Run inside the
# simulated host:
#   <build>/bin/xcuhost --scenario bench/proxy/bench_xcus.json -- bench/proxy/end_to_end.sh
set -euo pipefail
runs=${RUNS:-10}
scenario=$(dirname "$0")/bench_xcus.json
XCUNTService -dhcp >/dev/null
XCUNTService -update >/dev/null
xcuhostcim start 2
read -r user password < <(xcucim --print-account --scenario "$scenario" --node 1)
host_url="http://root:passthru@127.0.0.1:5988/zav/xcu1/cimv2:ZAV_SoftwareIdentity"
xcu_url="http://$user:$password@169.254.96.118:5988/root/cimv2:ZAV_SoftwareIdentity"

now() { date +%s.%N; }
total_host=0
total_xcu=0
for ((i = 0; i < runs; i++)); do
    t0=$(now)
    n_host=$(wbemcli ei "$host_url" | wc -l)
    t1=$(now)
    n_xcu=$(wbemcli ei "$xcu_url" | wc -l)
    t2=$(now)
    if [ "$n_host" -ne 1000 ] || [ "$n_xcu" -ne 1000 ]; then
        echo "end_to_end: got $n_host instances through the host, $n_xcu from the XCU" >&2
        exit 1
    fi
    total_host=$(echo "$total_host + $t1 - $t0" | bc -l)
    total_xcu=$(echo "$total_xcu + $t2 - $t1" | bc -l)
done
xcuhostcim stop
printf 'through the host: %.1f ms, straight at the XCU: %.1f ms, ratio %.3f (%d runs)\n' \
    "$(echo "1000 * $total_host / $runs" | bc -l)" "$(echo "1000 * $total_xcu / $runs" | bc -l)" \
    "$(echo "$total_host / $total_xcu" | bc -l)" "$runs"
