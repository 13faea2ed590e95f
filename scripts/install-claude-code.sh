#!/usr/bin/env bash
# Installs the Claude Code CLI (npm package @anthropic-ai/claude-code, at a fixed version) into the
# folder given as the only argument, for the tests that use the real Claude Code as a client.
# Quick when the folder already holds a working copy. Never fails: where npm or the registry
# cannot be had it says why and leaves the folder absent, and those tests skip.
#   scripts/install-claude-code.sh <folder>
set -uo pipefail
folder=${1:?usage: install-claude-code.sh <folder>}
version=2.1.348
claude="$folder/node_modules/.bin/claude"

if [ -x "$claude" ] && timeout 60 "$claude" --version >/dev/null 2>&1; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install-claude-code: npm is not installed; the Claude Code client tests will skip"
  exit 0
fi
# Installed beside the folder and moved into place whole, so that runs at the same time never see
# half a copy.
mkdir -p "$(dirname "$folder")"
staging=$(mktemp -d "$folder.staging-XXXXXX")
trap 'rm -rf "$staging"' EXIT
if ! timeout 300 npm install --prefix "$staging" --no-audit --no-fund --no-save --fetch-timeout=60000 \
      --fetch-retries=1 "@anthropic-ai/claude-code@$version" >"$staging.log" 2>&1; then
  echo "install-claude-code: npm could not install @anthropic-ai/claude-code@$version; the Claude Code" \
       "client tests will skip. npm said:"
  tail -n 20 "$staging.log"
  rm -f "$staging.log"
  exit 0
fi
rm -f "$staging.log"
if ! timeout 60 "$staging/node_modules/.bin/claude" --version >/dev/null 2>&1; then
  echo "install-claude-code: the installed claude does not run; the Claude Code client tests will skip"
  exit 0
fi
# Another run may have put a working copy in place meanwhile; that one stays.
if ! { [ -x "$claude" ] && timeout 60 "$claude" --version >/dev/null 2>&1; }; then
  rm -rf "$folder"
  mv -T "$staging" "$folder" 2>/dev/null || true
fi
