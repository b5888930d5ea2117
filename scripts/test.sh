#!/usr/bin/env bash
# The whole test suite: set-up; the tests that run code on many threads under
# ThreadSanitizer; then the AddressSanitizer + UndefinedBehaviorSanitizer build
# and every test through CTest. Arguments (-R X, -L X ...) go to both CTest
# runs and so narrow both.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh test || exit 1
jobs=$(nproc)
failed=0
narrowed=${*:+, narrowed by: $*}

tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXCU_SANITIZE=thread \
  -DXCU_WERROR=ON -DXCU_BUILD_BENCH=OFF >/dev/null || exit 1
# Each test labelled threads is the target of its name: only the selected ones are built.
read -r -a all_thread_targets < "$tsan/thread_test_targets.txt"
mapfile -t selected < <(ctest --test-dir "$tsan" -N -L threads "$@" | sed -n 's/^ *Test *#[0-9]*: //p')
thread_targets=()
for t in "${all_thread_targets[@]}"; do
  printf '%s\n' "${selected[@]}" | grep -qxF -- "$t" && thread_targets+=("$t")
done
if [ ${#thread_targets[@]} -eq 0 ]; then
  echo "== ThreadSanitizer: no test labelled threads$narrowed; skipped"
else
  echo "== ThreadSanitizer: the tests labelled threads$narrowed: ${thread_targets[*]}"
  cmake --build "$tsan" -j "$jobs" --target "${thread_targets[@]}" || exit 1
  ctest --test-dir "$tsan" -L threads --output-on-failure -j "$jobs" "$@" || failed=1
fi

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DXCU_SANITIZE=address,undefined -DXCU_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" || exit 1
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: ${*:+the tests narrowed by: }${*:-all tests}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || failed=1
exit $failed
