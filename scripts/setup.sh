#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the fuzzers and the benchmarks need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libsimdjson-dev libicu-dev libabsl-dev \
  clang-14 libclang-rt-14-dev \
  python3 python3-jinja2 python3-numpy \
  systemd \
  >/dev/null
# Node.js and npm, with which the Claude Code client tests install the Claude Code CLI. A machine
# whose Node.js comes from elsewhere, with an npm of its own, keeps that one.
if ! command -v npm >/dev/null; then
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
