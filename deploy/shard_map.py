#!/usr/bin/env python3
"""Prints the map lines of deploy/nginx.conf for COUNT shards.

Usage: python3 deploy/shard_map.py COUNT

Shard i holds the games numbered n with n % COUNT == i. nginx cannot
divide, but when COUNT divides 10**k the remainder is that of the last k
digits, which a regular expression can read: one line per shard lists the
endings that belong to it.
"""
import sys


def endings(count):
    for k in range(1, 7):
        if 10 ** k % count == 0:
            return k
    return None


def map_lines(count):
    if count == 1:
        return ['    "~^/(play/)?[0-9]+(/|$)" antichess_0;']
    k = endings(count)
    if k is None:
        raise SystemExit(f"{count} divides no power of ten up to 10**6: "
                         "choose 2, 4, 5, 8, 10, 16, 20, 25, ...")
    lines = []
    for shard in range(count):
        tails = [str(t).zfill(k) for t in range(shard, 10 ** k, count)]
        # A number shorter than k digits is its own ending.
        short = [str(t) for t in range(shard, 10 ** (k - 1), count)] if k > 1 else []
        number = f"[0-9]*({'|'.join(tails)})"
        if k == 1:
            number = f"[0-9]*[{''.join(tails)}]"
        alternatives = "|".join([number] + short)
        lines.append(f'    "~^/(play/)?({alternatives})(/|$)" antichess_{shard};')
    return lines


if __name__ == "__main__":
    if len(sys.argv) != 2 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 1:
        raise SystemExit(__doc__)
    print("\n".join(map_lines(int(sys.argv[1]))))
