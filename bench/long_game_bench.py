#!/usr/bin/env python3
"""A visitor's wait while a long game is read by many.

Starts the server binary in a scratch folder (journals off), plays a game
between two people to PLIES moves (default 2,000, knights going back and
forth) through the JSON interface, and then, for SECONDS:

- READERS clients (default 8, each its own process) fetch the long game's
  whole state (/NUMBER/api/state) and its moves as text (game.pgn) in
  turn, as fast as they are answered;
- WATCHERS state requests (default 1,000) wait on the long game (each
  names the version it has; answered, it asks again with the new one);
  once a second a player of the long game changes its name, which wakes
  every one of them;
- a visitor asks for the welcome page and makes a move in another game
  (two people, knights back and forth), one after the other, timing each.

Reports the visitor's p50, p99 and max for both, with the readers' and
watchers' answers. Run it on two builds to compare them.

Usage: bench/long_game_bench.py [--binary build/antichess] [--plies 2000]
       [--readers 8] [--watchers 1000] [--seconds 10]
"""

import argparse
import json
import multiprocessing
import os
import time

from bench_support import (ROOT, StateWatchers, fetch, pct, start_server,
                           stop_server)
from watchers_bench import Game

# Knights out and back: white g1-f3, black g8-f6, white f3-g1, black f6-g8.
SHUFFLE = ["g1-f3", "g8-f6", "f3-g1", "f6-g8"]


def play(game, plies, start=0):
    for i in range(start, start + plies):
        jar = game.white if i % 2 == 0 else game.black
        head, body = game.act(jar, "move", {"move": SHUFFLE[i % 4]})
        if " 200 " not in head.split("\n")[0]:
            raise SystemExit("move %d refused: %s %s" % (i, head.split("\n")[0], body[:200]))


def cpu_seconds(pid):
    """The processor time (user and system) a process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def reader(port, number, until, counts):
    """Fetches the state and the moves as text until the time is up."""
    n = 0
    nbytes = 0
    while time.time() < until:
        for path in ("/%s/api/state" % number, "/%s/game.pgn" % number):
            status, body = fetch(port, path)
            if status == 200:
                n += 1
                nbytes += len(body)
    counts.put((n, nbytes))


class Watchers(StateWatchers):
    """Holds n waiting state requests on one game; asks again when answered.
    Runs in a process of its own, so that its reading does not slow the
    visitor's measurements."""

    def __init__(self, port, number, version, n, ready, stop, counts):
        super().__init__(port)
        self.number, self.version, self.n = number, version, n
        self.ready, self.stop, self.counts = ready, stop, counts

    def run(self):
        for _ in range(self.n):
            self.ask(self.number, self.version)
        self.ready.set()
        self.serve(self.stop.is_set)
        self.counts.put((self.answers, self.bytes))


def watch(*args):
    Watchers(*args).run()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "antichess"))
    p.add_argument("--plies", type=int, default=2000)
    p.add_argument("--readers", type=int, default=8)
    p.add_argument("--watchers", type=int, default=1000)
    p.add_argument("--seconds", type=float, default=10)
    a = p.parse_args()
    server, port, folder = start_server(a.binary, "antichess-long-game-",
                                        ANTICHESS_JOURNAL="0")
    try:
        long_game = Game(port)
        t0 = time.time()
        play(long_game, a.plies)
        made = time.time() - t0
        state = long_game.state()
        _, pgn = fetch(port, "/%s/game.pgn" % long_game.number)
        print("long game: %d plies made in %.1f s; whole state %.1f KiB, "
              "moves as text %.1f KiB"
              % (state["ply"], made, len(json.dumps(state)) / 1024.0,
                 len(pgn) / 1024.0))
        other = Game(port)

        ready, stop, watched = (multiprocessing.Event(), multiprocessing.Event(),
                                multiprocessing.Queue())
        watchers = multiprocessing.Process(
            target=watch, args=(port, long_game.number, state["version"],
                                a.watchers, ready, stop, watched))
        watchers.start()
        ready.wait()
        time.sleep(1.0)  # let the server take every watcher in

        began, cpu_began = time.time(), cpu_seconds(server.pid)
        until = began + a.seconds
        counts = multiprocessing.Queue()
        readers = [multiprocessing.Process(
            target=reader, args=(port, long_game.number, until, counts))
            for _ in range(a.readers)]
        for r in readers:
            r.start()

        welcome, moves = [], []
        ply = 0
        next_change = time.time() + 1.0
        changes = 0
        while time.time() < until:
            if time.time() >= next_change:
                long_game.act(long_game.white, "name",
                              {"name": "A%d" % changes})
                changes += 1
                next_change += 1.0
            t = time.perf_counter()
            status, _ = fetch(port, "/welcome")
            welcome.append((time.perf_counter() - t) * 1000)
            if status != 200:
                raise SystemExit("welcome answered %d" % status)
            if ply == 1000:  # far from the limit of moves: a fresh game
                other = Game(port)
                ply = 0
            jar = other.white if ply % 2 == 0 else other.black
            t = time.perf_counter()
            head, answer = other.act(jar, "move", {"move": SHUFFLE[ply % 4]})
            moves.append((time.perf_counter() - t) * 1000)
            if " 200 " not in head.split("\n")[0]:
                raise SystemExit("visitor's move %d refused: %s %s" % (ply, head.split("\n")[0], answer[:300]))
            ply += 1
        cpu = (cpu_seconds(server.pid) - cpu_began) / (time.time() - began)
        read = [counts.get() for _ in readers]
        for r in readers:
            r.join()
        stop.set()
        answers, answer_bytes = watched.get()
        watchers.join()

        print("readers: %d, answers %d (%.1f MiB); watchers: %d, answers %d "
              "(%.1f MiB) after %d changes"
              % (a.readers, sum(n for n, _ in read),
                 sum(b for _, b in read) / 1048576.0, a.watchers,
                 answers, answer_bytes / 1048576.0, changes))
        for name, times in (("welcome page", welcome), ("move", moves)):
            print("visitor's %s: %d, p50 %.2f ms, p99 %.2f ms, max %.2f ms"
                  % (name, len(times), pct(times, 50), pct(times, 99),
                     max(times)))
        print("server's processor use: %.0f%% of one core (load average %.1f "
              "on %d processors)" % (100 * cpu, os.getloadavg()[0],
                                     os.cpu_count()))
        both = welcome + moves
        print("visitor overall: p99 %.2f ms" % pct(both, 99))
    finally:
        stop_server(server, folder)


if __name__ == "__main__":
    main()
