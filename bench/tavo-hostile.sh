#!/usr/bin/env bash
# tavo's file server against clients that would hold it up, in a network namespace of its
# own (a veth pair inside it): 300 connections that each send one byte of a request head and
# come back when cut, then 70 and 300 downloads read at 2 KB/s. Beside each, a normal client
# asks for a range four times a second; prints how many of those were answered within 2 s,
# the slowest, the failures, whether the slow downloads arrived whole, and tavo's peak memory
# (a fresh tavo for each). nginx stands in for the media center that tavo tells to play the
# file.
#
#   bench/tavo-hostile.sh [DIR] [SECONDS]   the file in DIR (made once, kept); 45 s of normal
#                                           requests per row by default
#
# Runs as root (it makes the namespace); needs nginx (Debian's nginx-light), python3,
# iproute2. Builds tavo into build/ first (after ./setup); TAVO=path probes another binary.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
probe=$PWD/bench/tavo-hostile.py
seconds=${2:-45}
bench_tavo_start tavo-hostile "${1:-}"
bench_film $((256 * 1024 * 1024))

bench_namespace

cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx.log;
events { worker_connections 64; }
http {
  access_log off;
  server {
    listen 192.168.77.2:80;
    location /jsonrpc { return 200 '{"id":1,"jsonrpc":"2.0","result":"OK"}'; }
  }
}
CONF
bench_nginx

row() {  # scenario, count
  # In a process group of its own, ended by group.
  ip netns exec "$ns" setsid "$TAVO" -disable-check-release -target 192.168.77.2 -targetport 80 \
    -port 8080 "$work/film.mkv" 2>"$work/tavo.log" &
  echo $! >"$work/tavo.pid"
  for _ in $(seq 100); do
    inside python3 -c 'import socket; socket.create_connection(("192.168.77.1", 8080), 1)' \
      2>/dev/null && break
    sleep 0.05
  done
  local line
  line=$(inside python3 "$probe" 192.168.77.1 8080 "$work/film.mkv" "$1" "$2" "$seconds")
  local peak
  peak=$(awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$(cat "$work/tavo.pid")/status")
  echo "$line; tavo peak memory $peak MiB"
  stop_group "$work/tavo.pid"
}

row heads 300
row readers 70
row readers 300
