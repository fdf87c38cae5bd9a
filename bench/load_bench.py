#!/usr/bin/env python3
"""Many players against the computer at once, over HTTP.

Starts the server binary in a scratch folder, then for K = 1, 2 and 4 runs K
simulated players for a fixed time. Each player starts a game as white
against the computer, switches the computer's "move immediately" setting on,
and from then on answers every position at once with a random legal move
typed into the board's move form; the answer to that request is written only
after the computer has replied. One more client fetches the welcome page
every 50 ms. Reports, per K: the computer's replies per second for the whole
site, each player's wait per move (p50, p99), the visitor's latency (p50,
p99, max), the server's peak resident memory, and the processor time the
server and its search workers took per reply (which, unlike the rates, a
busy machine does not change much).

Usage: bench/load_bench.py [--binary build/antichess] [--seconds 30]
                           [--players 1,2,4] [--clock 300] [-- server args]
"""

import argparse
import os
import random
import re
import subprocess
import sys
import threading
import time

from bench_support import ROOT, data_folder, fetch, free_port, pct, rss_kib, stop_server

ALT = re.compile(r'ALT="_(.)_"')


def parse_board(page):
    """The 8x8 board of a game page, squares[y][x], y = 0 for rank 1."""
    alts = ALT.findall(page)
    if len(alts) < 64:
        return None
    alts = alts[:64]
    board = [[None] * 8 for _ in range(8)]
    for i, c in enumerate(alts):
        y = 7 - i // 8
        x = i % 8
        board[y][x] = None if c == "_" else c
    return board


def moves_of(board, white):
    own = str.isupper if white else str.islower
    d = 1 if white else -1
    start = 1 if white else 6
    caps, plain = [], []

    def other(c):
        return c is not None and not own(c)

    def add(x1, y1, x2, y2):
        t = board[y2][x2]
        (caps if t is not None else plain).append((x1, y1, x2, y2))

    for y in range(8):
        for x in range(8):
            c = board[y][x]
            if c is None or not own(c):
                continue
            k = c.lower()
            if k == "p":
                y1 = y + d
                if 0 <= y1 <= 7:
                    if board[y1][x] is None:
                        add(x, y, x, y1)
                        if y == start and board[y1 + d][x] is None:
                            add(x, y, x, y1 + d)
                    for dx in (-1, 1):
                        if 0 <= x + dx <= 7 and other(board[y1][x + dx]):
                            add(x, y, x + dx, y1)
                continue
            if k == "n":
                steps, slide = [(1, 2), (2, 1), (-1, 2), (-2, 1), (1, -2),
                                (2, -1), (-1, -2), (-2, -1)], False
            elif k == "k":
                steps, slide = [(a, b) for a in (-1, 0, 1) for b in (-1, 0, 1)
                                if a or b], False
            elif k == "b":
                steps, slide = [(1, 1), (1, -1), (-1, 1), (-1, -1)], True
            elif k == "r":
                steps, slide = [(1, 0), (-1, 0), (0, 1), (0, -1)], True
            else:
                steps, slide = [(a, b) for a in (-1, 0, 1) for b in (-1, 0, 1)
                                if a or b], True
            for dx, dy in steps:
                tx, ty = x + dx, y + dy
                while 0 <= tx <= 7 and 0 <= ty <= 7:
                    t = board[ty][tx]
                    if t is not None and own(t):
                        break
                    add(x, y, tx, ty)
                    if t is not None or not slide:
                        break
                    tx, ty = tx + dx, ty + dy
    return caps if caps else plain


def square(x, y):
    return "abcdefgh"[x] + str(y + 1)


# ---- the clients ----

class Player(threading.Thread):
    def __init__(self, port, clock, stop, rng):
        super().__init__(daemon=True)
        self.port, self.clock, self.stop, self.rng = port, clock, stop, rng
        self.waits = []      # seconds per move answered with a reply
        self.replies = 0
        self.errors = 0
        self.jar = {}

    def new_game(self):
        self.jar = {}
        status, page = fetch(self.port, "/new_game?name=bench&opponent=Computer"
                             "&side=white&wtime=%d&btime=%d" % (self.clock, self.clock),
                             jar=self.jar)
        m = re.search(r'/(\d+)/0/board/move', page)
        if status != 200 or not m:
            self.errors += 1
            return None, None
        number = m.group(1)
        status, page = fetch(self.port, "/%s/0/player/1/set?can_go=y" % number,
                             jar=self.jar)
        return number, page

    def run(self):
        number, page = None, None
        while not self.stop.is_set():
            if number is None:
                number, page = self.new_game()
                if number is None:
                    time.sleep(0.2)
                    continue
            board = parse_board(page)
            m = re.search(r'/%s/(\d+)/board/move' % number, page)
            moves = moves_of(board, True) if board and m else []
            if not moves:
                number = None  # decided, or not our turn: start again
                continue
            x1, y1, x2, y2 = self.rng.choice(moves)
            path = "/%s/%s/board/move?player=0&from=%s&to=%s" % (
                number, m.group(1), square(x1, y1), square(x2, y2))
            t0 = time.monotonic()
            try:
                status, page = fetch(self.port, path, jar=self.jar)
            except OSError:
                self.errors += 1
                number = None
                continue
            took = time.monotonic() - t0
            if self.stop.is_set():
                break
            if status != 200:
                self.errors += 1
                number = None
                continue
            after = re.search(r'Game: Move Number (\d+)', page)
            if after and int(after.group(1)) >= int(m.group(1)) + 2:
                self.replies += 1
                self.waits.append(took)


