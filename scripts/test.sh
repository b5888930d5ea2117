#!/usr/bin/env bash
# The whole test suite: set-up; the tests that run code on many threads under
# ThreadSanitizer; then the AddressSanitizer + UndefinedBehaviorSanitizer build
# and every test through CTest. Arguments go to that last CTest run.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh test || exit 1
jobs=$(nproc)
failed=0

tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXCU_SANITIZE=thread \
  -DXCU_WERROR=ON -DXCU_BUILD_BENCH=OFF >/dev/null || exit 1
read -r -a thread_targets < "$tsan/thread_test_targets.txt"
if [ ${#thread_targets[@]} -gt 0 ]; then
  echo "== ThreadSanitizer: ${thread_targets[*]}"
  cmake --build "$tsan" -j "$jobs" --target "${thread_targets[@]}" || exit 1
  ctest --test-dir "$tsan" -L threads --output-on-failure -j "$jobs" || failed=1
fi

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DXCU_SANITIZE=address,undefined -DXCU_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" || exit 1
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || failed=1
exit $failed
