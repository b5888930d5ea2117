#!/usr/bin/env bash
# The demo: a simulated 2-node server on which the in-band network is built,
# the node mapping file written and shown. The set-up and the build report one
# line each (the build's output goes to a log, named when it fails); then the
# demo's own story runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh demo

build=build/demo
log=$build/build.log
mkdir -p "$build"
echo "Building the bundle and the simulated host in $build ..."
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DXCU_BUILD_BENCH=OFF && cmake --build "$build" -j "$(nproc)"; } >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "demo: the build failed; its whole output is in $top/$log" >&2
  exit 1
fi

exec "$build/bin/xcuhost" --scenario testbed/scenarios/two_node.json -- \
  "$top/testbed/demo/demo_steps.sh"
