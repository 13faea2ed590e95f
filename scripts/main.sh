#!/usr/bin/env bash
# The main job: builds the release preset and runs the programs it produces.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
