#!/usr/bin/env bash
# Measures this runtime and llama.cpp on the same weights, back to back: generates a
# Qwen3-0.6B-shape bf16 model folder, converts it to GGUF with peer-bench's hf2gguf.py, runs
# LanguageModelBench on the folder and peer-bench's bench.sh on the GGUF (prefill 128 and 512,
# generation 128, at 1 2 4 8 threads), and prints both figures side by side.
#   bench/LanguageModel/compare-llama.sh [BUILD_DIR]      (default build/release)
# Environment: PEER_BENCH (the peer-bench folder; default ../shared/tools/peer-bench beside the
# source tree), PRESET (generator preset, default qwen3-0.6b), KEEP=1 keeps the work folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
peer=${PEER_BENCH:-}
for candidate in "$root/../shared/tools/peer-bench" "$root/../../shared/tools/peer-bench"; do
  [ -n "$peer" ] || { [ -d "$candidate" ] && peer=$candidate; } || true
done
[ -n "$peer" ] && [ -x "$peer/bench.sh" ] || { echo "peer-bench not found; set PEER_BENCH" >&2; exit 1; }
preset=${PRESET:-qwen3-0.6b}
work=$(mktemp -d /tmp/compare-llama.XXXXXX)
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

"$peer/setup.sh" >/dev/null
"$build/tools/generate-model" "$work/model" --preset "$preset" --dtype bf16 >/dev/null
/usr/bin/python3 "$peer/hf2gguf.py" "$work/model" "$work/model.gguf" --type bf16 >/dev/null

echo "== this runtime" >&2
LM_BENCH_MODEL="$work/model" "$build/bench/LanguageModel/LanguageModelBench" \
  --benchmark_repetitions="${REPETITIONS:-3}" --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/ours.json" --benchmark_out_format=json >&2
echo "== llama.cpp" >&2
"$peer/bench.sh" "$work/model.gguf" 1 2 4 8 | tee "$work/peer.txt" >&2

/usr/bin/python3 - "$work/ours.json" "$work/peer.txt" "$preset" <<'PY'
import json, re, sys
ours, peer = {}, {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    m = re.match(r"(Prefill|Generate)/tokens:(\d+)/threads:(\d+)", b["name"])
    test = ("pp" if m[1] == "Prefill" else "tg") + m[2]
    ours[(test, int(m[3]))] = b["tokens_per_second"]
for line in open(sys.argv[2]):
    if line.startswith("{"):
        r = json.loads(line)
        peer[(r["test"], r["threads"])] = r["median"]
print(f"\n{sys.argv[3]} bf16, tokens/s (medians), this runtime vs llama.cpp on the same weights\n")
print("| test | threads | this runtime | llama.cpp | ratio |")
print("|---|---|---|---|---|")
for test in ("pp128", "pp512", "tg128"):
    for threads in (1, 2, 4, 8):
        a, b = ours.get((test, threads)), peer.get((test, threads))
        ratio = f"{a / b:.2f}" if a and b else "-"
        fa = f"{a:.1f}" if a else "-"
        fb = f"{b:.1f}" if b else "-"
        print(f"| {test} | {threads} | {fa} | {fb} | {ratio} |")
PY
