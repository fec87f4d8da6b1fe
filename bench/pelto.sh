#!/usr/bin/env bash
# Times pelto on a data file of 100,000 snapshots (about 73 MB, one snapshot a minute for ten
# weeks of ten windows) beside Python's json.load reading the same file: `pelto track -o` with
# fake X tools that answer at once (so the time is pelto's own), `pelto show -i` and
# `pelto show -i -w stats`. Prints, per command, the median of several runs (the four commands
# taking turns) and its ratio to Python's, and the peak memory of one more run of each beside
# the file's size when GNU time is there.
#
#   bench/pelto.sh [DIR] [RUNS] [SNAPSHOTS]   data in DIR (made once, kept), 5 runs by default
#   PELTO=path/to/pelto bench/pelto.sh ...     times another build (an older one, say)
#
# Needs bash, coreutils, awk and python3 (and /usr/bin/time for the memory figures); builds
# pelto into build/ first (after ./setup) unless PELTO names one.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
if [ -z "${PELTO:-}" ]; then
  bench_build pelto
  PELTO=$PWD/build/tracker/pelto
fi
generator=$PWD/bench/pelto-data.py
bench_work_dir "${1:-}"
runs=${2:-5}
snapshots=${3:-100000}
data=$work/data-$snapshots.json
[ -f "$data" ] || python3 "$generator" "$data" "$snapshots"
export TZ=Europe/Helsinki LC_ALL=C.UTF-8

# X tools that answer at once: ten windows, all on the screen, the first one active.
fakes=$work/fake-x
mkdir -p "$fakes"
{
  echo '#!/bin/sh'
  echo 'case "$1" in'
  echo '  -d) echo "0  * DG: 1920x1080  VP: 0,0  WA: 0,0 1920x1080  Desktop 1" ;;'
  echo '  *) cat <<EOF'
  for i in 0 1 2 3 4 5 6 7 8 9; do
    printf '0x%08x  0 host Window number %d - Application\n' $((0x03a00007 + i * 0x10000)) "$i"
  done
  echo 'EOF'
  echo '  ;;'
  echo 'esac'
} >"$fakes/wmctrl"
printf '#!/bin/sh\necho "  dimensions:    1920x1080 pixels (508x286 millimeters)"\n' >"$fakes/xdpyinfo"
printf '#!/bin/sh\nprintf "  Absolute upper-left X:  10\\n  Absolute upper-left Y:  10\\n  Width: 800\\n  Height: 600\\n"\n' \
  >"$fakes/xwininfo"
printf '#!/bin/sh\necho %d\n' $((0x03a00007)) >"$fakes/xdotool"
chmod +x "$fakes"/*

copy=$work/track.json
python=(python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$data")
track=(env PATH="$fakes:$PATH" "$PELTO" track -o "$copy")
list=("$PELTO" show -i "$data")
stats=("$PELTO" show -i "$data" -w stats)

# `track` rewrites its data file: each of its runs starts from a fresh copy, made before the
# clock starts.
fresh_copy() {  # command...
  [ "$1" != env ] || cp "$data" "$copy"
}

# The four commands take turns, so that a change in the machine's load meets all alike.
declare -A walls cpus
for _ in $(seq "$runs"); do
  for name in python track list stats; do
    declare -n command=$name
    fresh_copy "${command[@]}"
    read -r wall cpu < <(timed_ms "${command[@]}")
    walls[$name]+="$wall "
    cpus[$name]+="$cpu "
  done
done
"${track[@]}" >/dev/null || { echo "pelto track failed" >&2; exit 1; }

size_kib=$(($(stat -c %s "$data") / 1024))
printf '%s: %d snapshots, %d MiB\n' "$(basename "$data")" "$snapshots" $((size_kib / 1024))
python_wall=$(printf '%s\n' ${walls[python]} | median)
python_cpu=$(printf '%s\n' ${cpus[python]} | median)
for name in python track list stats; do
  declare -n command=$name
  wall=$(printf '%s\n' ${walls[$name]} | median)
  cpu=$(printf '%s\n' ${cpus[$name]} | median)
  fresh_copy "${command[@]}"
  peak=$(peak_kib "${command[@]}")
  awk -v name="$name" -v w="$wall" -v c="$cpu" -v pw="$python_wall" -v pc="$python_cpu" \
      -v m="$peak" -v s="$size_kib" '
    BEGIN {
      printf "%-7s wall %6d ms (%.3f of python)   cpu %6d ms (%.3f of python)", name, w, w / pw,
        c, c / pc
      if (m)
        printf "   peak memory %5d MiB (%.2f of the file)", m / 1024, m / s
      printf "\n"
    }'
done
