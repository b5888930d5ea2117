#!/usr/bin/env bash
# The demo: a simulated 2-node server on which the in-band network is built,
# the node mapping file written and shown.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh demo

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DXCU_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

exec "$build/bin/xcuhost" --scenario testbed/scenarios/two_node.json -- \
  "$top/testbed/demo/demo_steps.sh"
