#!/usr/bin/env bash
# Times tavo's file server beside nginx serving the same 1 GiB file, in a network namespace
# of its own: one whole download, and 8 parallel range requests of 128 MiB each (the whole
# file between them). Both are fetched with curl on the namespace's own addresses, taking
# turns; prints the median throughput of each, the ratio tavo / nginx, and the processor
# time each server spent on one run (all its processes). nginx also
# stands in for the media center that tavo tells to play the file.
#
#   bench/tavo-serve.sh [DIR] [RUNS]   the file in DIR (made once, kept), 5 runs by default
#
# Runs as root (it makes the namespace); needs nginx (Debian's nginx-light), curl, iproute2.
# Builds tavo into build/ first (after ./setup); TAVO=path times another tavo binary instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${2:-5}
bench_tavo_start tavo-bench "${1:-}"
size=$((1024 * 1024 * 1024))
bench_film "$size"
cat "$work/film.mkv" >/dev/null  # both serve it from the page cache

bench_namespace

# Debian's settings for serving files, as nginx-light ships them.
cat >"$work/nginx.conf" <<EOF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx.log;
events { worker_connections 768; }
http {
  sendfile on;
  tcp_nopush on;
  types_hash_max_size 2048;
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  server {
    listen 192.168.77.1:8081;
    root $work;
  }
  server {
    listen 192.168.77.2:80;
    location /jsonrpc { return 200 '{"id":1,"jsonrpc":"2.0","result":"OK"}'; }
  }
}
EOF
bench_nginx

# In a process group of its own, ended by group (nginx makes its own).
ip netns exec "$ns" setsid "$TAVO" -disable-check-release -target 192.168.77.2 -targetport 80 \
  -port 8080 "$work/film.mkv" 2>"$work/tavo.log" &
echo $! >"$work/tavo.pid"
for _ in $(seq 100); do
  inside curl -s -o /dev/null -r 0-0 http://192.168.77.1:8080/ && break
  sleep 0.05
done

now_ns() { date +%s%N; }

# Throughput of one whole download, in MiB/s.
whole() {  # port
  local start end
  start=$(now_ns)
  inside curl -s -f -o /dev/null "http://192.168.77.1:$1/film.mkv"
  end=$(now_ns)
  awk -v b="$size" -v t=$((end - start)) 'BEGIN { printf "%d\n", b / 1048576 / (t / 1e9) }'
}

# Throughput of 8 range requests of 128 MiB at once, in MiB/s.
ranges() {  # port
  local start end piece=$((size / 8)) i pids=()
  start=$(now_ns)
  for i in $(seq 0 7); do
    inside curl -s -f -o /dev/null -r "$((i * piece))-$(((i + 1) * piece - 1))" \
      "http://192.168.77.1:$1/film.mkv" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid"
  done
  end=$(now_ns)
  awk -v b="$size" -v t=$((end - start)) 'BEGIN { printf "%d\n", b / 1048576 / (t / 1e9) }'
}

# Processor time (user and system, in clock ticks) of every process in a process group: the
# server's own work, steadier than the wall time on a machine shared with other work.
group_ticks() {  # process group
  # A process may end between the listing and the reading.
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } |
    awk -v g="$1" '$5 == g { t += $14 + $15 } END { print t + 0 }'
}
tick_ms=$((1000 / $(getconf CLK_TCK)))

compare() {  # label, the function that fetches
  local tavo_rates=() nginx_rates=() tavo_cpus=() nginx_cpus=() before
  local tavo_group nginx_group
  tavo_group=$(cat "$work/tavo.pid")
  nginx_group=$(cat "$work/nginx.pid")
  for _ in $(seq "$runs"); do
    before=$(group_ticks "$tavo_group")
    tavo_rates+=("$("$2" 8080)")
    tavo_cpus+=($((($(group_ticks "$tavo_group") - before) * tick_ms)))
    before=$(group_ticks "$nginx_group")
    nginx_rates+=("$("$2" 8081)")
    nginx_cpus+=($((($(group_ticks "$nginx_group") - before) * tick_ms)))
  done
  echo "  $1: tavo ${tavo_rates[*]} MiB/s, ${tavo_cpus[*]} ms;" \
    "nginx ${nginx_rates[*]} MiB/s, ${nginx_cpus[*]} ms" >&2
  local t n tc nc
  t=$(printf '%s\n' "${tavo_rates[@]}" | median)
  n=$(printf '%s\n' "${nginx_rates[@]}" | median)
  tc=$(printf '%s\n' "${tavo_cpus[@]}" | median)
  nc=$(printf '%s\n' "${nginx_cpus[@]}" | median)
  awk -v label="$1" -v t="$t" -v n="$n" -v tc="$tc" -v nc="$nc" 'BEGIN {
    printf "%-20s tavo %5d MiB/s, nginx %5d MiB/s, tavo/nginx %.2f", label, t, n, t / n
    printf "   server cpu: tavo %4d ms, nginx %4d ms\n", tc, nc
  }'
}

compare "whole file" whole
compare "8 ranges of 128 MiB" ranges
awk '/VmHWM/ { printf "tavo peak memory: %d MiB\n", $2 / 1024 }' "/proc/$(cat "$work/tavo.pid")/status"
