#!/usr/bin/env bash
# Times kiv's file handling: reading, stat'ing and sorting a directory of 100,000 files and a
# tree of 200,000. Builds the benchmark into build/ (after ./setup), makes the fixtures in a
# temporary directory (or in $1, kept for later runs) and prints one line per measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target kiv_fs_bench >/dev/null
if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
build/lister/kiv_fs_bench "$work"
