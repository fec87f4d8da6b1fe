#!/usr/bin/env bash
# Times kiv's listings beside GNU ls doing the same work: one name per line and a grid of a
# flat directory of 100,000 files, and the recursive listing of a tree of 200,000 (20 × 10
# directories of 1,000), all with colours on, since a coloured ls stats every file as kiv
# does. Each listing runs with the colours users have: no LS_COLORS, Debian's default from
# `dircolors -b`, and 1,000 globs (that default and generated `*.ext` ones), the same value
# for both programs. Prints, per row, the median of several runs of each (kiv and ls taking
# turns) and the ratio kiv / ls, and the peak memory of one more run of each when GNU time is
# there.
#
#   bench/kiv-list.sh [DIR] [RUNS]   fixtures in DIR (made once, kept), 7 runs by default
#
# Needs only bash, coreutils (dircolors) and awk (and /usr/bin/time for the memory figures);
# builds kiv into build/ first (after ./setup).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target kiv >/dev/null
kiv=$PWD/build/lister/kiv

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
runs=${2:-7}

# Names with digit runs, mixed case, dot files and several extensions; every hundredth entry
# is a link to the file before it, which the sort and the painter follow.
make_files() {  # dir count first
  mkdir -p "$1"
  (
    cd "$1"
    awk -v n="$2" -v first="$3" 'BEGIN {
      split("txt,C,jpg,tar.gz,md,,rs,H", ext, ",")
      for (i = first; i < first + n; i++) {
        name = (i % 3 == 0 ? "File" : "file") i "-part" (i % 97)
        if (i % 50 == 0) name = "." name
        if (ext[i % 8 + 1] != "") name = name "." ext[i % 8 + 1]
        if ((i - first) % 100 == 1) print previous, name > "links"; else print name > "files"
        previous = name
      }
    }'
    xargs touch <files
    xargs -n 2 ln -s <links
    rm files links
  )
}
if [ ! -d "$work/flat" ]; then
  make_files "$work/flat" 100000 0
fi
if [ ! -d "$work/tree" ]; then
  for top in $(seq 0 19); do
    for sub in $(seq 0 9); do
      make_files "$work/tree/dir$top/sub$sub" 1000 $(((top * 10 + sub) * 1000))
    done
  done
fi

# One run of a command, output thrown away: its wall time and processor time (user and
# system), in milliseconds.
timed_ms() {
  local TIMEFORMAT='%R %U %S'
  local real user sys
  read -r real user sys < <({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN { printf "%d %d\n", r * 1000, (u + s) * 1000 }'
}

# The peak resident memory of one run in KiB, when GNU time is there to tell it.
peak_kib() {
  if [ -x /usr/bin/time ] && /usr/bin/time -f %M true >/dev/null 2>&1; then
    /usr/bin/time -f %M -o "$work/.peak" "$@" >/dev/null 2>&1 || true
    cat "$work/.peak"
  else
    echo 0
  fi
}

median() {
  sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

compare() {  # label, LS_COLORS (or - for none), the kiv and the ls arguments separated by --
  local label=$1 colours=$2
  shift 2
  local with=(env -u LS_COLORS)
  [ "$colours" = - ] || with=(env LS_COLORS="$colours")
  local kiv_args=() ls_args=()
  while [ "$1" != -- ]; do
    kiv_args+=("$1")
    shift
  done
  shift
  ls_args=("$@")
  # The two take turns, so that a change in the machine's load meets both alike.
  local kiv_walls=() kiv_cpus=() ls_walls=() ls_cpus=() wall cpu
  for _ in $(seq "$runs"); do
    read -r wall cpu < <(timed_ms "${with[@]}" "$kiv" "${kiv_args[@]}")
    kiv_walls+=("$wall")
    kiv_cpus+=("$cpu")
    read -r wall cpu < <(timed_ms "${with[@]}" ls "${ls_args[@]}")
    ls_walls+=("$wall")
    ls_cpus+=("$cpu")
  done
  local kw kc lw lc km lm
  kw=$(printf '%s\n' "${kiv_walls[@]}" | median)
  kc=$(printf '%s\n' "${kiv_cpus[@]}" | median)
  lw=$(printf '%s\n' "${ls_walls[@]}" | median)
  lc=$(printf '%s\n' "${ls_cpus[@]}" | median)
  km=$(peak_kib "${with[@]}" "$kiv" "${kiv_args[@]}")
  lm=$(peak_kib "${with[@]}" ls "${ls_args[@]}")
  awk -v label="$label" -v kw="$kw" -v kc="$kc" -v lw="$lw" -v lc="$lc" -v km="$km" -v lm="$lm" '
    function ratio(a, b) { return b ? sprintf("%.2f", a / b) : "-" }
    BEGIN {
      printf "%-24s wall: kiv %5d ms, ls %5d ms, kiv/ls %s   cpu: kiv %5d ms, ls %5d ms, kiv/ls %s",
        label, kw, lw, ratio(kw, lw), kc, lc, ratio(kc, lc)
      if (km && lm)
        printf "   memory: kiv %d MiB, ls %d MiB, kiv/ls %s", km / 1024, lm / 1024, ratio(km, lm)
      printf "\n"
    }'
}

export LC_ALL=C.UTF-8
# Debian's default, as ~/.bashrc sets it; then the same grown to 1,000 globs by suffixes of
# two to six letters that no fixture name ends with, spread before and after the default's.
default_colours=$(env -u LS_COLORS dircolors -b | sed -n "s/^LS_COLORS='\\(.*\\)';$/\\1/p")
many_colours=$(awk -v default="$default_colours" 'BEGIN {
  srand(17)
  n = split(default, entries, ":")
  globs = 0
  for (i = 1; i <= n; i++) if (entries[i] ~ /^\*/) globs++
  for (i = 0; globs < 1000; i++) {
    ext = ""
    for (len = 2 + int(rand() * 5); len > 0; len--) ext = ext sprintf("%c", 97 + int(rand() * 26))
    extra[i] = "*.q" ext "=0" (30 + int(rand() * 8))
    globs++
  }
  half = int(i / 2)
  out = ""
  for (j = 0; j < half; j++) out = out extra[j] ":"
  out = out default
  for (j = half; j < i; j++) out = out ":" extra[j]
  print out
}')
for setting in none default 1000; do
  case $setting in
    none) colours=- name="no LS_COLORS" ;;
    default) colours=$default_colours name="dircolors -b" ;;
    1000) colours=$many_colours name="1,000 globs" ;;
  esac
  compare "lines, $name" "$colours" -1 --colour=always "$work/flat" -- -1 --color=always "$work/flat"
  compare "grid, $name" "$colours" -w 200 --colour=always "$work/flat" -- -C -w 200 --color=always "$work/flat"
  compare "recursive, $name" "$colours" -R --colour=always "$work/tree" -- -R --color=always "$work/tree"
done
