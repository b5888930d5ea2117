#!/usr/bin/env bash
# InstallFromURI's answer time through the host CIM server: RUNS calls
# (default 20), each followed to the end of its run before the next, against
# ResetCimmon on the same server; median, min and max of each. A first call,
# timed apart with wbemcli, loads the provider and the job library. Run inside
# the simulated host (figures from a Release build, as bench/platform/README.md
# says; the Debug build with sanitizers gives an upper bound):
#   <build>/bin/xcuhost --scenario bench/provider/bench_host.json -- bench/provider/install_latency.sh [RUNS]
set -euo pipefail
export TOVA_BENCH_RUNS=${1:-20}
packages=$XCU_SOURCE_DIR/testbed/packages
"$packages/host_up.sh"
t0=$(date +%s%N)
wbemcli cm 'http://root:passthru@127.0.0.1:5988/tova/cimv2:QELMA_VMpkgInstallationService' \
    'InstallFromURI.URI="file:///var/tmp/pkgs/uefi.xml"' >/dev/null
t1=$(date +%s%N)
"$packages/follow_job.sh" 1 >/dev/null
echo "first call, with wbemcli: $(((t1 - t0) / 1000000)) ms"
provider_install_latency_bench
xcuhostcim stop
