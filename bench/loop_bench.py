#!/usr/bin/env python3
"""The serving loop against the least a server can do.

Builds bench/bare_server.c (an accept-read-write-close loop serving a
12 KB file) with cc, and for it and each server binary given measures, in
one run:

- requests a second and p99 with one client and with eight (the median
  of --runs runs), for the classic game page of a game between two people
  (GET /NUMBER/display?player=0, about 10.5 KB) and for the bare loop's
  file; the client is bench/load_client.c, built with cc too (the classic
  pages end their head with a bare line feed before the "\\r\\n", which
  ab does not take for a head when the answer is large);
- the server's processor time per request over those runs (user and
  system; less disturbed by other work on the machine than the rates);
- system calls per request (strace -c -f on the server for --strace
  requests from one client), when strace is there;
- with --held long-polls (state requests naming the current version, held
  until the game changes) open on one game: how many the server holds, its
  resident memory before and after (and so per held connection), and the
  p99 of the welcome page and of a move in another game meanwhile. The
  server holds 2,048 connections at most by default (the README's
  "Floods"): beyond that, each newcomer has the oldest long-poll answered
  early; those are counted, and not asked again. The held run is made
  again with ANTICHESS_MAX_CONNECTIONS raised to hold them all, as far as
  half the server's descriptor limit allows. The memory per held connection is the
  growth over the connections held, garbage of those answered early
  included until the collector takes it.

Usage: bench/loop_bench.py [--binary build/antichess]
       [--before /work/main/build/antichess] [--requests 20000]
       [--runs 3] [--strace 2000] [--held 20000] [--skip-held]
       [--held-only]
"""

import argparse
import json
import os
import random
import re
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from bench_support import (ROOT, data_folder, fetch, free_port, pct, rss_kib,
                           stop_server)
from watchers_bench import Game, request


