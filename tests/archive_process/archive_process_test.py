#!/usr/bin/env python3
"""The archive of finished games with the real server.

    archive_process_test.py kill       BINARY SOURCE  # kill -9 at various
                                                      # moments, SQLite
    archive_process_test.py down       BINARY SOURCE  # PostgreSQL stopped
                                                      # and started again
    archive_process_test.py read_only  BINARY SOURCE  # PostgreSQL read-only
                                                      # for a while

Each starts the server with games let go a second after their end (and two
seconds idle), plays games through HTTP (resigned, aborted, left
undecided), and checks that every game made ends in the archive exactly
once, that no journal is deleted before its game is committed, and that
the archive's status (/healthz, /metrics) tells what is going on. Every
wait polls with a deadline; nothing sleeps to pass the time.
"""
import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))

DEADLINE_S = 120


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, seconds=DEADLINE_S):
    """Polls check() until it answers something true; fails after seconds."""
    until = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > until:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def request(port, method, path, body=None, headers=None, jar=None):
    """One request; (status, headers, text). jar, a dict of cookies, is
    sent and takes what the answer sets."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    h = dict(headers or {})
    if jar:
        h["Cookie"] = "; ".join("%s=%s" % kv for kv in jar.items())
    try:
        conn.request(method, path, body=body, headers=h)
        r = conn.getresponse()
        text = r.read().decode("utf-8", "replace")
        if jar is not None:
            for line in r.headers.get_all("Set-Cookie") or []:
                name, _, rest = line.partition("=")
                value = rest.split(";", 1)[0]
                if value:
                    jar[name.strip()] = value
        return r.status, r.headers, text
    finally:
        conn.close()


class Server:
    """The server in a data folder of the test's own."""

    def __init__(self, binary, folder, **settings):
        self.binary = binary
        self.folder = folder
        self.settings = settings
        self.port = free_port()
        self.process = None
        self.starts = 0

    def start(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("ANTICHESS_")}
        env.update({"ANTICHESS_RETIRE_DECIDED": "1",
                    "ANTICHESS_RETIRE_IDLE": "2",
                    "ANTICHESS_CREATE_RATE": "0",
                    "ANTICHESS_MAX_SEARCHES": "1"})
        env.update(self.settings)
        self.starts += 1
        self.log = open(os.path.join(self.folder, "server-%d.log" %
                                     self.starts), "wb")
        self.process = subprocess.Popen(
            [self.binary, str(self.port), "http://localhost:%d/" % self.port],
            env=env, cwd=self.folder, stdout=self.log, stderr=self.log)
        wait_for("the server to listen", self.listening)

    def listening(self):
        if self.process.poll() is not None:
            raise AssertionError("the server ended: " + self.output())
        try:
            socket.create_connection(("127.0.0.1", self.port), 1).close()
            return True
        except OSError:
            return False

    def output(self):
        with open(os.path.join(self.folder, "server-%d.log" % self.starts),
                  errors="replace") as f:
            return f.read()

    def kill(self):
        """kill -9: nothing of the server's ends in order."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(DEADLINE_S)
        self.log.close()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(DEADLINE_S)
        self.log.close()
        assert code == 0, "the server ended with %d: %s" % (code,
                                                            self.output())

    # -- games --

    def new_game(self, opponent="person", minutes=5):
        jar = {}
        status, headers, body = request(
            self.port, "POST", "/play/new",
            body="name=Ann&opponent=%s&side=white&minutes=%d" %
            (opponent, minutes),
            headers={"Origin": "http://localhost:%d" % self.port,
                     "Content-Type": "application/x-www-form-urlencoded"},
            jar=jar)
        assert status == 303, (status, body)
        number = re.search(r"/play/([0-9]+)$", headers["Location"]).group(1)
        return number, jar

    def act(self, number, action, jar, fields=None):
        status, _, body = request(
            self.port, "POST", "/%s/api/%s" % (number, action),
            body=json.dumps(fields or {}),
            headers={"Content-Type": "application/json"}, jar=jar)
        assert status == 200, (number, action, status, body)

    def metrics(self):
        status, _, text = request(self.port, "GET", "/metrics")
        assert status == 200, status
        values = {}
        for line in text.splitlines():
            m = re.match(r"^(antichess_archive_[a-z_]+) ([0-9.e+-]+)$", line)
            if m:
                values[m.group(1)] = float(m.group(2))
        return values

    def health(self):
        status, _, text = request(self.port, "GET", "/healthz")
        return status, text


def play(server, games, kinds):
    """Makes a game of each kind ("resign", "abort", "open": left
    undecided) and notes its number and the reason it ends with."""
    for kind in kinds:
        number, jar = server.new_game()
        if kind == "resign":
            server.act(number, "resign", jar)
            games[number] = "resignation"
        elif kind == "abort":
            server.act(number, "abort", jar)
            games[number] = "aborted"
        else:
            games[number] = "abandoned"


def journals(folder):
    """The journals in a folder (numbers)."""
    if not os.path.isdir(folder):
        return set()
    return {name[:-8] for name in os.listdir(folder)
            if name.endswith(".journal")}


def check_journals_kept(data, games, archived):
    """Every game not yet in the archive still has its journal, in games/
    or in games/finished/."""
    there = journals(os.path.join(data, "games")) | \
        journals(os.path.join(data, "games", "finished"))
    missing = [n for n in games if n not in archived and n not in there]
    assert not missing, "journals deleted before their commit: %s" % missing


# ---- SQLite, killed at various moments ----

def sqlite_rows(path):
    """The archive's games, number -> (reason, result, journal); empty when
    there is no archive yet."""
    if not os.path.exists(path):
        return {}
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=30)
    try:
        try:
            rows = db.execute(
                "SELECT g.number, g.reason, g.result, j.journal FROM "
                "archive_games AS g JOIN archive_journals AS j "
                "ON j.number = g.number").fetchall()
        except sqlite3.OperationalError as e:
            if "no such table" in str(e):
                return {}
            raise
        return {r[0]: (r[1], r[2], r[3]) for r in rows}
    finally:
        db.close()


def test_kill(binary, source):
    rng = random.Random(20261218)
    data = tempfile.mkdtemp(prefix="antichess-archive-kill-")
    try:
        shutil.copy(os.path.join(source, "boards/initial.brd"), data)
        database = os.path.join(data, "archive.sqlite")
        server = Server(binary, data)
        games = {}
        # Kill moments: at once after the last answer (nothing told yet);
        # as soon as a write has committed (others on their way); after a
        # short random wait (games being let go); mid-burst (a game made
        # while the kill comes).
        moments = ["at once", "first commit", "random", "random",
                   "mid-burst", "first commit"]
        for round_number, moment in enumerate(moments):
            server.start()
            before = server.metrics().get("antichess_archive_written_total",
                                          0)
            kinds = ["resign"] * 4 + ["abort", "open"]
            rng.shuffle(kinds)
            if moment == "mid-burst":
                play(server, games, kinds[:3])
                server.kill()
                check_journals_kept(data, games, sqlite_rows(database))
                continue
            play(server, games, kinds)
            if moment == "first commit":
                wait_for("a commit", lambda: server.metrics().get(
                    "antichess_archive_written_total", 0) > before)
            elif moment == "random":
                deadline = time.monotonic() + rng.uniform(0.2, 3.0)
                wait_for("the moment", lambda: time.monotonic() > deadline)
            server.kill()
            check_journals_kept(data, games, sqlite_rows(database))
        # Started again, every game reaches the archive, once, and every
        # journal goes.
        server.start()

        def all_archived():
            rows = sqlite_rows(database)
            check_journals_kept(data, games, rows)
            return (set(games) <= set(rows) and
                    not journals(os.path.join(data, "games")) and
                    not journals(os.path.join(data, "games", "finished")))
        wait_for("every game in the archive", all_archived)
        rows = sqlite_rows(database)
        assert set(rows) == set(games), (set(rows) ^ set(games))
        for number, reason in games.items():
            got, result, journal = rows[number]
            assert got == reason, (number, got, reason)
            assert result == ("0-1" if reason == "resignation" else "*"), \
                (number, result)
            assert journal.startswith("antichess-journal 1\ncreate "), number
            assert "\nkey " not in journal, number
        m = server.metrics()
        assert m["antichess_archive_waiting_games"] == 0, m
        assert m["antichess_archive_reachable"] == 1, m
        assert server.health() == (200, "ok\n"), server.health()
        server.stop()
        damaged = os.path.join(data, "games", "damaged")
        assert not os.path.isdir(damaged) or not os.listdir(damaged), \
            os.listdir(damaged)
        print("%d games over %d kills, each archived once"
              % (len(games), len(moments)))
    finally:
        shutil.rmtree(data, ignore_errors=True)


# ---- PostgreSQL out of reach, or read-only ----

def pg_rows(url):
    """The archive's games in PostgreSQL, number -> reason; None when the
    database does not answer."""
    done = subprocess.run(
        ["psql", url, "-AtqX", "-c",
         "SELECT number, reason FROM archive_games"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        if "does not exist" in done.stderr:
            return {}
        return None
    rows = {}
    for line in done.stdout.splitlines():
        number, _, reason = line.partition("|")
        rows[number] = reason
    return rows


def psql(url, sql):
    subprocess.run(["psql", url, "-AtqX", "-c", sql], check=True,
                   stdout=subprocess.DEVNULL)


def pg_case(binary, source, outage):
    from postgres_server import PostgresServer
    pg = PostgresServer()
    pg.start()
    # Its connections are trusted: the password goes unused, and must
    # never be written anywhere.
    password = "pw-%s" % os.urandom(8).hex()
    url = pg.url().replace("://antichess@", "://antichess:%s@" % password)
    data = tempfile.mkdtemp(prefix="antichess-archive-pg-")
    try:
        shutil.copy(os.path.join(source, "boards/initial.brd"), data)
        server = Server(binary, data, ANTICHESS_DATABASE=url)
        server.start()
        games = {}
        play(server, games, ["resign", "abort", "open"])
        wait_for("the first games archived",
                 lambda: set(games) <= set(pg_rows(url) or {}))
        archived = pg_rows(url)

        # The outage: the database stopped, or read-only.
        if outage == "down":
            pg.stop()
        else:
            psql(url, "ALTER SYSTEM SET default_transaction_read_only = on")
            psql(url, "SELECT pg_reload_conf()")
        play(server, games, ["resign", "resign", "open", "abort"])
        wait_for("the archive out of reach", lambda: server.metrics().get(
            "antichess_archive_reachable") == 0)
        # The games wait in their journals, let go or not; the shard
        # still serves (200), and says what is wrong.
        wait_for("the games let go", lambda: len(journals(
            os.path.join(data, "games", "finished"))) == 4)
        check_journals_kept(data, games, archived)
        status, text = server.health()
        assert status == 200 and text.startswith("ok\n") and \
            "out of reach" in text and password not in text, (status, text)
        m = server.metrics()
        assert m["antichess_archive_waiting_games"] == 4, m
        assert m["antichess_archive_failures_total"] >= 1, m
        # A restart while it lasts: the journals of finished/ wait for it.
        server.stop()
        server.start()
        play(server, games, ["resign"])
        wait_for("the restarted server out of reach", lambda:
                 server.metrics().get("antichess_archive_reachable") == 0)
        check_journals_kept(data, games, archived)
        failures = server.metrics()["antichess_archive_failures_total"]
        # Over: every game reaches the archive, once, and its journal goes.
        if outage == "down":
            pg.start()
        else:
            psql(url, "ALTER SYSTEM RESET default_transaction_read_only")
            psql(url, "SELECT pg_reload_conf()")

        def all_archived():
            rows = pg_rows(url) or {}
            return (set(games) <= set(rows) and
                    not journals(os.path.join(data, "games", "finished")))
        wait_for("every game in the archive", all_archived)
        rows = pg_rows(url)
        assert set(rows) == set(games), set(rows) ^ set(games)
        for number, reason in games.items():
            assert rows[number] == reason, (number, rows[number], reason)
        wait_for("the archive caught up", lambda: server.metrics().get(
            "antichess_archive_waiting_games") == 0)
        m = server.metrics()
        assert m["antichess_archive_reachable"] == 1, m
        assert m["antichess_archive_failures_total"] >= failures, m
        assert server.health() == (200, "ok\n"), server.health()
        server.stop()
        for start in range(1, server.starts + 1):
            with open(os.path.join(data, "server-%d.log" % start),
                      errors="replace") as f:
                text = f.read()
            assert password not in text, text
            assert "ANTICHESS_DATABASE=\"postgresql://antichess:(hidden)@" \
                in text, text
        print("%d games archived once across the database %s"
              % (len(games), "stopped and started" if outage == "down"
                 else "read-only and back"))
    finally:
        pg.remove()
        shutil.rmtree(data, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    what = sys.argv[1]
    binary, source = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    if what == "kill":
        test_kill(binary, source)
    elif what in ("down", "read_only"):
        pg_case(binary, source, what)
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
