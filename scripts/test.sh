#!/usr/bin/env bash
# The whole test suite: builds and runs every test in release, then under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the tests labelled "tsan" under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in release asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done
