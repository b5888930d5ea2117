#!/usr/bin/env bash
# cimprobe_vs_wbemcli.sh BUILD_DIR [RUNS [COUNT]]: the whole client process,
# cimprobe against Debian's `wbemcli ei`, enumerating COUNT (10000) Test_Bulk
# instances of 10 properties from one xcucimom of BUILD_DIR, RUNS (7) times
# each, alternating. Prints median, min and max of the wall time and of the
# peak memory of each, and cimprobe's figures as ratios of wbemcli's.
# BUILD_DIR should be a Release build (see README.md beside this script).
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-7}
count=${3:-10000}
top=$(cd "$(dirname "$0")/../.." && pwd)
for tool in "$build/bin/xcucimom" "$build/bin/cimprobe" wbemcli /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/cimprobe_bench_XXXXXX)
server=
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=bench
password=bench-pw
cat >"$dir/cimom.conf" <<EOF
http = 127.0.0.1:$port
user = $user $(printf '%s' "$password" | "$build/bin/xcucimom" --hash-password)
repository = $top/testbed/providers/mof
registrations = $top/testbed/providers/regs
provider_dir = $build/lib
log_file = $dir/cimom.log
EOF
XCU_TEST_BULK_COUNT=$count "$build/bin/xcucimom" --config "$dir/cimom.conf" &
server=$!
for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
    sleep 0.1
done

# One run: "seconds kilobytes" of the whole process, its output thrown away.
measure() {
    /usr/bin/time -f '%e %M' -o "$dir/time" "$@" >"$dir/out" 2>&1
    cat "$dir/time"
}
probe=("$build/bin/cimprobe" 127.0.0.1 "$port" root/test Test_Bulk http "$user" "$password")
wbem=(wbemcli ei "http://$user:$password@127.0.0.1:$port/root/test:Test_Bulk")
# Both once before measuring, so that neither pays for a cold server or cache.
measure "${probe[@]}" >/dev/null
grep -q "Property num" "$dir/out" || { echo "cimprobe listed nothing" >&2; exit 1; }
measure "${wbem[@]}" >/dev/null
for _ in $(seq "$runs"); do
    measure "${probe[@]}" >>"$dir/cimprobe"
    measure "${wbem[@]}" >>"$dir/wbemcli"
done

python3 - "$dir/cimprobe" "$dir/wbemcli" "$count" "$runs" <<'EOF'
import statistics, sys

def load(path):
    rows = [line.split() for line in open(path) if line.strip()]
    return [float(r[0]) for r in rows], [float(r[1]) / 1024 for r in rows]

(pt, pm), (wt, wm) = load(sys.argv[1]), load(sys.argv[2])
print(f"EnumerateInstances of {sys.argv[3]} instances, {sys.argv[4]} runs each")
print(f"{'':10} {'wall median':>12} {'min':>8} {'max':>8} {'peak MiB median':>16} {'min':>8} {'max':>8}")
for name, t, m in (("cimprobe", pt, pm), ("wbemcli", wt, wm)):
    print(f"{name:10} {statistics.median(t):11.3f}s {min(t):7.3f}s {max(t):7.3f}s "
          f"{statistics.median(m):16.1f} {min(m):8.1f} {max(m):8.1f}")
print(f"ratio cimprobe/wbemcli: wall {statistics.median(pt) / statistics.median(wt):.3f} "
      f"(min {min(pt) / min(wt):.3f}, max {max(pt) / max(wt):.3f}), "
      f"peak memory {statistics.median(pm) / statistics.median(wm):.3f}")
EOF
