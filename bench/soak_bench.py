#!/usr/bin/env python3
"""A soak: many mixed good and bad requests against one server.

Starts the server binary in a scratch folder and sends N requests (default
1,000,000) from several worker processes: ordinary pages, new games, moves
and refused moves, forfeits, and the hostile shapes that once stalled or
grew the server (file names of many slashes, header lines of HTML specials,
thousands of header lines, queries of thousands of keys, very long names,
the incomplete-games page, clients that do not read their answer, idle
connections). Meanwhile one more client fetches the welcome page every
50 ms. Reports the visitor's p50, p99 and max, the answers by status, and
the server's resident memory at the start, its peak, and at the end (after
waiting for retirement when asked to).

Usage: bench/soak_bench.py [--binary build/antichess] [--requests 1000000]
       [--workers 4] [--settle SECONDS] [--env NAME=VALUE ...]
"""

import argparse
import collections
import multiprocessing
import os
import random
import re
import socket
import subprocess
import threading
import time

from bench_support import ROOT, data_folder, free_port, pct, rss_kib, stop_server


def exchange(port, data, read=True, timeout=30):
    """Sends raw bytes; answers the status code (0 when none came)."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(data)
            if not read:
                return -1
            got = b""
            while True:
                b = s.recv(65536)
                if not b:
                    break
                if len(got) < 64:
                    got += b
            m = re.match(rb"HTTP/1\.0 (\d+)", got)
            return int(m.group(1)) if m else 0
    except OSError:
        return 0


def get(path, headers=""):
    return ("GET %s HTTP/1.0\r\n%s\r\n" % (path, headers)).encode("latin-1")


def shapes(rng, games):
    """One request of the mix: (bytes, read the answer?)."""
    r = rng.random()
    g = rng.choice(games) if games else "1"
    if r < 0.30:
        return get("/welcome"), True
    if r < 0.40:
        return get("/new_game?name=soak&opponent=Human&side=white&wtime=60&btime=60"), True
    if r < 0.50:
        return get("/%s/show" % g), True
    if r < 0.60:  # a refused move
        return get("/%s/0/board/move?player=0&from=a1&to=h8" % g), True
    if r < 0.65:
        return get("/%s/0/player/0/forfeit" % g), True
    if r < 0.70:
        return get("/no/such/thing"), True
    if r < 0.75:
        return get("/%s/display?player=0" % g, "Host: x\r\n" * 20), True
    if r < 0.80:  # a name far over the limit
        return get("/new_game?name=%s&opponent=Human&side=white&wtime=60&btime=60"
                   % ("n" * 15000)), True
    if r < 0.83:  # a file name of many slashes
        return get("/new_game?load=%s&name=x&opponent=Human&side=white" % ("a/" * 8000)), True
    if r < 0.86:  # a header line of HTML specials
        return ("GET / HTTP/1.0\r\nX: %s\r\n\r\n" % ("<" * 15000)).encode(), True
    if r < 0.88:  # thousands of header lines
        return ("GET / HTTP/1.0\r\n" + "A: b\r\n" * 6000 + "\r\n").encode(), True
    if r < 0.91:  # thousands of query keys
        return get("/new_game?" + "&".join("k%d=v" % i for i in range(2000))), True
    if r < 0.93:
        return get("/incomplete_games"), True
    if r < 0.96:  # asks and does not read
        return get("/incomplete_games"), False
    if r < 0.98:  # garbage
        return bytes(rng.randrange(256) for _ in range(200)), True
    return b"", False  # a connection that sends nothing and goes


def worker(port, count, seed, out):
    rng = random.Random(seed)
    statuses = collections.Counter()
    games = []
    for i in range(count):
        data, read = shapes(rng, games)
        status = exchange(port, data, read)
        statuses[status] += 1
        if i % 500 == 0:
            # Learn a few live game numbers from the lobby now and then.
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                    s.sendall(get("/new_game?name=soak&opponent=Human&side=white&wtime=60&btime=60"))
                    page = b""
                    while True:
                        b = s.recv(65536)
                        if not b:
                            break
                        page += b
                m = re.search(rb"/(\d+)/0/", page)
                if m:
                    games.append(m.group(1).decode())
                    games = games[-20:]
            except OSError:
                pass
    out.put(dict(statuses))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "antichess"))
    ap.add_argument("--requests", type=int, default=1000000)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--settle", type=float, default=0,
                    help="seconds to wait after the load for games to retire")
    ap.add_argument("--env", action="append", default=[],
                    help="NAME=VALUE for the server's environment")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    folder = data_folder("soak-")
    port = free_port()
    env = dict(os.environ)
    for kv in a.env:
        k, _, v = kv.partition("=")
        env[k] = v
    server = subprocess.Popen([binary, str(port), "http://localhost:%d/" % port],
                              cwd=folder, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if exchange(port, get("/welcome"), timeout=5) == 200:
                break
            time.sleep(0.05)
        start_rss = rss_kib(server.pid)
        stop = threading.Event()
        lat = []

        def visit():
            while not stop.is_set():
                t0 = time.monotonic()
                ok = exchange(port, get("/welcome"), timeout=60) == 200
                lat.append(time.monotonic() - t0 if ok else float("inf"))
                time.sleep(max(0, 0.05 - (time.monotonic() - t0)))

        visitor = threading.Thread(target=visit, daemon=True)
        visitor.start()
        out = multiprocessing.Queue()
        each = a.requests // a.workers
        procs = [multiprocessing.Process(target=worker, args=(port, each, 1000 + i, out))
                 for i in range(a.workers)]
        t0 = time.monotonic()
        for p in procs:
            p.start()
        peak = start_rss
        while any(p.is_alive() for p in procs):
            peak = max(peak, rss_kib(server.pid))
            time.sleep(0.5)
        took = time.monotonic() - t0
        stop.set()
        visitor.join()
        statuses = collections.Counter()
        for _ in procs:
            statuses.update(out.get())
        if a.settle > 0:
            time.sleep(a.settle)
        end_rss = rss_kib(server.pid)
        alive = server.poll() is None
        print("requests: %d in %.0f s (%.0f/s); answers by status: %s" % (
            sum(statuses.values()), took, sum(statuses.values()) / took,
            dict(sorted(statuses.items()))))
        print("server alive at the end: %s" % alive)
        print("visitor: %d fetches, p50 %.1f ms, p99 %.1f ms, max %.1f ms" % (
            len(lat), pct(lat, 50) * 1000, pct(lat, 99) * 1000, max(lat) * 1000))
        print("server resident memory: start %.1f MiB, peak %.1f MiB (VmHWM %.1f), end %.1f MiB" % (
            start_rss / 1024, peak / 1024, rss_kib(server.pid, "VmHWM") / 1024, end_rss / 1024))
    finally:
        stop_server(server, folder)


if __name__ == "__main__":
    main()
