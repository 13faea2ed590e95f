#!/usr/bin/env bash
# Builds the fuzz preset (clang + libFuzzer + ASan/UBSan) and runs every fuzz target for a bounded
# time: FUZZ_SECONDS each (default 30). New inputs are kept in build/fuzz/corpus/<target>/; a
# crashing input is saved in build/fuzz/artifacts/. Each target is built and run on its own, so
# one that does not build or finds a fault does not stop the others; the exit status says
# whether all of them built and ran clean.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
cmake --preset fuzz >/dev/null || exit 1
mkdir -p "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
while IFS=$'\t' read -r name program seeds; do
  [ -n "$name" ] || continue
  echo "== $name (${seconds}s)"
  if ! cmake --build --preset fuzz -j "${FUZZ_JOBS:-3}" --target "$name"; then
    failed+=("$name (does not build)")
    continue
  fi
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if ! "$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
      "$corpus" ${seeds:+"$seeds"}; then
    failed+=("$name (found a fault)")
  fi
done < "$build/fuzz-targets.txt"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
