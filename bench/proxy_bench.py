#!/usr/bin/env python3
"""Two shards behind the proxy against one server alone.

Starts the site of the proxy test (Redis, two shards, nginx with deploy/'s
routing, on loopback) and, apart, one server alone, and measures on each:
  - the computer's replies a second with 4 and 8 players, each playing
    white against the computer (level 2 by default: a search of fixed depth,
    so that the figure is the site's, not the clock's; 5 minutes) through
    the live JSON interface with a random legal move at once, waiting for
    the reply with the state's long poll, as the game screen does;
  - a page's latency (the welcome page, one request at a time on an idle
    site), directly and through the proxy: the difference is what the
    proxy adds.
Both setups get the same processors for searches: the server alone two
workers, each shard one. Journals are on, as in service.

Usage: bench/proxy_bench.py [--binary build/antichess] [--seconds 15]
                            [--players 4,8] [--pages 500] [--level 2]
"""

import argparse
import json
import os
import random
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "proxy"))

from bench_support import ROOT, pct, run_for, start_server, stop_server  # noqa: E402
from proxy_test import Site, request  # noqa: E402


LEVEL = 2


def player(port, base, stop, counts, index):
    """Plays games against the computer until stop is set; counts[index]
    is the computer's replies."""
    rng = random.Random(index)
    while not stop.is_set():
        jar = {}
        status, headers, body = request(
            port, "POST", "/play/new",
            body="name=P%d&opponent=computer&side=white&minutes=5&level=%d"
            % (index, LEVEL),
            headers={"Origin": base.rstrip("/"),
                     "Content-Type": "application/x-www-form-urlencoded"},
            jar=jar)
        if status != 303:
            time.sleep(0.1)
            continue
        number = re.search(r"/play/([0-9]+)$", headers["Location"]).group(1)
        while not stop.is_set():
            status, _, body = request(port, "GET", "/%s/api/state" % number,
                                      jar=jar)
            if status != 200:
                break
            state = json.loads(body)
            if state["result"] is not None or not state["legal"]:
                break
            move = rng.choice(state["legal"])
            status, _, body = request(
                port, "POST", "/%s/api/move" % number,
                body=json.dumps({"move": move}),
                headers={"Content-Type": "application/json"}, jar=jar)
            if status != 200:
                break
            after = json.loads(body)
            # The computer's reply: waited for with the state's long poll.
            while (after["ply"] < state["ply"] + 2 and after["result"] is None
                   and not stop.is_set()):
                status, _, body = request(
                    port, "GET", "/%s/api/state?since=%d"
                    % (number, after["version"]), jar=jar)
                if status != 200:
                    break
                after = json.loads(body)
            if after["ply"] >= state["ply"] + 2:
                counts[index] += 1
            if after["result"] is not None:
                break


def replies_per_second(port, base, players, seconds):
    counts = [0] * players
    run_for(seconds, lambda i, stop: player(port, base, stop, counts, i),
            players)
    return sum(counts) / seconds


def page_latency(port, pages):
    times = []
    for _ in range(pages):
        t0 = time.perf_counter()
        status, _, _ = request(port, "GET", "/welcome")
        times.append((time.perf_counter() - t0) * 1000)
        assert status == 200
    return times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "antichess"))
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--players", default="4,8")
    ap.add_argument("--pages", type=int, default=500)
    ap.add_argument("--level", type=int, default=2)
    args = ap.parse_args()
    global LEVEL
    LEVEL = args.level
    players = [int(p) for p in args.players.split(",")]
    print("machine: %d processors (shared with other work)" % os.cpu_count())

    results = {}
    proc, port, folder = start_server(args.binary, "proxy-bench-alone-",
                                      ANTICHESS_CREATE_RATE="0",
                                      ANTICHESS_MAX_SEARCHES="2")
    try:
        base = "http://127.0.0.1:%d/" % port
        lat = page_latency(port, args.pages)
        results["alone"] = {"page": lat}
        for k in players:
            results["alone"][k] = replies_per_second(port, base, k, args.seconds)
    finally:
        stop_server(proc, folder)

    site = Site(args.binary, ROOT, ANTICHESS_CREATE_RATE="0",
                ANTICHESS_MAX_SEARCHES="1")
    try:
        site.start_redis()
        site.start_shard(0)
        site.start_shard(1)
        site.start_nginx()
        direct = page_latency(site.shard_ports[0], args.pages)
        proxied = page_latency(site.proxy_port, args.pages)
        results["shards"] = {"page": proxied, "direct": direct}
        for k in players:
            results["shards"][k] = replies_per_second(
                site.proxy_port, site.base, k, args.seconds)
    finally:
        site.stop_all()

    print("computer replies a second (%g s each):" % args.seconds)
    for k in players:
        print("  %d players: alone %.1f, two shards behind the proxy %.1f"
              % (k, results["alone"][k], results["shards"][k]))
    print("welcome page latency, ms (p50 / p99 of %d, one at a time):"
          % args.pages)
    for name, values in (("alone", results["alone"]["page"]),
                         ("a shard directly", results["shards"]["direct"]),
                         ("through the proxy", results["shards"]["page"])):
        print("  %-18s %.2f / %.2f" % (name, pct(values, 50), pct(values, 99)))
    print("  the proxy adds about %.2f ms (p50)"
          % (pct(results["shards"]["page"], 50)
             - pct(results["shards"]["direct"], 50)))


if __name__ == "__main__":
    main()
