#!/usr/bin/env bash
# The main job: builds the release preset and runs the programs it produces.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release

# The refine service through its command-line host: a sample transcript rewritten with the model
# folder named in REFINE_MODEL; else with the small trained folder rewrite-tiny when the shared
# fixtures are beside the project (it really rewrites: the answer is known); else with a small
# folder made by the project's own generator (random weights, so the text it writes is noise).
# The host starts the service itself.
bin=build/release/bin
trained=../shared/fixtures/models/rewrite-tiny
if [ -n "${REFINE_MODEL:-}" ]; then
  model=$REFINE_MODEL
  echo "== tessivo-refine enhance with the model folder in REFINE_MODEL ($model)"
elif [ -d "$trained" ]; then
  model=$trained
  echo "== tessivo-refine enhance with the trained folder rewrite-tiny ($model)"
else
  model=build/release/sample-model
  rm -rf "$model"
  # A seed whose random weights write something rather than an immediate end token.
  build/release/tools/generate-model "$model" --seed 5 >/dev/null
  echo "== tessivo-refine enhance with a generated folder of random weights, so the text is noise ($model)"
fi
"$bin/tessivo-refine" enhance --model "$model" --system-prompt "Rewrite the dictated text with punctuation." \
  --transcript "so um i think we should meet on tuesday at three" || echo "(the service answered with an error)"
echo
