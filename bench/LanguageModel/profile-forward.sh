#!/usr/bin/env bash
# The per-token profile of the forward pass (LanguageModelBench with LM_BENCH_PROFILE=1): for each
# weight kind of one model shape, generates the folder, runs generation (tg128) and prefill
# (pp512) at each thread count, and prints per kernel the microseconds per token, of which the
# threads waited at the end of parallel sections, and the projections' read speed.
#   bench/LanguageModel/profile-forward.sh [BUILD_DIR]      (default build/release)
# Environment: PRESET (default qwen3-0.6b), KINDS (default "q4 q8 bf16"), THREADS (default
# "1 2 4 8"), FILTER (benchmarks, default "Generate|Prefill/tokens:512"), RESULTS (folder that keeps
# the JSON output), PEER_BENCH_WAIT (seconds to wait for a quiet machine, default 600).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
source "$here/peer-bench-folder.sh"
source "$here/weight-kinds.sh"
preset=${PRESET:-qwen3-0.6b}
read -r -a kinds <<<"${KINDS:-q4 q8 bf16}"
read -r -a threads <<<"${THREADS:-1 2 4 8}"
work=$(mktemp -d /tmp/profile-forward.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=${RESULTS:-$work/results}
mkdir -p "$results"
for kind in "${kinds[@]}"; do
  options=$(kind_options "$kind")
  rm -rf "$work/model"
  # shellcheck disable=SC2086
  "$build/tools/generate-model" "$work/model" --preset "$preset" $options >/dev/null
  for t in "${threads[@]}"; do
    limit=1.5
    [ "$t" -ge "$(nproc)" ] && limit=0.5
    /usr/bin/python3 "$peer/cpu_quiet.py" "$limit" "${PEER_BENCH_WAIT:-600}" >&2 || echo "profile: CPU not idle, measuring anyway" >&2
    LM_BENCH_PROFILE=1 LM_BENCH_MODEL="$work/model" "$build/bench/LanguageModel/LanguageModelBench" \
      --benchmark_filter="(${FILTER:-Generate|Prefill/tokens:512})/.*threads:$t/" \
      --benchmark_out="$results/$preset-$kind-$t.json" --benchmark_out_format=json >&2
  done
  /usr/bin/python3 "$here/profile-table.py" "$preset $kind" "$results/$preset-$kind-"*.json
done
