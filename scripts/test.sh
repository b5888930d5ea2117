#!/usr/bin/env bash
# The whole test suite: set-up, the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer), then every test through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DXCU_SANITIZE=address,undefined -DXCU_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
