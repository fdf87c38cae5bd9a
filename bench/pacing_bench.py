#!/usr/bin/env python3
"""The computer's pacing: how long it takes over its moves at each level and
clock, through the lobby and the live interface as a player sees it. For
each level and clock two games are played, one from the usual start and one
from a middlegame, the computer white and the benchmark black, answering at
once with a move picked by a fixed seed; each of the computer's first MOVES
moves in each game is timed from the answer that made it the computer's
turn (the lobby's redirect, the benchmark's move) to the state showing its
move. Forced moves count too: they are part of a game's pace.

Usage: bench/pacing_bench.py SERVER_BINARY [LEVELS] [CLOCKS] [MOVES]
  LEVELS like 1-8 or 1,5,8; CLOCKS like 1+0,3+0,3+2,5+0,15+10; MOVES the
  computer's moves timed in each game (5)."""

import json
import os
import platform
import random
import re
import sys
import time
import urllib.parse

from bench_support import fetch, start_server, stop_server
from watchers_bench import cookies_of, request

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1"
# A dozen moves in: a few pieces gone from each side, and no capture for
# the computer to be held to.
MIDDLE = "r1b1k2r/p1pp1ppp/2n1pn2/8/8/2N2N2/P1PPBPPP/R1B1K2R w - - 0 9"


def new_game(port, level, minutes, increment, fen):
    """Sends the lobby's form; answers the game's number and black's keys."""
    head, _ = request(port, "POST", "/play/new", urllib.parse.urlencode({
        "name": "Bench", "opponent": "computer", "side": "black",
        "minutes": str(minutes), "increment": str(increment),
        "level": str(level), "fen": fen}).encode(),
        "Content-Type: application/x-www-form-urlencoded\r\n")
    m = re.search(r"Location: /play/([0-9]+)", head)
    if not m:
        raise SystemExit("no game started: " + head)
    return m.group(1), cookies_of(head)


def wait_for_ply(port, game, jar, ply, version):
    """Waits (long polls) until the game has made ply moves or is over."""
    while True:
        q = "?since=%d" % version if version is not None else ""
        _, body = fetch(port, "/%s/api/state%s" % (game, q), jar=dict(jar))
        s = json.loads(body)
        if s["ply"] >= ply or s["result"] is not None:
            return s
        version = s["version"]


def game_times(port, level, minutes, increment, fen, moves, rng):
    """The milliseconds each of the computer's first moves took."""
    t0 = time.monotonic()
    game, jar = new_game(port, level, minutes, increment, fen)
    cookie = "; ".join("%s=%s" % kv for kv in jar.items())
    times = []
    ply, version = 1, None
    while len(times) < moves:
        s = wait_for_ply(port, game, jar, ply, version)
        if s["ply"] < ply:
            break  # over before the computer moved
        times.append((time.monotonic() - t0) * 1000)
        if s["result"] is not None or not s["legal"]:
            break
        move = rng.choice(sorted(s["legal"]))
        t0 = time.monotonic()
        head, rest = request(port, "POST", "/%s/api/move" % game,
                             json.dumps({"move": move}).encode(),
                             "Content-Type: application/json\r\n"
                             "Cookie: %s\r\n" % cookie)
        s = json.loads(rest)
        if "error" in s or s["result"] is not None:
            break
        ply, version = s["ply"] + 1, s["version"]
    return times


def levels_of(text):
    out = []
    for part in text.split(","):
        a, _, b = part.partition("-")
        out += range(int(a), int(b or a) + 1)
    return out


def main():
    binary = sys.argv[1]
    levels = levels_of(sys.argv[2]) if len(sys.argv) > 2 else range(1, 9)
    clocks = (sys.argv[3] if len(sys.argv) > 3
              else "1+0,3+0,3+2,5+0,15+10").split(",")
    moves = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    proc, port, folder = start_server(binary, "pacing", ANTICHESS_JOURNAL="0",
                                     ANTICHESS_CREATE_RATE="0")
    try:
        print("machine: %s, %d processors, load %.1f at the start" % (
            platform.processor() or platform.machine(), os.cpu_count(),
            os.getloadavg()[0]))
        print("| clock | level | moves | mean (s) | worst (s) |")
        print("|---|---|---|---|---|")
        for clock in clocks:
            minutes, increment = (int(x) for x in clock.split("+"))
            for level in levels:
                rng = random.Random(level * 1000 + minutes * 10 + increment)
                times = []
                for fen in (START, MIDDLE):
                    times += game_times(port, level, minutes, increment, fen,
                                        moves, rng)
                print("| %s | %d | %d | %.2f | %.2f |" % (
                    clock, level, len(times),
                    sum(times) / len(times) / 1000, max(times) / 1000),
                    flush=True)
    finally:
        stop_server(proc, folder)


if __name__ == "__main__":
    main()
