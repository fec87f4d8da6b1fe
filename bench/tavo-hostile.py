#!/usr/bin/env python3
"""Hostile clients against tavo's file server, and a normal client beside them.

    tavo-hostile.py HOST PORT FILE heads COUNT SECONDS
    tavo-hostile.py HOST PORT FILE readers COUNT SECONDS

heads: COUNT connections that each send the first byte of a request head ("G") and nothing
more, each opened again as soon as the server closes it.
readers: COUNT connections that each ask for a range of 8 MiB of FILE (more than the system's
buffers take in, which on loopback grow to about 4 MiB) with a receive buffer of 4 KiB and
read it at 2 KB/s while the normal client goes on, then the rest at once; their bytes are
compared with FILE's.

Meanwhile, for SECONDS, a normal client asks four times a second for a range of 64 KiB on a
new connection, giving up on it after 15 s. Prints how many of those were answered within
2 s, the slowest answer and how many failed; for readers, how many downloads arrived whole.
"""
import asyncio
import random
import socket
import sys
import time

READ_RATE = 2048  # bytes per second of a slow reader
READER_RANGE = 8 * 1024 * 1024
NORMAL_RANGE = 64 * 1024
NORMAL_LIMIT = 15.0


async def connect(host, port, rcvbuf=None):
    loop = asyncio.get_running_loop()
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.setblocking(False)
    await loop.sock_connect(sock, (host, port))
    return sock


def range_request(first, last):
    return (f"GET /film.mkv HTTP/1.1\r\nHost: x\r\nRange: bytes={first}-{last}\r\n"
            "Connection: close\r\n\r\n").encode()


def split_answer(data):
    head, _, body = data.partition(b"\r\n\r\n")
    return head, body


async def slow_head(host, port, stop):
    loop = asyncio.get_running_loop()
    while not stop.is_set():
        try:
            sock = await connect(host, port)
        except OSError:
            await asyncio.sleep(0.01)
            continue
        try:
            await loop.sock_sendall(sock, b"G")
            while not stop.is_set():
                # Closed by the server: come back at once.
                if not await loop.sock_recv(sock, 4096):
                    break
        except OSError:
            pass
        finally:
            sock.close()


async def slow_reader(host, port, content, index, stop, results):
    loop = asyncio.get_running_loop()
    first = index * READER_RANGE % (len(content) - READER_RANGE)
    last = first + READER_RANGE - 1
    pieces = []
    try:
        sock = await connect(host, port, rcvbuf=4096)
        await loop.sock_sendall(sock, range_request(first, last))
        while True:
            started = time.monotonic()
            piece = await loop.sock_recv(sock, 65536 if stop.is_set() else READ_RATE // 4)
            if not piece:
                break
            pieces.append(piece)
            if not stop.is_set():
                await asyncio.sleep(
                    max(0.0, len(piece) / READ_RATE - (time.monotonic() - started)))
        sock.close()
    except OSError:
        pass
    head, body = split_answer(b"".join(pieces))
    results.append(head.startswith(b"HTTP/1.1 206 ") and body == content[first:last + 1])


async def normal_get(host, port, content):
    """Seconds until the whole answer came, or None when it did not."""
    loop = asyncio.get_running_loop()
    first = random.randrange(len(content) - NORMAL_RANGE)
    last = first + NORMAL_RANGE - 1
    started = time.monotonic()

    async def fetch():
        sock = await connect(host, port)
        try:
            await loop.sock_sendall(sock, range_request(first, last))
            data = b""
            while True:
                piece = await loop.sock_recv(sock, 65536)
                if not piece:
                    return data
                data += piece
        finally:
            sock.close()

    try:
        data = await asyncio.wait_for(fetch(), NORMAL_LIMIT)
    except (OSError, asyncio.TimeoutError):
        return None
    head, body = split_answer(data)
    if not head.startswith(b"HTTP/1.1 206 ") or body != content[first:last + 1]:
        return None
    return time.monotonic() - started


async def main():
    host, port, path, scenario = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    count, seconds = int(sys.argv[5]), float(sys.argv[6])
    with open(path, "rb") as file:
        content = file.read(64 * 1024 * 1024)
    stop = asyncio.Event()
    reader_results = []
    if scenario == "heads":
        hostile = [asyncio.create_task(slow_head(host, port, stop)) for _ in range(count)]
    else:
        hostile = [asyncio.create_task(slow_reader(host, port, content, i, stop, reader_results))
                   for i in range(count)]
    await asyncio.sleep(1)  # the hostile clients are all there
    normal = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        normal.append(asyncio.create_task(normal_get(host, port, content)))
        await asyncio.sleep(0.25)
    times = await asyncio.gather(*normal)
    stop.set()
    if scenario == "heads":
        for task in hostile:
            task.cancel()
        await asyncio.gather(*hostile, return_exceptions=True)
    else:
        # A download that has not ended by then counts as not whole.
        _, late = await asyncio.wait(hostile, timeout=120)
        for task in late:
            task.cancel()
        await asyncio.gather(*late, return_exceptions=True)
    answered = [t for t in times if t is not None]
    line = (f"{scenario} x{count}: normal range GETs {len(times)}, within 2 s "
            f"{sum(t <= 2 for t in answered)}, slowest "
            f"{max(answered) if answered else float('nan'):.3f} s, failed "
            f"{len(times) - len(answered)}")
    if scenario == "readers":
        line += f"; slow downloads whole {sum(reader_results)} of {count}"
    print(line)


if __name__ == "__main__":
    asyncio.run(main())
