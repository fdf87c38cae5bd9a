#!/usr/bin/env python3
"""The archive with a million games, through the server: an archive filled
by archive_fill (made by the generator, not played, every game the clone
of one game played here first, under its own number) is read by a server
that answers

  - an archived game's classic page (a number it does not serve: looked up,
    rebuilt from its journal; the numbers drawn at random, so nearly every
    one is a first visit),
  - a player's filtered list (/games?player=...&result=...),
  - the PGN export of a heavy player's games (games a second, and the
    server's memory before, during and after),
  - and a visitor's page (the lobby) while exports run,

each timed from the request to the last byte, p50 and p99.

Usage: archive_site_bench.py --build BUILD_DIR [--games 1000000]
           [--database sqlite|postgresql] [--views 2000]
The PostgreSQL run starts its own server (tests/support/postgres_server.py).
"""
import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import (ROOT, fetch, pct, rss_kib,  # noqa: E402
                           start_server, stop_server)

sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

FIRST = 1000000000


def timed(port, path):
    t = time.perf_counter()
    status, body = fetch(port, path)
    return status, body, (time.perf_counter() - t) * 1000.0


def play_template(binary, path):
    """Plays one game between two people on a server of its own to its
    end, waits for the archive to have it, and writes its journal and PGN
    as archive_fill's template."""
    import json
    import sqlite3
    proc, port, folder = start_server(binary, "archive-template-")
    try:
        jars = [{}, {}]
        number = post(port, "/play/new",
                      "name=Ann&opponent=person&side=white&minutes=5",
                      "application/x-www-form-urlencoded", jars[0])
        number = number.rsplit("/", 1)[1]
        post(port, "/%s/api/join" % number, json.dumps({"name": "Bob"}),
             "application/json", jars[1])
        while True:
            state = json.loads(fetch(port, "/%s/api/state" % number)[1])
            if state["result"] is not None:
                break
            jar = jars[0 if state["to_move"] == "white" else 1]
            mine = json.loads(fetch(port, "/%s/api/state" % number,
                                    jar=jar)[1])
            post(port, "/%s/api/move" % number,
                 json.dumps({"move": mine["legal"][0]}), "application/json",
                 jar)
        db = os.path.join(folder, "archive.sqlite")
        deadline = time.time() + 60
        while True:
            try:
                with sqlite3.connect(db) as c:
                    row = c.execute(
                        "SELECT j.journal, g.pgn FROM archive_games g JOIN "
                        "archive_journals j ON j.number = g.number WHERE "
                        "g.number = ?", (number,)).fetchone()
            except sqlite3.Error:
                row = None
            if row:
                break
            if time.time() > deadline:
                raise SystemExit("the played game did not reach the archive")
            time.sleep(0.2)
        with open(path, "w") as f:
            f.write(row[0] + "-- pgn --\n" + row[1])
        print("template: game %s, %d plies, journal %d bytes, PGN %d bytes"
              % (number, state["ply"], len(row[0]), len(row[1])))
    finally:
        stop_server(proc, folder)


def post(port, path, body, kind, jar):
    """One POST; answers the Location of the answer (or its body)."""
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    headers = {"Content-Type": kind, "Origin": "http://127.0.0.1:%d" % port}
    if jar:
        headers["Cookie"] = "; ".join("%s=%s" % kv for kv in jar.items())
    conn.request("POST", path, body=body, headers=headers)
    r = conn.getresponse()
    text = r.read().decode()
    for line in r.headers.get_all("Set-Cookie") or []:
        name, _, rest = line.partition("=")
        jar[name.strip()] = rest.split(";", 1)[0]
    conn.close()
    if r.status >= 400:
        raise SystemExit("POST %s: %d %s" % (path, r.status, text[:200]))
    return r.headers.get("Location") or text


