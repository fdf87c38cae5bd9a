#!/usr/bin/env python3
"""The /play lobby with many open games.

Starts the server binary in a scratch folder with the limits on making
games lifted (ANTICHESS_MAX_GAMES, ANTICHESS_CREATE_RATE) and the journals
off, makes GAMES (default 100,000) games between two people through the
classic new_game (each leaves its second seat open, so each is listed),
then times VIEWS views of /play (the newest page) and of the page its
"older" link leads to. Reports each view's p50, p99 and max in
milliseconds, the page's size, how long making the games took, and the
server's resident memory.

Usage: bench/lobby_bench.py [--binary build/antichess] [--games 100000]
       [--views 200] [--clients 4]
"""

import argparse
import os
import re
import threading
import time

from bench_support import ROOT, fetch, pct, rss_kib, start_server, stop_server


def make_games(port, count, clients):
    """Makes count open games from several clients at once."""
    made = [0] * clients
    failed = []

    def client(i):
        for _ in range(i, count, clients):
            status, body = fetch(port, "/new_game?name=Bench&opponent=Human"
                                       "&side=white&wtime=600&btime=600")
            if status != 200:
                failed.append((status, body[:200]))
                return
            made[i] += 1

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failed:
        raise SystemExit("a game was not made: %r" % (failed[0],))
    return sum(made)


def time_views(port, path, views):
    times, size = [], 0
    for _ in range(views):
        start = time.perf_counter()
        status, body = fetch(port, path)
        times.append((time.perf_counter() - start) * 1000.0)
        if status != 200:
            raise SystemExit("%s answered %d" % (path, status))
        size = len(body)
    return times, size


def report(what, times, size):
    print("%-22s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  page %8d bytes"
          % (what, pct(times, 50), pct(times, 99), max(times), size))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "antichess"))
    p.add_argument("--games", type=int, default=100000)
    p.add_argument("--views", type=int, default=200)
    p.add_argument("--clients", type=int, default=4)
    a = p.parse_args()
    server, port, folder = start_server(
        a.binary, "lobby-bench-", ANTICHESS_JOURNAL="0",
        ANTICHESS_MAX_GAMES=str(a.games + 1000), ANTICHESS_CREATE_RATE="0")
    try:
        start = time.perf_counter()
        made = make_games(port, a.games, a.clients)
        took = time.perf_counter() - start
        print("made %d open games in %.1f s (%.0f a second), server %d MiB"
              % (made, took, made / took, rss_kib(server.pid) // 1024))
        times, size = time_views(port, "/play", a.views)
        report("/play", times, size)
        _, page = fetch(port, "/play")
        older = re.search(r'href="(/play\?before=\d+-\d+)"', page)
        if older:
            times, size = time_views(port, older.group(1), a.views)
            report("/play?before=...", times, size)
        else:
            print("(no \"older\" link: every game is on one page)")
        print("server resident memory %d MiB (peak %d MiB)"
              % (rss_kib(server.pid) // 1024,
                 rss_kib(server.pid, "VmHWM") // 1024))
    finally:
        stop_server(server, folder)


if __name__ == "__main__":
    main()
