#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   - everything under AddressSanitizer + UndefinedBehaviorSanitizer,
#   - the device library and the rack emulator under ThreadSanitizer,
#   - the fuzzers (rack frames, JSON replies, the rack emulator's requests,
#     serial frames) for a bounded time each (clang, libFuzzer).
# The tests run inside a private network namespace where the machine allows.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD_ROOT:-$top/build}
jobs=${KV_JOBS:-$(nproc)}

"$top/scripts/install-deps.sh"

"$top/scripts/build.sh" "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=address
"$top/scripts/build.sh" "$out/tsan" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=thread -DKV_GUI=OFF
CC=clang CXX=clang++ "$top/scripts/build.sh" "$out/fuzz" -DCMAKE_BUILD_TYPE=Debug \
  -DKV_SANITIZE=address -DKV_FUZZ=ON -DKV_GUI=OFF -DKV_TESTS=OFF

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$top/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run_all() {
  local rc=0
  for dir in "$out/asan" "$out/tsan" "$out/fuzz"; do
    echo "== ctest in ${dir#$top/}"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" || rc=1
  done
  return $rc
}

if [ "${KV_NO_NETNS:-}" != 1 ] && unshare -n true 2>/dev/null; then
  echo "== running inside a private network namespace"
  export -f run_all
  export out jobs top
  unshare -n bash -c 'ip link set lo up && run_all'
else
  echo "== no private network namespace here; running on the host's loopback"
  run_all
fi
