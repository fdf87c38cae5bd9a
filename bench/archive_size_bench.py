#!/usr/bin/env python3
"""The archive's size per game, from games played through the server.

Starts the server binary in a scratch folder with games let go a second
after their end, plays games against the computer through the JSON
interface (a random legal move each turn, at level 1 and 1+0, until the
game ends: a game of the length people play at that level), waits until
the archive has committed them all, then measures the archive: the bytes
a game takes in all (file or relations, indexes included), and the
lengths of its texts (journal, portable game notation).

Usage: bench/archive_size_bench.py [--binary build/antichess] [--games 100]
                                   [--players 4] [--minutes 1]
                                   [--database URL]
  --database: a postgresql:// URL (measured with pg_total_relation_size
  through psql); unset, the SQLite file archive.sqlite of the data folder.
"""

import argparse
import http.client
import json
import os
import random
import re
import sqlite3
import subprocess
import threading
import time

from bench_support import ROOT, start_server, stop_server


def call(port, method, path, jar, body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    h = dict(headers or {})
    if jar:
        h["Cookie"] = "; ".join("%s=%s" % kv for kv in jar.items())
    try:
        conn.request(method, path, body=body, headers=h)
        r = conn.getresponse()
        text = r.read().decode()
        for line in r.headers.get_all("Set-Cookie") or []:
            name, _, rest = line.partition("=")
            value = rest.split(";", 1)[0]
            if value:
                jar[name.strip()] = value
        return r.status, r.headers, text
    finally:
        conn.close()


def play_one(port, rng, minutes):
    """A game of Ann's (white) against the computer, to its end."""
    jar = {}
    status, headers, _ = call(
        port, "POST", "/play/new", jar,
        body="name=Ann&opponent=computer&level=1&side=white&minutes=%d"
        % minutes,
        headers={"Origin": "http://127.0.0.1:%d" % port,
                 "Content-Type": "application/x-www-form-urlencoded"})
    assert status == 303, status
    number = re.search(r"/play/([0-9]+)$", headers["Location"]).group(1)
    state = json.loads(call(port, "GET", "/%s/api/state" % number, jar)[2])
    while state["result"] is None:
        if state["to_move"] == "white" and state["legal"] and \
                not state["thinking"]:
            status, _, text = call(
                port, "POST", "/%s/api/move" % number, jar,
                body=json.dumps({"move": rng.choice(state["legal"])}),
                headers={"Content-Type": "application/json"})
            state = json.loads(text)
            continue
        # The computer's move: wait for the next version.
        text = call(port, "GET", "/%s/api/state?since=%d" %
                    (number, state["version"]), jar)[2]
        state = json.loads(text)
    return number


def metric(port, name):
    text = call(port, "GET", "/metrics", {})[2]
    m = re.search(r"^%s ([0-9.e+-]+)$" % name, text, re.M)
    return float(m.group(1)) if m else 0.0


def psql(url, sql):
    return subprocess.run(["psql", url, "-AtqX", "-c", sql], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(ROOT, "build",
                                                         "antichess"))
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--minutes", type=int, default=1)
    parser.add_argument("--players", type=int, default=4)
    parser.add_argument("--database", default="")
    args = parser.parse_args()
    settings = {"ANTICHESS_RETIRE_DECIDED": "1", "ANTICHESS_CREATE_RATE": "0"}
    if args.database:
        settings["ANTICHESS_DATABASE"] = args.database
    proc, port, folder = start_server(args.binary, "antichess-archive-size-",
                                      **settings)
    try:
        left = [args.games]
        lock = threading.Lock()

        def player(i):
            rng = random.Random(i)
            while True:
                with lock:
                    if left[0] == 0:
                        return
                    left[0] -= 1
                play_one(port, rng, args.minutes)

        started = time.time()
        threads = [threading.Thread(target=player, args=(i,))
                   for i in range(args.players)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        while metric(port, "antichess_archive_written_total") < args.games:
            time.sleep(0.2)
        took = time.time() - started
        texts_sql = ("SELECT avg(length(j.journal)), avg(length(g.pgn)), "
                     "avg(g.plies) FROM archive_games AS g JOIN "
                     "archive_journals AS j ON j.number = g.number")
        if args.database:
            games = int(psql(args.database,
                             "SELECT count(*) FROM archive_games"))
            total = int(psql(args.database,
                             "SELECT sum(pg_total_relation_size(c.oid)) FROM "
                             "pg_class c JOIN pg_namespace n ON "
                             "n.oid = c.relnamespace WHERE c.relkind = 'r' "
                             "AND c.relname LIKE 'archive_%'"))
            texts = psql(args.database, texts_sql).split("|")
            where = "PostgreSQL (tables, TOAST and indexes)"
        else:
            path = os.path.join(folder, "archive.sqlite")
            db = sqlite3.connect(path)
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
            games = db.execute("SELECT count(*) FROM archive_games").fetchone()[0]
            texts = db.execute(texts_sql).fetchone()
            db.close()
            total = os.path.getsize(path)
            where = "SQLite (the file, after a checkpoint)"
        print("%d games played in %.0f s, archived in %s" % (games, took, where))
        print("  %.0f bytes a game in all (%d bytes for %d games)"
              % (total / games, total, games))
        print("  a game's texts on average: journal %.0f bytes, PGN %.0f "
              "bytes, %.0f plies" % tuple(float(t) for t in texts))
    finally:
        stop_server(proc, folder)


if __name__ == "__main__":
    main()
