#!/usr/bin/env python3
"""The cost of the games' journals.

1. Moves per second: K clients, each with its own game between two people
   (the client holds both seats), send a stream of moves for a fixed time,
   each move as soon as the answer to the last one arrived. The knights go
   out and back (g1-f3, g8-f6, f3-g1, f6-g8, ...), so every move is legal
   and the games never end. Run once with the journals on
   (ANTICHESS_JOURNAL=1, each answer waits for its round's fdatasync) and
   once with them off (ANTICHESS_JOURNAL=0); reports both rates, their
   ratio, and the fdatasync calls per move the grouping made.
2. Start-up: a games folder of N journals (each a game of a few moves), and
   the time from starting the server to its first answer, which comes after
   every game has been rebuilt.

Usage: bench/journal_bench.py [--binary build/antichess] [--seconds 10]
                              [--clients 8] [--journals 10000]
"""

import argparse
import os
import re
import subprocess
import time

from bench_support import ROOT, data_folder, fetch, free_port, run_for, stop_server

CYCLE = [(0, "g1", "f3"), (1, "g8", "f6"), (0, "f3", "g1"), (1, "f6", "g8")]


def start(binary, folder, env):
    port = free_port()
    proc = subprocess.Popen(
        [binary, str(port), "http://localhost:%d/" % port], cwd=folder,
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, port


def wait_answer(port, proc, limit=120):
    """Seconds until the welcome page is answered."""
    t0 = time.monotonic()
    while time.monotonic() - t0 < limit:
        if proc.poll() is not None:
            raise RuntimeError("server exited")
        try:
            if fetch(port, "/welcome", timeout=limit)[0] == 200:
                return time.monotonic() - t0
        except OSError:
            time.sleep(0.002)
    raise RuntimeError("server did not answer")


def moves_per_second(binary, journal_on, seconds, clients):
    folder = data_folder("journal_bench_")
    env = dict(os.environ, ANTICHESS_JOURNAL="1" if journal_on else "0")
    proc, port = start(binary, folder, env)
    try:
        wait_answer(port, proc)
        counts = [0] * clients

        def player(i, stop):
            jar = {}
            status, body = fetch(port, "/new_game?name=p%d&opponent=Human"
                                 "&side=white" % i, jar=jar)
            game = re.search(r"localhost:\d+/(\d+)/", body).group(1)
            n = 0
            while not stop.is_set():
                who, a, b = CYCLE[n % 4]
                status, _ = fetch(port, "/%s/%d/board/move?player=%d&from=%s"
                                  "&to=%s" % (game, n, who, a, b), jar=jar)
                if status != 200:
                    raise RuntimeError("move refused: %d" % status)
                n += 1
                counts[i] = n

        run_for(seconds, player, clients)
        return sum(counts) / seconds, sum(counts)
    finally:
        stop_server(proc, folder)


def startup_seconds(binary, journals):
    """Makes one real journal of a few moves, copies it under journals
    numbers, and times a start on that folder."""
    folder = data_folder("journal_bench_")
    env = dict(os.environ, ANTICHESS_JOURNAL="1")
    proc, port = start(binary, folder, env)
    try:
        wait_answer(port, proc)
        jar = {}
        status, body = fetch(port, "/new_game?name=ann&opponent=Human"
                             "&side=white", jar=jar)
        game = re.search(r"localhost:\d+/(\d+)/", body).group(1)
        for n in range(8):
            who, a, b = CYCLE[n % 4]
            fetch(port, "/%s/%d/board/move?player=%d&from=%s&to=%s"
                  % (game, n, who, a, b), jar=jar)
    finally:
        stop_server(proc)
    games = os.path.join(folder, "games")
    text = open(os.path.join(games, game + ".journal")).read()
    os.remove(os.path.join(games, game + ".journal"))
    for i in range(journals):
        number = str(10**12 + i)
        with open(os.path.join(games, number + ".journal"), "w") as f:
            f.write(text.replace(" " + game + " ", " " + number + " ", 1))
    proc, port = start(binary, folder, env)
    try:
        return wait_answer(port, proc)
    finally:
        stop_server(proc, folder)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "antichess"))
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--clients", type=int, default=8)
    ap.add_argument("--journals", type=int, default=10000)
    args = ap.parse_args()
    args.binary = os.path.abspath(args.binary)
    off, _ = moves_per_second(args.binary, False, args.seconds, args.clients)
    on, _ = moves_per_second(args.binary, True, args.seconds, args.clients)
    print("moves/s, %d clients: journal off %.0f, on %.0f (%.0f%%)"
          % (args.clients, off, on, 100.0 * on / off if off else 0))
    print("start-up with %d journals: %.2f s"
          % (args.journals, startup_seconds(args.binary, args.journals)))


if __name__ == "__main__":
    main()
