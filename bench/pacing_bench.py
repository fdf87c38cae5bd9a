#!/usr/bin/env python3
"""The computer's pacing: how long it takes over its first move and over a
middlegame move, at each level and clock, through the lobby as a player
sees it. Each game starts from the position with the computer (white) to
move; the time is from the lobby's answer to the state showing its move.

Usage: bench/pacing_bench.py SERVER_BINARY [LEVELS] [CLOCKS]
  LEVELS like 1-8 or 1,5,8; CLOCKS like 1+0,5+0,15+10."""

import json
import re
import sys
import time
import urllib.parse

from bench_support import fetch, start_server, stop_server
from watchers_bench import request

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1"
# A dozen moves in: a few pieces gone from each side, and no capture for
# the computer to be held to.
MIDDLE = "r1b1k2r/p1pp1ppp/2n1pn2/8/8/2N2N2/P1PPBPPP/R1B1K2R w - - 0 9"


def post_form(port, path, fields):
    """Sends the lobby's form; answers the number of the game it made."""
    head, _ = request(port, "POST", path,
                      urllib.parse.urlencode(fields).encode(),
                      "Content-Type: application/x-www-form-urlencoded\r\n")
    m = re.search(r"Location: /play/([0-9]+)", head)
    if not m:
        raise SystemExit("no game started: " + head)
    return m.group(1)


def first_move_ms(port, level, minutes, increment, fen):
    t0 = time.monotonic()
    g = post_form(port, "/play/new", {
        "name": "Bench", "opponent": "computer", "side": "black",
        "minutes": str(minutes), "increment": str(increment),
        "level": str(level), "fen": fen})
    version = None
    while True:
        q = "?since=%d" % version if version is not None else ""
        status, body = fetch(port, "/%s/api/state%s" % (g, q))
        s = json.loads(body)
        if s["ply"] >= 1:
            return (time.monotonic() - t0) * 1000
        version = s["version"]


def levels_of(text):
    out = []
    for part in text.split(","):
        a, _, b = part.partition("-")
        out += range(int(a), int(b or a) + 1)
    return out


def main():
    binary = sys.argv[1]
    levels = levels_of(sys.argv[2]) if len(sys.argv) > 2 else range(1, 9)
    clocks = (sys.argv[3] if len(sys.argv) > 3 else "1+0,5+0,15+10").split(",")
    proc, port, folder = start_server(binary, "pacing", ANTICHESS_JOURNAL="0",
                                     ANTICHESS_CREATE_RATE="0")
    try:
        print("| level | clock | first move (s) | middlegame move (s) |")
        print("|---|---|---|---|")
        for clock in clocks:
            minutes, increment = (int(x) for x in clock.split("+"))
            for level in levels:
                first = first_move_ms(port, level, minutes, increment, START)
                middle = first_move_ms(port, level, minutes, increment, MIDDLE)
                print("| %d | %s | %.2f | %.2f |" % (level, clock, first / 1000,
                                                      middle / 1000), flush=True)
    finally:
        stop_server(proc, folder)


if __name__ == "__main__":
    main()
