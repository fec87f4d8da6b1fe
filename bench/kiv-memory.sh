#!/usr/bin/env bash
# The peak memory of kiv's recursive listings, which must not grow with the size of the tree:
# `kiv -lR` and `kiv -T` with Debian's default colours on the tree of 200,000 files in 400
# directories that bench/kiv-list.sh makes (20 × 20 of 500), then on ten copies of it (two
# million files, hard links made with `cp -al`, directories of the same size), each written
# to /dev/null and into a pipe. Prints every run's peak resident memory in KiB, and the load.
#
#   bench/kiv-memory.sh [DIR] [RUNS] [KIV]   fixtures in DIR (made once, kept), 5 runs by
#                                            default; KIV: a binary to measure instead of
#                                            the one built into build/
#
# Needs GNU time (/usr/bin/time), coreutils (dircolors) and awk.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_kiv_start "${1:-}" "${2:-5}"
[ -z "${3:-}" ] || kiv=$(realpath "$3")
if [ ! -d "$work/tree400" ]; then
  echo "kiv-memory: run bench/kiv-list.sh $work long first, to make the tree" >&2
  exit 1
fi
if [ ! -d "$work/tree10x" ]; then
  mkdir -p "$work/tree10x.part"
  for copy in $(seq 0 9); do
    cp -al "$work/tree400" "$work/tree10x.part/copy$copy"
  done
  mv "$work/tree10x.part" "$work/tree10x"
fi

export LC_ALL=C.UTF-8
LS_COLORS=$(debian_ls_colors)
export LS_COLORS
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg), $(nproc) CPUs"
for tree in tree400 tree10x; do
  for view in -lR -T; do
    for sink in null pipe; do
      peaks=()
      for _ in $(seq "$runs"); do
        if [ "$sink" = null ]; then
          peaks+=("$(peak_kib "$kiv" "$view" --colour=always "$work/$tree")")
        else
          /usr/bin/time -f %M -o "$work/.peak" bash -c '"$@" | cat >/dev/null' pipe \
            "$kiv" "$view" --colour=always "$work/$tree"
          peaks+=("$(cat "$work/.peak")")
        fi
      done
      printf '%-8s %-4s %-5s peak KiB: %s\n' "$tree" "$view" "$sink" "${peaks[*]}"
    done
  done
done
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