def export(port, path, on_bytes=None):
    """Reads a whole export; answers (games, bytes, seconds)."""
    t = time.perf_counter()
    games = total = 0
    with socket.create_connection(("127.0.0.1", port), timeout=300) as s:
        s.sendall(("GET %s HTTP/1.0\r\n\r\n" % path).encode())
        tail = b""
        while True:
            b = s.recv(1 << 16)
            if not b:
                break
            total += len(b)
            games += (tail + b).count(b"[Event ")
            tail = b[-8:]
            if on_bytes:
                on_bytes(total)
    return games, total, time.perf_counter() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--games", type=int, default=1000000)
    ap.add_argument("--database", default="sqlite",
                    choices=["sqlite", "postgresql"])
    ap.add_argument("--views", type=int, default=2000)
    args = ap.parse_args()

    binary = os.path.join(args.build, "antichess")
    folder = tempfile.mkdtemp(prefix="archive-bench-")
    shutil.copy(os.path.join(ROOT, "boards", "initial.brd"), folder)
    pg = None
    if args.database == "postgresql":
        import postgres_server
        pg = postgres_server.PostgresServer()
        database = pg.start()
    else:
        database = os.path.join(folder, "archive.sqlite")
    try:
        template = os.path.join(folder, "template.txt")
        play_template(binary, template)
        fill = [os.path.join(args.build, "archive_fill"), database,
                "--games", str(args.games), "--first", str(FIRST),
                "--template", template]
        t = time.time()
        out = subprocess.run(fill, check=True, capture_output=True, text=True)
        print("filled %d games in %.0f s" % (args.games, time.time() - t))
        print("  " + out.stdout.strip().splitlines()[-1])
        proc, port, _ = start_server(binary, "", folder=folder,
                                     ANTICHESS_DATABASE=database if pg else "")
        try:
            run(proc, port, args)
        finally:
            stop_server(proc)
    finally:
        if pg:
            pg.remove()
        shutil.rmtree(folder, ignore_errors=True)


def run(proc, port, args):
    rng = random.Random(7)
    # An archived game's page, first visits.
    times = []
    for _ in range(args.views):
        n = FIRST + rng.randrange(args.games)
        status, _, ms = timed(port, "/%d/" % n)
        if status != 200:
            raise SystemExit("archived page %d: %d" % (n, status))
        times.append(ms)
    print("archived game's page: p50 %.2f ms, p99 %.2f ms (%d first visits)"
          % (pct(times, 50), pct(times, 99), len(times)))
    # A player's filtered list, players drawn from the pool and the heavy.
    names = ["Marathon", "nightowl", "Blitzer", "Computer"]
    status, body, _ = timed(port, "/games")
    if status != 200:
        raise SystemExit("/games: %d" % status)
    import re
    names += list(set(re.findall(r'player=([A-Za-z0-9_]+)', body)))[:40]
    times = []
    for i in range(args.views):
        name = names[i % len(names)]
        q = ["player=" + name.upper() if i % 2 else "player=" + name]
        if i % 3 == 0:
            q.append("result=1-0")
        if i % 5 == 0:
            q.append("control=5%2B0")
        status, _, ms = timed(port, "/games?" + "&".join(q))
        if status != 200:
            raise SystemExit("list %s: %d" % (q, status))
        times.append(ms)
    print("a player's filtered list: p50 %.2f ms, p99 %.2f ms (%d pages)"
          % (pct(times, 50), pct(times, 99), len(times)))
    # The export of a heavy player's games, with visitors meanwhile.
    peak = [rss_kib(proc.pid)]
    before = peak[0]

    def watch(_):
        peak[0] = max(peak[0], rss_kib(proc.pid))
    visitor = []
    done = threading.Event()

    def visit():
        while not done.is_set():
            status, _, ms = timed(port, "/play")
            visitor.append(ms)
    v = threading.Thread(target=visit)
    v.start()
    games, size, seconds = export(port, "/games.pgn?player=Marathon", watch)
    games2, size2, seconds2 = export(port, "/games.pgn", watch)
    done.set()
    v.join()
    after = rss_kib(proc.pid)
    print("export of one player's games: %d games, %.1f MB in %.1f s: "
          "%.0f games/s" % (games, size / 1e6, seconds, games / seconds))
    print("export of every game: %d games, %.1f MB in %.1f s: %.0f games/s"
          % (games2, size2 / 1e6, seconds2, games2 / seconds2))
    print("server memory: %d KiB before, %d KiB at most during, %d KiB "
          "after" % (before, peak[0], after))
    print("a visitor's page while exports run: p50 %.2f ms, p99 %.2f ms "
          "(%d views)" % (pct(visitor, 50), pct(visitor, 99), len(visitor)))


if __name__ == "__main__":
    main()
