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
# simdjson's source, from Debian's source package of the installed libsimdjson-dev: the build
# compiles it into a static library (Debian ships simdjson only as a shared library), so that the
# hook links without shared libraries. Only singleheader/simdjson.cpp is kept, in
# /usr/local/src/simdjson-<version>/; its header is the one libsimdjson-dev installed.
simdjson_version=$(dpkg-query -W -f='${Version}' libsimdjson-dev)
simdjson_dir=/usr/local/src/simdjson-${simdjson_version%%-*}
if [ ! -f "$simdjson_dir/simdjson.cpp" ]; then
  apt_dir=$(mktemp -d)
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/source"
  chmod 755 "$apt_dir" && chmod 777 "$apt_dir/source"  # apt's download user reads and writes there
  # The machine's Debian sources, as source-package entries, in a list of their own.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$apt_dir/parts/debian-src.sources"
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$apt_dir/parts/debian-src.list"
  fi
  apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists")
  $SUDO apt-get "${apt_options[@]}" update -qq
  (cd "$apt_dir/source" && $SUDO apt-get "${apt_options[@]}" source -qq "simdjson=$simdjson_version" >/dev/null)
  $SUDO mkdir -p "$simdjson_dir"
  $SUDO cp "$apt_dir"/source/simdjson-*/singleheader/simdjson.cpp "$apt_dir"/source/simdjson-*/LICENSE "$simdjson_dir/"
  $SUDO rm -rf "$apt_dir"
fi
