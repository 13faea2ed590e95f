#!/usr/bin/env bash
# Preparation time and memory of a 4-bit model next to llama.cpp's on the same weights: generates
# a Qwen3-0.6B-shape 4-bit group-64 folder (PRESET, BITS to change), converts it to Q4_0 GGUF with
# peer-bench's hf2gguf.py, then runs LanguageModelPreparationBench (load and first token, in this
# process and as whole processes, next to llama.cpp's pb_logits) and TessivoRefineModelBench (the
# service engine's prepare; peak resident memory of a rewrite against weights + key-value cache +
# 10%, resident memory after unload, next to pb_logits' peak) on them.
#   bench/LanguageModel/compare-preparation.sh [BUILD_DIR]      (default build/release)
# Environment: PEER_BENCH (the peer-bench folder), PEER_BENCH_WAIT (seconds to wait for a quiet
# machine, default 600), RESULTS (folder that keeps the benchmark output).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
source "$here/peer-bench-folder.sh"
preset=${PRESET:-qwen3-0.6b}
bits=${BITS:-4}
gguf_type=$([ "$bits" = 8 ] && echo q8_0 || echo q4_0)
work=$(mktemp -d /tmp/compare-preparation.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=${RESULTS:-$work/results}
mkdir -p "$results"
"$build/tools/generate-model" "$work/model" --preset "$preset" --dtype bf16 --bits "$bits" --group-size 64 >/dev/null
/usr/bin/python3 "$peer/hf2gguf.py" "$work/model" "$work/model.gguf" --type "$gguf_type" >/dev/null

/usr/bin/python3 "$peer/cpu_quiet.py" 1.5 "${PEER_BENCH_WAIT:-600}" >&2 || echo "compare: CPU not idle, measuring anyway" >&2
LM_PREPARE_MODEL="$work/model" LM_PREPARE_GGUF="$work/model.gguf" "$build/bench/LanguageModel/LanguageModelPreparationBench" \
  --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/preparation.json" --benchmark_out_format=json
/usr/bin/python3 "$peer/cpu_quiet.py" 1.5 "${PEER_BENCH_WAIT:-600}" >&2 || echo "compare: CPU not idle, measuring anyway" >&2
LM_PREPARE_MODEL="$work/model" LM_PREPARE_GGUF="$work/model.gguf" "$build/bench/TessivoRefineXPC/TessivoRefineModelBench" \
  --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/service.json" --benchmark_out_format=json