def build_tools(folder):
    """Builds the bare loop and the load client; writes the bare loop's
    12 KB file. Answers the bare loop's binary and its file."""
    global CLIENT
    binary = os.path.join(folder, "bare_server")
    subprocess.check_call(["cc", "-O2", "-o", binary,
                           os.path.join(ROOT, "bench", "bare_server.c")])
    CLIENT = os.path.join(folder, "load_client")
    subprocess.check_call(["cc", "-O2", "-pthread", "-o", CLIENT,
                           os.path.join(ROOT, "bench", "load_client.c")])
    page = os.path.join(folder, "page.html")
    with open(page, "w") as f:
        line = "<p>" + "x" * 92 + "</p>\n"
        f.write((line * (12 * 1024 // len(line) + 1))[:12 * 1024])
    return binary, page


def wait_until_up(port, proc):
    for _ in range(200):
        if proc.poll() is not None:
            raise SystemExit("the server exited")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("the server did not start")


def start(name, binary, bare_page=None):
    """A server on a free port: (process, port, folder, path to measure)."""
    port = free_port()
    if bare_page:
        proc = subprocess.Popen([binary, str(port), bare_page],
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        wait_until_up(port, proc)
        return proc, port, None, "/"
    folder = data_folder("antichess-loop-")
    env = dict(os.environ, ANTICHESS_JOURNAL="0", ANTICHESS_CREATE_RATE="0")
    proc = subprocess.Popen([binary, str(port), "http://127.0.0.1:%d/" % port],
                            cwd=folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_until_up(port, proc)
    jar = {}
    status, _ = fetch(port, "/new_game?name=A&opponent=Human&side=white"
                      "&wtime=600&btime=600", jar=jar)
    if status != 200:
        raise SystemExit("%s: no game (%d)" % (name, status))
    number = re.match(r"seat_(\d+)_", next(iter(jar))).group(1)
    return proc, port, folder, "/%s/display?player=0" % number


CLIENT = None  # bench/load_client.c, built by build_tools


def load(port, path, requests, clients):
    """(requests a second, p99 in ms, failures) of requests GETs of path
    from clients connections at once."""
    out = subprocess.run([CLIENT, str(port), path, str(requests),
                          str(clients)], capture_output=True, text=True)
    fields = out.stdout.split()
    if len(fields) != 4:
        return float("nan"), float("nan"), -1
    return float(fields[0]), int(fields[2]) / 1000.0, int(fields[3])


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def median_run(port, path, requests, clients, runs):
    """load's figures of the run with the median rate among runs."""
    results = sorted((load(port, path, requests, clients)
                      for _ in range(runs)), key=lambda r: r[0])
    return results[len(results) // 2]


def syscalls(pid, port, path, requests):
    """System calls per request and the most frequent ones, or None."""
    if not shutil.which("strace"):
        return None
    log = tempfile.mktemp(prefix="loop-strace-")
    tracer = subprocess.Popen(["strace", "-c", "-f", "-q", "-o", log,
                               "-p", str(pid)],
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # attached
    load(port, path, requests, 1)
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
    calls = {}
    with open(log) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[-1] not in ("total", "syscall") \
                    and fields[3].isdigit():
                calls[fields[-1]] = int(fields[3])
    os.remove(log)
    total = sum(calls.values())
    top = sorted(calls.items(), key=lambda kv: -kv[1])[:8]
    return total / requests, ["%s %.2f" % (k, v / requests) for k, v in top]


class Held(threading.Thread):
    """Opens n long-polls on a game; counts those answered (early, to make
    room); never asks again."""

    def __init__(self, port, game, version, n):
        super().__init__(daemon=True)
        self.port, self.game, self.version, self.n = port, game, version, n
        self.sel = selectors.DefaultSelector()
        self.opened = 0
        self.answered = 0
        self.failed = 0
        self.stop = False

    def run(self):
        for i in range(self.n):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", self.port))
            self.sel.register(s, selectors.EVENT_WRITE, [b"", False])
            self.opened += 1
            if i % 256 == 255:
                self.pump(0)
        while not self.stop:
            self.pump(0.2)
        # The next run needs the descriptors.
        for key in list(self.sel.get_map().values()):
            key.fileobj.close()
        self.sel.close()

    def pump(self, timeout):
        for key, ev in self.sel.select(timeout=timeout):
            s = key.fileobj
            if ev & selectors.EVENT_WRITE and not key.data[1]:
                try:
                    s.send(("GET /%s/api/state?since=%d HTTP/1.0\r\n\r\n"
                            % (self.game.number, self.version)).encode())
                except OSError:
                    self.failed += 1
                    self.sel.unregister(s)
                    s.close()
                    continue
                key.data[1] = True
                self.sel.modify(s, selectors.EVENT_READ, key.data)
                continue
            try:
                b = s.recv(65536)
            except OSError:
                b = b""
            if b:
                continue
            self.sel.unregister(s)
            s.close()
            self.answered += 1


def open_fds(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return -1


def held_run(binary, n, welcome_requests=300, moves=100, limit=None):
    port = free_port()
    folder = data_folder("antichess-held-")
    env = dict(os.environ, ANTICHESS_JOURNAL="0", ANTICHESS_CREATE_RATE="0")
    if limit:
        env["ANTICHESS_MAX_CONNECTIONS"] = str(limit)
    proc = subprocess.Popen([binary, str(port), "http://127.0.0.1:%d/" % port],
                            cwd=folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wait_until_up(port, proc)
        watched, played = Game(port), Game(port)
        version = watched.state()["version"]
        for _ in range(50):
            fetch(port, "/welcome")  # the pages' first costs
        fds_before, rss_before = open_fds(proc.pid), rss_kib(proc.pid)
        held = Held(port, watched, version, n)
        held.start()
        # Settled: every connection opened and the server's table steady.
        last, steady = -1, 0
        while steady < 10:
            time.sleep(0.2)
            now = open_fds(proc.pid)
            steady = steady + 1 if now == last and held.opened == n else 0
            last = now
        holding = open_fds(proc.pid) - fds_before
        rss_after = rss_kib(proc.pid)
        drops = [0]

        def ask(method, target, body=b"", headers=""):
            """A request, asked again when the server closed it unanswered
            (counted in drops); the time of every attempt counts."""
            for _ in range(10):
                head, rest = request(port, method, target, body, headers)
                if head.startswith("HTTP/"):
                    return head, rest
                drops[0] += 1
            raise SystemExit("%s %s: no answer" % (method, target))

        welcome = []
        for _ in range(welcome_requests):
            t0 = time.perf_counter()
            ask("GET", "/welcome")
            welcome.append((time.perf_counter() - t0) * 1000)
        rng = random.Random(7)
        move_times = []
        state = "/%s/api/state" % played.number
        for _ in range(moves):
            st = json.loads(ask("GET", state)[1])
            if st["result"]:
                break
            jar = played.white if st["to_move"] == "white" else played.black
            cookie = "Cookie: %s\r\n" % "; ".join(
                "%s=%s" % kv for kv in jar.items())
            legal = json.loads(ask("GET", state, headers=cookie)[1])["legal"]
            if not legal:
                break
            body = ('{"move": "%s"}' % rng.choice(legal)).encode()
            t0 = time.perf_counter()
            ask("POST", "/%s/api/move" % played.number, body,
                "Content-Type: application/json\r\n" + cookie)
            move_times.append((time.perf_counter() - t0) * 1000)
        held.stop = True
        held.join()
        return {
            "holding": holding, "answered_early": held.answered,
            "rss_before": rss_before, "rss_after": rss_after,
            "welcome_p50": pct(welcome, 50), "welcome_p99": pct(welcome, 99),
            "move_p50": pct(move_times, 50), "move_p99": pct(move_times, 99),
            "moves": len(move_times), "drops": drops[0],
        }
    finally:
        stop_server(proc, folder)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "antichess"))
    p.add_argument("--before", default="",
                   help="another build to compare with (none by default)")
    p.add_argument("--requests", type=int, default=20000)
    p.add_argument("--runs", type=int, default=3,
                   help="runs of each load; the median is shown")
    p.add_argument("--strace", type=int, default=2000)
    p.add_argument("--held", type=int, default=20000)
    p.add_argument("--skip-held", action="store_true")
    p.add_argument("--held-only", action="store_true")
    a = p.parse_args()
    # Room for the held connections at both ends (children inherit it).
    want = 2 * a.held + 1024
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE,
                           (max(want, soft), max(want, hard)))
    except (ValueError, OSError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print("descriptor limit: %d" % resource.getrlimit(resource.RLIMIT_NOFILE)[0])

    scratch = tempfile.mkdtemp(prefix="loop-bench-")
    try:
        bare, page = build_tools(scratch)
        servers = [("bare loop", bare, page)]
        if a.before and os.path.exists(a.before):
            servers.append(("before", os.path.abspath(a.before), None))
        servers.append(("after", os.path.abspath(a.binary), None))

        print("\n%-10s %-28s %10s %6s %10s %6s %9s %7s" % (
            "server", "path", "1 client/s", "p99ms", "8 clients/s", "p99ms",
            "calls/req", "cpu us"))
        details = []
        for name, binary, bare_page in servers if not a.held_only else []:
            proc, port, folder, path = start(name, binary, bare_page)
            try:
                load(port, path, 1000, 1)  # warm up
                cpu = cpu_seconds(proc.pid)
                one = median_run(port, path, a.requests, 1, a.runs)
                eight = median_run(port, path, a.requests, 8, a.runs)
                # The server's own processor time, which other work on the
                # machine disturbs less than the rates.
                cpu = (cpu_seconds(proc.pid) - cpu) * 1e6 / (
                    2 * a.runs * a.requests)
                calls = syscalls(proc.pid, port, path, a.strace)
            finally:
                stop_server(proc, folder)
            shown = path if len(path) < 28 else path[:12] + "..." + path[-13:]
            print("%-10s %-28s %10.0f %6.2f %11.0f %6.2f %9s %7.1f" % (
                name, shown, one[0], one[1], eight[0], eight[1],
                "%.2f" % calls[0] if calls else "n/a", cpu))
            if one[2] or eight[2]:
                print("  failed requests: %d, %d" % (one[2], eight[2]))
            if calls:
                details.append("%-10s %s" % (name, ", ".join(calls[1])))
        if details:
            print("\nsystem calls per request (most frequent):")
            for line in details:
                print("  " + line)

        if not a.skip_held:
            # The client's own descriptors bound it when the limit cannot be
            # raised (the server takes its own up to the same limit).
            room = resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 256
            if a.held > room:
                print("\nonly %d long-polls: the descriptor limit" % room)
                a.held = room
            print("\n%d long-polls opened on one game:" % a.held)
            runs = [(name, binary, limit)
                    for name, binary, bare_page in servers if not bare_page
                    for limit in (None, a.held + 100)]
            for name, binary, limit in runs:
                print("  %s, connection limit %s:" % (
                    name, limit or "by default"))
                r = held_run(binary, a.held, limit=limit)
                per = ((r["rss_after"] - r["rss_before"]) * 1024.0 /
                       r["holding"] if r["holding"] > 0 else float("nan"))
                print("  %-7s held %d (answered early to make room: %d), "
                      "RSS %.1f -> %.1f MiB (%.0f bytes a held connection)"
                      % (name, r["holding"], r["answered_early"],
                         r["rss_before"] / 1024.0, r["rss_after"] / 1024.0,
                         per))
                print("          welcome p50 %.2f p99 %.2f ms; move p50 %.2f "
                      "p99 %.2f ms (%d moves); requests closed unanswered "
                      "and asked again: %d"
                      % (r["welcome_p50"], r["welcome_p99"], r["move_p50"],
                         r["move_p99"], r["moves"], r["drops"]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
