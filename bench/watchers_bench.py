#!/usr/bin/env python3
"""Watchers held open while games are played.

Starts the server binary in a scratch folder, starts 4 games between two
people through /play and the JSON interface, and holds WATCHERS (default
1000) state requests open on them (each names the current version, so the
server holds it until the game changes; a watcher that is answered asks
again at once). Meanwhile the players of the 4 games take turns making
moves, and each move's answer is timed. Reports the move answers' p50, p99
and max, how many watcher answers came, and the server's resident memory
before the watchers connected and while all of them were held.

Usage: bench/watchers_bench.py [--binary build/antichess] [--watchers 1000]
       [--moves 120]
"""

import argparse
import json
import os
import random
import re
import socket
import threading
import time

from bench_support import (ROOT, StateWatchers, rss_kib, start_server,
                           stop_server)


def request(port, method, target, body=b"", headers=""):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        extra = ""
        if method == "POST":
            extra = "Content-Length: %d\r\n" % len(body)
        s.sendall(("%s %s HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n%s%s\r\n"
                   % (method, target, port, headers, extra)).encode() + body)
        got = b""
        while True:
            b = s.recv(65536)
            if not b:
                break
            got += b
    head, _, rest = got.partition(b"\n\r\n")
    return head.decode("latin-1"), rest


def cookies_of(head):
    return dict(re.findall(r"Set-Cookie: ([^=]+)=([^;]+);", head))


class Game:
    def __init__(self, port):
        self.port = port
        head, _ = request(port, "POST", "/play/new",
                          b"name=A&opponent=person&side=white&minutes=30",
                          "Content-Type: application/x-www-form-urlencoded\r\n")
        self.number = re.search(r"Location: /play/(\d+)", head).group(1)
        self.white = cookies_of(head)
        head, _ = self.act({}, "join", {"name": "B"})
        self.black = cookies_of(head)

    def act(self, jar, what, body):
        cookie = "; ".join("%s=%s" % kv for kv in jar.items())
        head, rest = request(
            self.port, "POST", "/%s/api/%s" % (self.number, what),
            json.dumps(body).encode(),
            "Content-Type: application/json\r\n" +
            ("Cookie: %s\r\n" % cookie if cookie else ""))
        return head, rest

    def state(self, jar=None):
        cookie = "; ".join("%s=%s" % kv for kv in (jar or {}).items())
        _, rest = request(self.port, "GET", "/%s/api/state" % self.number,
                          headers="Cookie: %s\r\n" % cookie if cookie else "")
        return json.loads(rest)


class Watchers(threading.Thread, StateWatchers):
    """Holds n waiting state requests open; asks again when answered."""

    def __init__(self, port, games, n):
        threading.Thread.__init__(self, daemon=True)
        StateWatchers.__init__(self, port)
        self.games, self.n = games, n
        self.held = 0
        self.stop = False
        self.ready = threading.Event()

    def run(self):
        versions = {g.number: g.state()["version"] for g in self.games}
        for i in range(self.n):
            g = self.games[i % len(self.games)]
            self.ask(g.number, versions[g.number])
        self.held = self.n
        self.ready.set()
        self.serve(lambda: self.stop)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "antichess"))
    p.add_argument("--watchers", type=int, default=1000)
    p.add_argument("--moves", type=int, default=120)
    a = p.parse_args()
    server, port, folder = start_server(a.binary, "antichess-watchers-")
    try:
        games = [Game(port) for _ in range(4)]
        before = rss_kib(server.pid)
        watchers = Watchers(port, games, a.watchers)
        watchers.start()
        watchers.ready.wait()
        time.sleep(1.0)  # let the server take every watcher in
        held = rss_kib(server.pid)

        rng = random.Random(7)
        times = []
        made = 0
        answered = 0
        while made < a.moves:
            progressed = False
            for g in games:
                st = g.state()
                if st["result"]:
                    continue
                jar = g.white if st["to_move"] == "white" else g.black
                st = g.state(jar)
                if not st["legal"]:
                    continue
                move = rng.choice(st["legal"])
                t0 = time.perf_counter()
                head, _ = g.act(jar, "move", {"move": move})
                times.append((time.perf_counter() - t0) * 1000)
                if " 200 " not in head.split("\n")[0]:
                    raise SystemExit("move refused: " + head.split("\n")[0])
                made += 1
                progressed = True
                # Like players who take a moment: the watchers of the game
                # are answered and ask again before the next move.
                deadline = time.time() + 3
                while time.time() < deadline and (
                        watchers.answers < answered + a.watchers // len(games)
                        or len(watchers.sel.get_map()) < a.watchers):
                    time.sleep(0.002)
                answered = watchers.answers
            if not progressed:
                break
        peak = rss_kib(server.pid)
        watchers.stop = True
        times.sort()
        pick = lambda q: times[min(len(times) - 1, int(q * len(times)))]
        print("watchers held: %d on %d games" % (a.watchers, len(games)))
        print("moves: %d, answer p50 %.2f ms, p99 %.2f ms, max %.2f ms"
              % (len(times), pick(0.5), pick(0.99), times[-1]))
        print("watcher answers: %d" % watchers.answers)
        print("server memory: %.1f MiB before the watchers, %.1f MiB with "
              "them held (growth %.1f MiB), %.1f MiB after the moves"
              % (before / 1024, held / 1024, (held - before) / 1024, peak / 1024))
    finally:
        stop_server(server, folder)


if __name__ == "__main__":
    main()
