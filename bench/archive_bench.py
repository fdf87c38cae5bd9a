#!/usr/bin/env python3
"""The archive's store on both databases: fills a fresh archive with
archive_fill, then times it with archive_store_bench.

SQLite in a scratch folder; PostgreSQL a server of its own
(tests/support/postgres_server.py) with fsync on and a 256 MB buffer cache,
analysed after the fill as its autovacuum would. Everything is deleted at
the end.

Usage: archive_bench.py --build BUILD_DIR [--games N] [--backend B]
  --games    games to fill (default 100000; 1000000 for the figures in
             the README, which takes about 6 GB on SQLite and 3.3 GB on
             PostgreSQL, and minutes to fill)
  --backend  sqlite, postgres or both (default both)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))


def fill_and_time(build, where, games, analyse=None):
    start = time.monotonic()
    subprocess.run([os.path.join(build, "archive_fill"), where,
                    "--games", str(games)], check=True)
    print("fill took %.0f s" % (time.monotonic() - start), flush=True)
    if analyse:
        analyse()
    subprocess.run([os.path.join(build, "archive_store_bench"), where,
                    "--export", str(min(games, 200000))], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--games", type=int, default=100000)
    parser.add_argument("--backend", default="both",
                        choices=["sqlite", "postgres", "both"])
    args = parser.parse_args()
    if args.backend in ("sqlite", "both"):
        print("== SQLite", flush=True)
        folder = tempfile.mkdtemp(prefix="antichess_archive_bench_")
        try:
            fill_and_time(args.build, os.path.join(folder, "archive.sqlite"),
                          args.games)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    if args.backend in ("postgres", "both"):
        print("== PostgreSQL", flush=True)
        import postgres_server
        server = postgres_server.PostgresServer(
            durable=True,
            settings=["shared_buffers = 256MB", "max_wal_size = 4GB"])
        try:
            url = server.start()
            psql = os.path.join(server.bin, "psql")

            def analyse():
                subprocess.run([psql, url, "-qc", "VACUUM ANALYZE"],
                               check=True)
            fill_and_time(args.build, url, args.games, analyse)
        finally:
            server.remove()


if __name__ == "__main__":
    main()
