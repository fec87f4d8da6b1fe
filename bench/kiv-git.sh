#!/usr/bin/env bash
# Times kiv's listings of a large git repository (and the grid of long tables of a flat
# directory of 100,000 files beside the long table of it): 100,000 committed files in 100 directories
# of 1,000, of which 2,500 are modified, 600 untracked (a few in every directory and one
# untracked directory), and ignored ones (an ignored directory of 1,000 files and a few
# ignored files in every directory). Its status list, `git status --porcelain --ignored`, is
# the cost floor of any listing that asks git; it is timed first, alone. Then each row times
# kiv beside a peer doing the same listing, colours on with Debian's default LS_COLORS for
# both, and prints the medians of several runs (taking turns), their ratio and the peak
# memory of each.
#
#   bench/kiv-git.sh [DIR] [RUNS]   the repository in DIR/repo (made once, kept), 7 runs
#
# Needs bash, coreutils, awk and git (and /usr/bin/time for the memory figures); builds kiv
# into build/ first (after ./setup). The rows are at the end: one `compare_kiv` line each.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_kiv_start "$@"
repo=$work/repo

# git in DIR with a fixed identity and no system or user configuration.
make_git() {  # DIR, git's arguments...
  local dir=$1
  shift
  env GIT_CONFIG_NOSYSTEM=1 HOME="$work" GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.org \
    GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.org git -C "$dir" "$@"
}

# Made beside its final place and moved there whole, so that a run cut short leaves none.
make_repository() {
  local dir=$repo.partial
  rm -rf "$dir"
  mkdir -p "$dir"
  make_git "$dir" init -q -b main
  printf 'build/\n*.o\n' >"$dir/.gitignore"
  # Every file holds its own path, so that no two have the same content.
  (cd "$dir" && awk 'BEGIN {
    for (d = 0; d < 100; d++) {
      dir = sprintf("dir%02d", d)
      system("mkdir -p " dir)
      for (f = 0; f < 1000; f++) {
        path = sprintf("%s/file%04d.txt", dir, f)
        print path > path
        close(path)
      }
    }
  }')
  # Old times, so that no entry of the index is too recent to be trusted by its time.
  find "$dir" -path "$dir/.git" -prune -o -type f -exec touch -d 2024-01-02T03:04:05 {} +
  make_git "$dir" add -A
  make_git "$dir" commit -q -m "100,000 files"
  (cd "$dir" && awk 'BEGIN {
    for (d = 0; d < 100; d++) {
      dir = sprintf("dir%02d", d)
      # Every fortieth file modified: 25 a directory.
      for (f = 0; f < 1000; f += 40) {
        path = sprintf("%s/file%04d.txt", dir, f)
        print "changed" >> path
        close(path)
      }
      # Five untracked files and two ignored ones a directory.
      for (f = 0; f < 5; f++) { path = sprintf("%s/new%d.txt", dir, f); print "" > path; close(path) }
      for (f = 0; f < 2; f++) { path = sprintf("%s/object%d.o", dir, f); print "" > path; close(path) }
    }
    system("mkdir -p untracked build")
    for (f = 0; f < 100; f++) { path = sprintf("untracked/u%03d", f); print "" > path; close(path) }
    for (f = 0; f < 1000; f++) { path = sprintf("build/b%04d.o", f); print "" > path; close(path) }
  }')
  find "$dir" -path "$dir/.git" -prune -o -type f -newermt 2024-01-03 \
    -exec touch -d 2024-01-02T03:04:05 {} +
  # One refresh, so that every run finds the index as the last one left it.
  make_git "$dir" status --porcelain >/dev/null
  mv "$dir" "$repo"
}
[ -d "$repo/.git" ] || make_repository
# A flat directory of 100,000 files, for the grid of long tables beside the long table.
if [ ! -d "$work/flat" ]; then
  mkdir -p "$work/flat.partial"
  (cd "$work/flat.partial" && seq -f 'file%06g.txt' 0 99999 | xargs touch)
  mv "$work/flat.partial" "$work/flat"
fi

export LC_ALL=C.UTF-8
LS_COLORS=$(debian_ls_colors)
export LS_COLORS

# The floor: git's own status list.
git_status=(git -C "$repo" status --porcelain --ignored)
git_walls=()
for _ in $(seq "$runs"); do
  read -r wall _ < <(timed_ms "${git_status[@]}")
  git_walls+=("$wall")
done
printf '%-28s wall: %5d ms   (%s modified, untracked or ignored entries)\n' \
  "git status --ignored" "$(printf '%s\n' "${git_walls[@]}" | median)" \
  "$("${git_status[@]}" | wc -l)"

# The rows: one `compare_kiv` each, its label, the peer's name, kiv's arguments, "--" and the
# peer's command line.
compare_kiv "--git-ignore, root" ls -w 200 --colour=always --git-ignore "$repo" -- \
  ls -C -w 200 --color=always "$repo"
compare_kiv "--git-ignore, root" git -w 200 --colour=always --git-ignore "$repo" -- "${git_status[@]}"
compare_kiv "-R --git-ignore" ls -R --colour=always --git-ignore "$repo" -- ls -R --color=always "$repo"
compare_kiv "-R --git-ignore" git -R --colour=always --git-ignore "$repo" -- "${git_status[@]}"
compare_kiv "-l --git, root" git -l --git --colour=always "$repo" -- "${git_status[@]}"
compare_kiv "-lR --git" ls -lR --git --colour=always "$repo" -- ls -lR --color=always "$repo"
compare_commands "-lG, 100,000 files" "kiv -lG" "kiv -l" "$kiv" -lG -w 200 --colour=always \
  "$work/flat" -- "$kiv" -l --colour=always "$work/flat"
