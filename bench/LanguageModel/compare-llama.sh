#!/usr/bin/env bash
# Measures this runtime and llama.cpp on the same weights, back to back, for every model shape and
# weight kind asked for: generates the model folder, converts it to GGUF with peer-bench's
# hf2gguf.py (a quantized folder is dequantized and re-encoded, so both run the same weights,
# rounded again for llama.cpp), then per thread count (1 2 4 8) waits for a quiet machine and runs
# the read-bandwidth benchmark and LanguageModelBench on the folder, then peer-bench's bench.sh on
# the GGUF at the same thread count, so that both figures of a row are minutes apart. Prints one
# table per shape and kind: prefill 128 and 512, generation 128, tokens/s medians side by side, and
# for generation the memory-bandwidth limit (weight bytes read per token over the read bandwidth
# measured at that thread count) and the fraction of it reached; then the time to the first token
# of a typical rewrite (LanguageModelBench's FirstToken: its rendered prompt prefilled, then one
# step) next to llama.cpp's prefill of as many tokens plus one generation step (pb_bench).
# With BEFORE set, an earlier build is measured in the same row, right before this one, so a change
# is seen against the same llama.cpp figures and the same state of the machine.
#   bench/LanguageModel/compare-llama.sh [BUILD_DIR]      (default build/release)
# Environment:
#   PRESETS      generator presets (default "qwen3-0.6b llama-3.2-1b")
#   KINDS        weight kinds (default "bf16 q8 q4"): bf16 against BF16, 8-bit group 64 against
#                Q8_0, 4-bit group 64 against Q4_0
#   THREADS      thread counts (default "1 2 4 8")
#   REPETITIONS  repetitions of our benchmarks (default 3; the median is taken)
#   RESULTS      folder that keeps the raw results (default: a temporary folder, removed)
#   BEFORE       an earlier build folder to measure beside BUILD_DIR (its figures: before-N.json)
#   PEER_BENCH   the peer-bench folder (default ../shared/tools/peer-bench beside the source tree)
#   PEER_BENCH_WAIT and the other settings of bench.sh pass through to it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
source "$here/peer-bench-folder.sh"
read -r -a presets <<<"${PRESETS:-qwen3-0.6b llama-3.2-1b}"
read -r -a kinds <<<"${KINDS:-bf16 q8 q4}"
read -r -a threads <<<"${THREADS:-1 2 4 8}"
work=$(mktemp -d /tmp/compare-llama.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=${RESULTS:-$work/results}
mkdir -p "$results"

source "$here/weight-kinds.sh"

# Waits, as bench.sh does, until other processes use less than 1.5 cores (0.5 when every core is asked for).
wait_for_quiet() {
  local limit=1.5
  [ "$1" -ge "$(nproc)" ] && limit=0.5
  /usr/bin/python3 "$peer/cpu_quiet.py" "$limit" "${PEER_BENCH_WAIT:-600}" >&2 || echo "compare: CPU not idle, measuring anyway" >&2
}

# LanguageModelBench of build $1 at $2 threads on the generated folder, its figures into $3.
run_ours() {
  LM_BENCH_MODEL="$work/model" "$1/bench/LanguageModel/LanguageModelBench" --benchmark_filter="threads:$2/" \
    --benchmark_repetitions="${REPETITIONS:-3}" --benchmark_report_aggregates_only=true \
    --benchmark_out="$3" --benchmark_out_format=json >&2
}

for preset in "${presets[@]}"; do
  for kind in "${kinds[@]}"; do
    name="$preset-$kind"
    out="$results/$name"
    mkdir -p "$out"
    rm -rf "$work/model" "$work/model.gguf"
    echo "== $name: generating and converting" >&2
    # shellcheck disable=SC2046
    "$build/tools/generate-model" "$work/model" --preset "$preset" $(kind_options "$kind") >"$out/generated.json"
    /usr/bin/python3 "$peer/hf2gguf.py" "$work/model" "$work/model.gguf" --type "$(kind_gguf_type "$kind")" >"$out/gguf.json"
    /usr/bin/python3 "$here/weight-bytes.py" "$work/model" >"$out/weight-bytes.json"
    for t in "${threads[@]}"; do
      wait_for_quiet "$t"
      echo "== $name: this runtime, $t threads" >&2
      "$build/bench/Compute/ComputeBench" --benchmark_filter="Read/threads:$t/" \
        --benchmark_repetitions="${REPETITIONS:-3}" --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/bandwidth-$t.json" --benchmark_out_format=json >&2
      if [ -n "${BEFORE:-}" ]; then
        echo "== $name: the build before, $t threads" >&2
        run_ours "$BEFORE" "$t" "$out/before-$t.json"
      fi
      run_ours "$build" "$t" "$out/ours-$t.json"
      echo "== $name: llama.cpp, $t threads" >&2
      "$peer/bench.sh" "$work/model.gguf" "$t" | tee -a "$out/peer.txt" >&2
      # Time to the first token of the same rendered rewrite prompt: its prefill plus one step.
      prompt_tokens=$(/usr/bin/python3 -c 'import json, sys
print(next(int(b["prompt_tokens"]) for b in json.load(open(sys.argv[1]))["benchmarks"] if "prompt_tokens" in b))' "$out/ours-$t.json")
      (source "$peer/env.sh" && "$H/bin/pb_bench" "$LIB" "$work/model.gguf" "$t" "$prompt_tokens" 1 "${PEER_BENCH_REPS:-5}" \
        "${PEER_BENCH_FA:-auto}" "${PEER_BENCH_KV:-f16}" 2>/dev/null) | tee -a "$out/peer-first-token.txt" >&2
    done
    /usr/bin/python3 "$here/compare-table.py" "$out" "$preset" "$kind" | tee "$out/table.md"
  done
done
