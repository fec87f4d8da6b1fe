# What the benchmark scripts share: building, the work directory, timing one run, medians,
# peak memory, and one row of two commands timed in turns. Sourced by a script that has run
# `set -euo pipefail` and gone to the repository's top directory.

# Builds the given targets into build/ (after ./setup).
bench_build() {
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target "$@" >/dev/null
}

# Sets `work` to the directory given (made when missing, kept afterwards), or to a temporary
# one removed at exit.
bench_work_dir() {  # [DIR]
  if [ $# -ge 1 ] && [ -n "$1" ]; then
    work=$1
    mkdir -p "$work"
  else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
}

# The start of a script that times kiv: builds it, sets `kiv` to it, `work` as
# `bench_work_dir` does and `runs` to RUNS (7 by default).
bench_kiv_start() {  # [DIR] [RUNS]
  bench_build kiv
  kiv=$PWD/build/lister/kiv
  bench_work_dir "${1:-}"
  runs=${2:-7}
}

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

# Times two commands `runs` times each, taking turns so that a change in the machine's load
# meets both alike, and prints one line: the median wall and processor times of each, their
# ratio a / b, and the peak memory of one more run of each.
compare_commands() {  # label, name a, name b, command a..., --, command b...
  local label=$1 name_a=$2 name_b=$3
  shift 3
  local a=() b=()
  while [ "$1" != -- ]; do
    a+=("$1")
    shift
  done
  shift
  b=("$@")
  local a_walls=() a_cpus=() b_walls=() b_cpus=() wall cpu
  for _ in $(seq "$runs"); do
    read -r wall cpu < <(timed_ms "${a[@]}")
    a_walls+=("$wall")
    a_cpus+=("$cpu")
    read -r wall cpu < <(timed_ms "${b[@]}")
    b_walls+=("$wall")
    b_cpus+=("$cpu")
  done
  local aw ac bw bc am bm
  aw=$(printf '%s\n' "${a_walls[@]}" | median)
  ac=$(printf '%s\n' "${a_cpus[@]}" | median)
  bw=$(printf '%s\n' "${b_walls[@]}" | median)
  bc=$(printf '%s\n' "${b_cpus[@]}" | median)
  am=$(peak_kib "${a[@]}")
  bm=$(peak_kib "${b[@]}")
  awk -v label="$label" -v na="$name_a" -v nb="$name_b" -v aw="$aw" -v ac="$ac" -v bw="$bw" \
      -v bc="$bc" -v am="$am" -v bm="$bm" '
    function ratio(x, y) { return y ? sprintf("%.2f", x / y) : "-" }
    BEGIN {
      pair = na "/" nb
      printf "%-28s wall: %s %5d ms, %s %5d ms, %s %s   cpu: %s %5d ms, %s %5d ms, %s %s",
        label, na, aw, nb, bw, pair, ratio(aw, bw), na, ac, nb, bc, pair, ratio(ac, bc)
      if (am && bm)
        printf "   memory: %s %d MiB, %s %d MiB, %s %s", na, am / 1024, nb, bm / 1024, pair,
          ratio(am, bm)
      printf "\n"
    }'
}

# kiv with its arguments beside a peer's command line, each run through the command prefix
# in the array `bench_prefix` when there is one (such as an `env` that sets LS_COLORS).
compare_kiv() {  # label, the peer's name, kiv's arguments..., --, the peer's command...
  local label=$1 peer=$2
  shift 2
  local kiv_args=()
  while [ "$1" != -- ]; do
    kiv_args+=("$1")
    shift
  done
  shift
  local prefix=()
  [ -z "${bench_prefix+set}" ] || prefix=("${bench_prefix[@]}")
  compare_commands "$label" kiv "$peer" "${prefix[@]}" "$kiv" "${kiv_args[@]}" -- "${prefix[@]}" "$@"
}

# Debian's default LS_COLORS, as ~/.bashrc sets it from `dircolors -b`.
debian_ls_colors() {
  env -u LS_COLORS dircolors -b | sed -n "s/^LS_COLORS='\\(.*\\)';$/\\1/p"
}

# The start of a script that serves a file from tavo in a network namespace of its own (root,
# iproute2): builds tavo unless TAVO names a binary, sets `work` to DIR (kept afterwards) or to
# a temporary directory, and `ns` to a namespace name made from PREFIX; `bench_tavo_cleanup`
# undoes it all at exit.
bench_tavo_start() {  # prefix [DIR]
  if [ -z "${TAVO:-}" ]; then
    bench_build tavo
    TAVO=$PWD/build/sender/tavo
  fi
  if [ -n "${2:-}" ]; then
    work=$(realpath "$2")
    mkdir -p "$work"
    keep=yes
  else
    work=$(mktemp -d)
    keep=no
  fi
  ns=$1-$$
  chmod 755 "$work"  # nginx's workers read the file as another user
  trap bench_tavo_cleanup EXIT
}

# Ends the process group whose leader's id is in the file, and forgets it.
stop_group() {  # pid file
  if [ -s "$1" ]; then
    kill -TERM -- "-$(cat "$1")" 2>/dev/null || true
    rm -f "$1"
  fi
}

bench_tavo_cleanup() {
  stop_group "$work/tavo.pid"
  stop_group "$work/nginx.pid"
  ip netns delete "$ns" 2>/dev/null || true
  if [ "$keep" = no ]; then
    rm -rf "$work"
  fi
}

# `work`/film.mkv of SIZE random bytes, made once and kept while its size is right.
bench_film() {  # size
  if [ ! -f "$work/film.mkv" ] || [ "$(stat -c %s "$work/film.mkv")" != "$1" ]; then
    head -c "$1" /dev/urandom >"$work/film.mkv"
  fi
  chmod 644 "$work/film.mkv"
}

# Runs a command inside the namespace.
inside() { ip netns exec "$ns" "$@"; }

# The namespace, with this computer as 192.168.77.1 and the media center as 192.168.77.2, both
# on a veth pair inside it, so that the traffic between them stays there.
bench_namespace() {
  ip netns add "$ns"
  inside ip link set lo up
  inside ip link add tva type veth peer name tvb
  inside ip addr add 192.168.77.1/24 dev tva
  inside ip addr add 192.168.77.2/24 dev tvb
  inside ip link set tva up
  inside ip link set tvb up
}

# Starts nginx in the namespace with the configuration `work`/nginx.conf, whose pid file is
# `work`/nginx.pid, and waits for that file.
bench_nginx() {
  inside nginx -c "$work/nginx.conf"
  for _ in $(seq 100); do
    [ -s "$work/nginx.pid" ] && break
    sleep 0.05
  done
}