class Visitor(threading.Thread):
    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop = port, stop
        self.latencies = []

    def run(self):
        while not self.stop.is_set():
            t0 = time.monotonic()
            try:
                fetch(self.port, "/welcome", timeout=60)
                self.latencies.append(time.monotonic() - t0)
            except OSError:
                self.latencies.append(float("inf"))
            rest = 0.05 - (time.monotonic() - t0)
            if rest > 0:
                time.sleep(rest)


def cpu_seconds(pid):
    """Processor time of pid and all its children, reaped or running: the
    server and its search workers."""
    tick = os.sysconf("SC_CLK_TCK")

    def fields(p):
        try:
            with open("/proc/%d/stat" % p) as f:
                return f.read().rsplit(")", 1)[1].split()
        except OSError:
            return None

    f = fields(pid)
    if f is None:
        return float("nan")
    # utime, stime, cutime, cstime are fields 14 to 17 of the line.
    total = sum(int(x) for x in f[11:15])
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as c:
            kids = [int(x) for x in c.read().split()]
    except OSError:
        kids = []
    for k in kids:
        g = fields(k)
        if g:
            total += int(g[11]) + int(g[12])
    return total / tick


def run_round(binary, extra, k, seconds, clock):
    folder = data_folder("load-bench-")
    port = free_port()
    server = subprocess.Popen([binary] + extra + [str(port), "http://localhost:%d/" % port],
                              cwd=folder, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                fetch(port, "/welcome", timeout=5)
                break
            except OSError:
                time.sleep(0.05)
        stop = threading.Event()
        rng = random.Random(1234)
        players = [Player(port, clock, stop, random.Random(rng.random())) for _ in range(k)]
        visitor = Visitor(port, stop)
        for t in players + [visitor]:
            t.start()
        time.sleep(seconds)
        stop.set()
        rss = rss_kib(server.pid, "VmHWM")
        cpu = cpu_seconds(server.pid)
        for t in players + [visitor]:
            t.join(timeout=120)
        waits = [w for p in players for w in p.waits]
        replies = sum(p.replies for p in players)
        lat = visitor.latencies
        return {
            "k": k,
            "replies_per_s": replies / seconds,
            "wait_p50": pct(waits, 50), "wait_p99": pct(waits, 99),
            "visit_p50": pct(lat, 50), "visit_p99": pct(lat, 99),
            "visit_max": max(lat) if lat else float("nan"),
            "rss_mib": rss / 1024.0,
            "errors": sum(p.errors for p in players),
            "cpu_per_reply": cpu / replies if replies else float("nan"),
        }
    finally:
        stop_server(server, folder)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "antichess"))
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--players", default="1,2,4")
    ap.add_argument("--clock", type=int, default=300)
    ap.add_argument("extra", nargs="*", help="server options before the port")
    a = ap.parse_args()
    a.binary = os.path.abspath(a.binary)
    print("server: %s %s; %g s per round; %d s clocks; %d CPUs" % (
        a.binary, " ".join(a.extra), a.seconds, a.clock, os.cpu_count()))
    print("%7s %12s %10s %10s %10s %10s %10s %9s %6s %10s" % (
        "players", "replies/s", "wait p50", "wait p99", "visit p50",
        "visit p99", "visit max", "peak RSS", "errors", "CPU/reply"))
    for k in [int(x) for x in a.players.split(",")]:
        r = run_round(a.binary, a.extra, k, a.seconds, a.clock)
        print("%7d %12.2f %9.2fs %9.2fs %8.1fms %8.1fms %8.1fms %7.1fMiB %6d %9.2fs" % (
            r["k"], r["replies_per_s"], r["wait_p50"], r["wait_p99"],
            r["visit_p50"] * 1000, r["visit_p99"] * 1000, r["visit_max"] * 1000,
            r["rss_mib"], r["errors"], r["cpu_per_reply"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
