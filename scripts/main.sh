#!/usr/bin/env bash
# The main job: builds the release preset and runs the programs it produces.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release

# The refine service through its command-line host: a sample transcript rewritten with a small
# model folder made by the project's own generator (random weights, so the text it writes is
# noise), or with the model folder named in REFINE_MODEL. The host starts the service itself.
bin=build/release/bin
model=${REFINE_MODEL:-build/release/sample-model}
if [ -z "${REFINE_MODEL:-}" ]; then
  rm -rf "$model"
  # A seed whose random weights write something rather than an immediate end token.
  build/release/tools/generate-model "$model" --seed 5 >/dev/null
fi
echo "== tessivo-refine enhance ($model)"
"$bin/tessivo-refine" enhance --model "$model" --system-prompt "Rewrite the dictated text with punctuation." \
  --transcript "so um i think we should meet on tuesday at three" || echo "(the service answered with an error)"
echo
