#!/usr/bin/env bash
# Interoperability: Debian's tshark decodes the SLP traffic of the user agent
# (slpprobe) and of the XCUs' service agents as SLPv2, with no malformed
# packet. Runs inside the simulated host of slp_probe.json: a first-generation
# XCU behind vusb0 and a second-generation one behind vusb1.
set -euo pipefail

# This script and the capture run at real time; only the product under test
# gets the simulated host's preloads (time scaling among them).
if [ -n "${LD_PRELOAD:-}" ]; then
    export XCU_TEST_PRELOAD=$LD_PRELOAD
    exec env -u LD_PRELOAD "$0" "$@"
fi
probe() { LD_PRELOAD=${XCU_TEST_PRELOAD:-} slpprobe "$@" >/dev/null; }

work=$(mktemp -d)
pcap=$work/slp.pcapng
dumpcap -i vusb0 -f 'udp port 427' -i vusb1 -f 'udp port 427' -w "$pcap" 2>"$work/dumpcap.err" &
dumpcap_pid=$!
stop_capture() {
    kill -INT "$dumpcap_pid" 2>/dev/null || true
    for _ in $(seq 300); do
        kill -0 "$dumpcap_pid" 2>/dev/null || return 0
        sleep 0.05
    done
    kill -KILL "$dumpcap_pid" 2>/dev/null || true
}
trap stop_capture EXIT
for _ in $(seq 300); do
    grep -q 'Capturing on' "$work/dumpcap.err" 2>/dev/null && break
    sleep 0.05
done
grep -q 'Capturing on' "$work/dumpcap.err" || { cat "$work/dumpcap.err"; exit 1; }
# dumpcap announces itself a moment before its filter takes packets.
sleep 1

# The user agent: both generations' full discovery, and SA discovery.
probe -test 169.254.95.120
probe -test 169.254.96.120
probe -s 169.254.95.120 service:service-agent
# Unicast requests, which the service agent answers with errors and empty replies:
# a SrvRqst in scope OTHER, an AttrRqst for an unknown URL, a SrvTypeRqst for all authorities.
printf '\x02\x01\x00\x00\x20\x00\x00\x00\x00\x00\x00\x07\x00\x02en\x00\x00\x00\x01x\x00\x05OTHER\x00\x00\x00\x00' \
    >/dev/udp/169.254.95.118/427
printf '\x02\x06\x00\x00\x34\x00\x00\x00\x00\x00\x00\x08\x00\x02en\x00\x00\x00\x13service:x://1.2.3.4\x00\x07DEFAULT\x00\x00\x00\x00' \
    >/dev/udp/169.254.95.118/427
printf '\x02\x09\x00\x00\x1d\x00\x00\x00\x00\x00\x00\x09\x00\x02en\x00\x00\xff\xff\x00\x07DEFAULT' \
    >/dev/udp/169.254.95.118/427
sleep 1
stop_capture
trap - EXIT

decoded=$work/decoded.txt
tshark -r "$pcap" -V -d udp.port==427,srvloc >"$decoded" 2>"$work/tshark.err"
frames=$(grep -c '^Frame [0-9]' "$decoded" || true)
slp=$(grep -c '^Service Location Protocol' "$decoded" || true)
v2=$(grep -c '^    Version: 2$' "$decoded" || true)
fail=0
echo "frames $frames, SLP messages $slp, version 2: $v2"
[ "$frames" -ge 19 ] || { echo "too few frames"; fail=1; }
[ "$frames" -eq "$slp" ] && [ "$slp" -eq "$v2" ] || { echo "not every frame is SLPv2"; fail=1; }
# An error code in a reply is reported as an Expert Info of its own (Error/Response).
if grep -n -i -E 'malformed|Expert Info \((Error|Warning)/(Malformed|Protocol)' "$decoded"; then
    echo "tshark reports malformed packets"
    fail=1
fi
for want in 'Function: Service Request (1)' 'Function: Service Reply (2)' 'Function: Attribute Request (6)' \
    'Function: Attribute Reply (7)' 'Function: Service Type Request (9)' 'Function: Service Type Reply (10)' \
    'Function: SA Advertisement (11)' 'Error Code: Scope list not supported (4)' \
    'Service URL: service:management-hardware.ZAV:xcu://169.254.95.118' \
    'Service URL: service:management-hardware.ZAV:xcu2://169.254.96.118' \
    'Previous Response List: 169.254.95.118' \
    'Attribute List: (cimxml-port-https=5989),(cimxml-port-http=5988)' \
    'Attribute List: (cimxml-https=https:5989:/cimom),(cimxml-http=http:5988:/cimom)' \
    'Service Type List: service:management-hardware.ZAV:xcu'; do
    grep -q -F "$want" "$decoded" || { echo "missing: $want"; fail=1; }
done
if [ "$fail" -ne 0 ]; then
    grep -v '^\s*$' "$decoded" | grep -A30 '^Service Location Protocol' | head -400 || true
fi
rm -rf "$work"
exit "$fail"
