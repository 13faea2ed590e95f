#!/usr/bin/env bash
# Load time of every fixture tokenizer next to the reference library's in the same run: per
# tokenizer, TokenizersBench's Load benchmark (least of its repetitions) and then the reference,
# the Hugging Face tokenizers library through its Node.js binding (npm package tokenizers, installed
# on first use into $TOKENIZERS_REFERENCE_HOME, default ~/.cache/tokenizers-reference), loading the
# same file as often in one process. Prints a table with our time over the reference's (goal: at
# most 0.2) and the reference figures documented with the fixtures.
#   bench/Tokenizers/compare-reference.sh [BUILD_DIR]      (default build/release)
# Environment:
#   TOKENIZERS   tokenizer names (default: every folder of the fixtures' tokenizers)
#   REPETITIONS  loads per tokenizer by the reference (default 5; ours: the benchmark's repetitions)
#   BEFORE       an earlier build folder, measured right before BUILD_DIR in each row
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
fixtures=$root/../shared/fixtures/tokenizers
[ -d "$fixtures" ] || fixtures=$root/../../shared/fixtures/tokenizers
repetitions=${REPETITIONS:-5}
reference_home=${TOKENIZERS_REFERENCE_HOME:-$HOME/.cache/tokenizers-reference}
reference_version=0.23.2
if [ ! -f "$reference_home/node_modules/tokenizers/package.json" ] ||
   ! grep -q "\"version\": \"$reference_version\"" "$reference_home/node_modules/tokenizers/package.json"; then
  mkdir -p "$reference_home"
  npm install --silent --no-audit --no-fund --prefix "$reference_home" "tokenizers@$reference_version" >&2
fi
if [ -n "${TOKENIZERS:-}" ]; then read -r -a names <<<"$TOKENIZERS"
else names=($(cd "$fixtures" && for d in */tokenizer.json; do echo "${d%/tokenizer.json}"; done)); fi

# The least load time of build $1 for tokenizer $2 over the benchmark's repetitions, in milliseconds.
ours() {
  "$1/bench/Tokenizers/TokenizersBench" --benchmark_filter="^Load/$2/" --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; print(next(b["real_time"] for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "min"))' 
}

printf '%-12s %10s %10s %12s %9s %14s\n' tokenizer "${BEFORE:+before_ms}" ours_ms reference_ms ours/ref documented_ms
for name in "${names[@]}"; do
  file=$fixtures/$name/tokenizer.json
  before=${BEFORE:+$(ours "$BEFORE" "$name")}
  mine=$(ours "$build" "$name")
  reference=$(NODE_PATH="$reference_home/node_modules" node "$here/reference-load.js" "$repetitions" "$file" |
    python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["min_ms"])')
  documented=$(grep -o "Loading tokenizer.json:.*" "$fixtures/README.md" | grep -oE "(^| )$name [0-9]+ ms" | grep -oE "[0-9]+ ms" | cut -d' ' -f1 || true)
  python3 -c 'import sys; n,b,o,r,d=sys.argv[1:]; f=lambda x: "%.1f"%float(x) if x else ""; print("%-12s %10s %10s %12s %9.3f %14s"%(n,f(b),f(o),f(r),float(o)/float(r),d))' \
    "$name" "$before" "$mine" "$reference" "$documented"
done
