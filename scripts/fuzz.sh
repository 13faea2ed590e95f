#!/usr/bin/env bash
# Builds the fuzz preset (clang-14 + libFuzzer + ASan/UBSan) and runs fuzz targets, one after
# another, each for FUZZ_SECONDS (default 30, a smoke run; a real session gives each target at
# least 600). Names on the command line pick the targets; without any, every target listed in
# build/fuzz/fuzz-targets.txt runs. Each target is one process on one core: to fuzz several at
# once, start this script several times with different names.
#
# Corpus: the committed seeds beside each target (fuzz/<component>/corpus...) are read, never
# written; what a run discovers goes to build/fuzz/corpus/<target>/ and is reused by the next run.
# A crashing input is saved as build/fuzz/artifacts/<target>-crash-<hash>. To keep a finding,
# shrink it (`<program> -minimize_crash=1 -runs=10000 <artifact>`), fix the fault with a unit test,
# and commit the input into the target's corpus: the other presets build every target with
# fuzz/ReplayMain.cpp and replay its committed corpus as the test FuzzReplay.<target>.
#
# Each target is built and run on its own, so one that does not build or finds a fault does not
# stop the others; the exit status says whether all of them built and ran clean.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
cmake --preset fuzz >/dev/null || exit 1
mkdir -p "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for wanted in "$@"; do
  if ! cut -f1 "$build/fuzz-targets.txt" | grep -qx "$wanted"; then
    echo "no fuzz target named $wanted; the targets are:" >&2
    cut -f1 "$build/fuzz-targets.txt" >&2
    exit 2
  fi
done
failed=()
while IFS=$'\t' read -r name program seeds; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  echo "== $name (${seconds}s)"
  if ! cmake --build --preset fuzz -j "${FUZZ_JOBS:-3}" --target "$name"; then
    failed+=("$name (does not build)")
    continue
  fi
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if ! "$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
      "$corpus" "$seeds"; then
    failed+=("$name (found a fault)")
  fi
done < "$build/fuzz-targets.txt"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
