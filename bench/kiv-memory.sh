#!/usr/bin/env bash
# The peak memory of kiv's recursive listings, which must not grow with the size of the tree:
# `kiv -lR` and `kiv -T` with Debian's default colours on the tree of 200,000 files in 400
# directories that bench/kiv-list.sh makes (20 × 20 of 500), then on ten copies of it (two
# million files, hard links made with `cp -al`, directories of the same size), each written
# to /dev/null and into a pipe. Then directories of middle size, many of which would be made at
# once: 40 of 4,000 empty files and 4 of 40,000, beside `kiv -l` of one of each, the need
# of the largest alone. Prints every run's peak resident memory in KiB, and the load.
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
# DIR COUNT FILES: COUNT directories of FILES empty files each.
make_many() {
  [ -d "$work/$1" ] && return
  mkdir -p "$work/$1.part"
  for d in $(seq -w 1 "$2"); do
    mkdir "$work/$1.part/dir$d"
    (cd "$work/$1.part/dir$d" && seq -f 'file-%06g.txt' "$3" | xargs touch)
  done
  mv "$work/$1.part" "$work/$1"
}
make_many mid40x4000 40 4000
make_many mid4x40000 4 40000

export LC_ALL=C.UTF-8
LS_COLORS=$(debian_ls_colors)
export LS_COLORS
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg), $(nproc) CPUs"
peaks_of() {  # sink, kiv's arguments...
  local sink=$1
  shift
  peaks=()
  for _ in $(seq "$runs"); do
    if [ "$sink" = null ]; then
      peaks+=("$(peak_kib "$kiv" "$@")")
    else
      /usr/bin/time -f %M -o "$work/.peak" bash -c '"$@" | cat >/dev/null' pipe "$kiv" "$@"
      peaks+=("$(cat "$work/.peak")")
    fi
  done
}
for tree in tree400 tree10x mid40x4000 mid4x40000; do
  for view in -lR -T; do
    for sink in null pipe; do
      peaks_of "$sink" "$view" --colour=always "$work/$tree"
      printf '%-10s %-4s %-5s peak KiB: %s\n' "$tree" "$view" "$sink" "${peaks[*]}"
    done
  done
done
for one in mid40x4000/dir01 mid4x40000/dir1; do
  for view in -l -T; do
    peaks_of null "$view" --colour=always "$work/$one"
    printf '%-10s %-4s %-5s peak KiB: %s (one directory)\n' "${one%%/*}" "$view" null "${peaks[*]}"
  done
done
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
