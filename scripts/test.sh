#!/usr/bin/env bash
# The whole test suite: builds and runs every test in release, then under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the tests labelled "tsan" under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
run_preset() {
  local preset=$1; shift
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "$@"
  ctest --preset "$preset" -j "$(nproc)"
}
run_preset release
run_preset asan
run_preset tsan --target tsan-tests
