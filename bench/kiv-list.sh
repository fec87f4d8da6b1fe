#!/usr/bin/env bash
# Times kiv's listings beside the peers doing the same work, all with colours on (a coloured
# ls stats every file, as kiv does).
#
# The names: one name per line and a grid of a flat directory of 100,000 files, and the
# recursive listing of a tree of 200,000 (20 × 10 directories of 1,000), beside GNU ls, each
# with the colours users have: no LS_COLORS, Debian's default from `dircolors -b`, and 1,000
# globs (that default and generated `*.ext` ones), the same value for both programs.
#
# The long views, with Debian's default colours: `kiv -l` beside `ls -l` on the flat
# directory, `kiv -lR` beside `ls -lR` and `kiv -T` beside `tree -C` on a tree of 200,000
# files in 400 directories (20 × 20 of 500); and `kiv -1` beside `ls -1` writing to a pipe
# without colours, where ls reads no status at all.
#
# Prints, per row, the median of several runs of each (kiv and the peer taking turns) and
# the ratio kiv / peer, and the peak memory of one more run of each when GNU time is there.
#
#   bench/kiv-list.sh [DIR] [RUNS] [ROWS]   fixtures in DIR (made once, kept), 7 runs by
#                                           default; ROWS: names, long, or all (the default)
#
# Needs bash, coreutils (dircolors), awk and tree (and /usr/bin/time for the memory figures);
# builds kiv into build/ first (after ./setup).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_kiv_start "$@"
rows=${3:-all}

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
# A tree of TOPS × SUBS directories of FILES files each.
make_tree() {  # dir tops subs files
  for top in $(seq 0 $(($2 - 1))); do
    for sub in $(seq 0 $(($3 - 1))); do
      make_files "$1/dir$top/sub$sub" "$4" $(((top * $3 + sub) * $4))
    done
  done
}
[ -d "$work/flat" ] || make_files "$work/flat" 100000 0
[ -d "$work/tree" ] || make_tree "$work/tree" 20 10 1000
[ -d "$work/tree400" ] || make_tree "$work/tree400" 20 20 500

# A command's output into a pipe that throws it away, as `kiv ... | cat` would write it; a
# command of its own, so that GNU time can measure it too.
into_pipe=(bash -c '"$@" | cat >/dev/null' into_pipe)

compare() {  # label, LS_COLORS (or - for none), kiv's arguments, --, the peer's command line
  local label=$1 colours=$2
  shift 2
  bench_prefix=(env -u LS_COLORS)
  [ "$colours" = - ] || bench_prefix=(env LS_COLORS="$colours")
  local args=("$@") i
  for ((i = 0; i < ${#args[@]}; i++)); do
    [ "${args[i]}" != -- ] || break
  done
  compare_kiv "$label" "${args[i + 1]}" "$@"
}

export LC_ALL=C.UTF-8
# Debian's default, as ~/.bashrc sets it; then the same grown to 1,000 globs by suffixes of
# two to six letters that no fixture name ends with, spread before and after the default's.
default_colours=$(debian_ls_colors)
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
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg), $(nproc) CPUs"
if [ "$rows" = all ] || [ "$rows" = names ]; then
  for setting in none default 1000; do
    case $setting in
      none) colours=- name="no LS_COLORS" ;;
      default) colours=$default_colours name="dircolors -b" ;;
      1000) colours=$many_colours name="1,000 globs" ;;
    esac
    compare "lines, $name" "$colours" -1 --colour=always "$work/flat" -- ls -1 --color=always "$work/flat"
    compare "grid, $name" "$colours" -w 200 --colour=always "$work/flat" -- ls -C -w 200 --color=always "$work/flat"
    compare "recursive, $name" "$colours" -R --colour=always "$work/tree" -- ls -R --color=always "$work/tree"
  done
fi
if [ "$rows" = all ] || [ "$rows" = long ]; then
  colours=$default_colours
  compare "long, dircolors -b" "$colours" -l --colour=always "$work/flat" -- ls -l --color=always "$work/flat"
  compare "long recursive, dircolors -b" "$colours" -lR --colour=always "$work/tree400" -- ls -lR --color=always "$work/tree400"
  compare "tree, dircolors -b" "$colours" -T --colour=always "$work/tree400" -- tree -C "$work/tree400"
  bench_prefix=("${into_pipe[@]}" env -u LS_COLORS)
  compare_kiv "lines into a pipe" ls -1 "$work/flat" -- ls -1 "$work/flat"
fi
