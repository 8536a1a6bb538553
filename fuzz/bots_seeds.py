#!/usr/bin/env python3
"""Writes the seed files of fuzz_bots into fuzz/corpus/bots/, each named by
the SHA-1 of its bytes as libFuzzer names the inputs it keeps: tally files
as runs write them (no tally, one day of a few programs, two days with a set
given up and the other programs of a kind, a tally at its largest figures),
a few that a loader must refuse (cut short, a flipped byte, version 1 and an
unknown version with a good checksum, a newest time before the last
tally's day), and two without their checksum, for the
target's second decoding.

    python3 fuzz/bots_seeds.py
"""
import hashlib
import os
import struct
import zlib

MAGIC = b"HCBOT\r\n\x1a"
KEY = 0x5D4C3B2A19080706
SEARCH, AI_CRAWLER, AI_ASSISTANT, PREVIEW, MONITOR, FEED, TOOL, OTHER = range(1, 9)


def tally(date, kind, agent, requests, hashes, sites=None):
    year, month, day = date
    agent = agent.encode()
    kept = sites is None
    hashes = sorted(hashes) if kept else []
    sites = len(hashes) if kept else sites
    return (struct.pack("<HHHBBIIBH", year, month, day, kind, 1 if kept else 0, requests,
                        sites, len(agent), len(hashes)) +
            agent + b"".join(struct.pack("<Q", h) for h in hashes))


def bots(tallies, newest, version=2, key=KEY):
    """newest: the newest request's (year, month, day, hour, minute, second),
    all 0 for no tally."""
    body = (MAGIC + struct.pack("<HIQ", version, len(tallies), key) +
            struct.pack("<6H", *newest) + b"".join(tallies))
    return body + struct.pack("<I", zlib.crc32(body))


D1 = (2026, 12, 30)
D2 = (2026, 12, 31)
NONE = (0, 0, 0, 0, 0, 0)
LATE = (2026, 12, 31, 23, 59, 58)
one_day = bots([
    tally(D2, SEARCH, "Googlebot", 12, [0x1111, 0x2222]),
    tally(D2, SEARCH, "bingbot", 1, [0x3333]),
    tally(D2, AI_CRAWLER, "GPTBot", 3, [0x4444]),
    tally(D2, MONITOR, "UptimeRobot", 288, [0x5555]),
    tally(D2, TOOL, "curl", 24, [0x6666]),
    tally(D2, OTHER, "-", 2, [0x7777, 0x8888]),
], LATE)
two_days = bots([
    tally(D1, PREVIEW, "facebookexternalhit", 4, [], sites=3),
    tally(D1, FEED, "other programs", 9, [1, 2, 3]),
    tally(D2, AI_ASSISTANT, "ChatGPT-User", 1, [0xFFFFFFFFFFFFFFFF]),
], (2026, 12, 31, 0, 0, 0))
largest = bots([tally(D2, SEARCH, "g" * 63, 0xFFFFFFFF, [], sites=4096)], (9999, 12, 31, 23, 59, 60))
seeds = [
    bots([], NONE),
    one_day,
    two_days,
    largest,
    one_day[: len(one_day) // 2],
    one_day[:42] + bytes([one_day[42] ^ 0x04]) + one_day[43:],
    bots([tally(D2, SEARCH, "Googlebot", 1, [9])], LATE, version=1),
    bots([tally(D2, SEARCH, "Googlebot", 1, [9])], LATE, version=3),
    bots([tally(D2, SEARCH, "Googlebot", 1, [9])], (2026, 12, 30, 23, 59, 59)),
    # Without their checksum: the target appends one that holds.
    one_day[:-4],
    two_days[:-4],
]

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "bots")
os.makedirs(out, exist_ok=True)
for seed in seeds:
    with open(os.path.join(out, hashlib.sha1(seed).hexdigest()), "wb") as f:
        f.write(seed)
print(f"{len(seeds)} seeds in {out}")
