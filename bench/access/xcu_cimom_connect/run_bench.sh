#!/usr/bin/env bash
# run_bench.sh BUILD_DIR [BENCHMARK OPTIONS...]: runs every case of
# access_cimom_connect_bench in a simulated host of its own, so that no case
# finds the port file another one wrote.
set -euo pipefail
build=$1
shift
top=$(cd "$(dirname "$0")/../../.." && pwd)
bench=$build/bin/access_cimom_connect_bench
scenario=$top/testbed/scenarios/xcucim_ports.json
mapfile -t cases < <("$bench" --benchmark_list_tests)
first=1
for c in "${cases[@]}"; do
    # The context (machine, library build) once, above the first case.
    if ((first)); then
        "$build/bin/xcuhost" --scenario "$scenario" -- "$bench" --benchmark_filter="^$c\$" "$@"
        first=0
    else
        "$build/bin/xcuhost" --scenario "$scenario" -- "$bench" --benchmark_filter="^$c\$" "$@" 2>/dev/null |
            awk 'rows; /^-+$/ && ++rules == 2 { rows = 1 }'
    fi
done
