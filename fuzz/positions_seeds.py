#!/usr/bin/env python3
"""Writes the seed files of fuzz_positions into fuzz/corpus/positions/, each
named by the SHA-1 of its bytes as libFuzzer names the inputs it keeps:
positions files as runs write them (no log, one log, a rotated set with a
compressed generation past 4 GiB, sixteen logs), the same as the previous
version wrote them (the bytes themselves where the current one has their
number and digest), a few that a loader must refuse (cut short, a flipped
byte, an unknown version with a good checksum, a digest of no bytes), and
a few without their checksum, for the target's second decoding.

    python3 fuzz/positions_seeds.py
"""
import hashlib
import os
import struct
import zlib

MAGIC = b"HCPOS\r\n\x1a"
KEY = 0x5D4C3B2A19080706


VERSION = 2
RAW_BYTES = 1  # the previous version


def marked(data):
    """A mark of bytes as version 2 keeps it: their number and SHA-256."""
    digest = hashlib.sha256(data).digest() if data else bytes(32)
    return struct.pack("<H", len(data)) + digest


def entry(path, position, size, head, tail, at_end, device=2049, inode=131077,
          mtime_ns=1766400000123456789, version=VERSION):
    path = path.encode()
    fixed = struct.pack("<qQQqqB", position, device, inode, size, mtime_ns, 1 if at_end else 0)
    if version == RAW_BYTES:
        return (struct.pack("<H", len(path)) + path + fixed + struct.pack("<H", len(head)) + head +
                struct.pack("<H", len(tail)) + tail)
    return struct.pack("<H", len(path)) + path + fixed + marked(head) + marked(tail)


def positions(entries, version=VERSION, key=KEY):
    body = MAGIC + struct.pack("<HHQ", version, len(entries), key) + b"".join(entries)
    return body + struct.pack("<I", zlib.crc32(body))


def line(host, when):
    return (f'{host} - - [{when} +0000] "GET /~jdoe/ HTTP/1.1" 200 512 "-" '
            f'"Mozilla/5.0 (X11; Linux x86_64)"\n').encode()


LOG = b"".join(line(f"h{i}.example.de", f"22/Dec/2026:10:00:{i:02d}") for i in range(8))
D = "/var/log/apache2/"


def files(version):
    one = positions([entry(D + "access.log", len(LOG), len(LOG), LOG[:128], LOG[-128:], True,
                           version=version)], version)
    rotated = positions([
        entry(D + "access.log.2.gz", 5_000_000_000, 91_234, LOG[:128], LOG[-128:], True,
              version=version),
        entry(D + "access.log.1", 700, 900, LOG[:128], LOG[572:700], False, version=version),
        entry(D + "access.log", 0, 0, b"", b"", False, version=version),
    ], version)
    sixteen = positions([entry(D + f"site{i}.log", 40 + i, 40 + i, b"x" * (i + 1), b"\n", True,
                               version=version) for i in range(16)], version)
    return [
        positions([], version),
        one,
        rotated,
        sixteen,
        rotated[: len(rotated) // 2],
        one[:40] + bytes([one[40] ^ 0x10]) + one[41:],
        # Without their checksum: the target appends one that holds.
        one[:-4],
        rotated[:-4],
    ]


no_bytes = entry(D + "access.log", 0, 0, b"", b"", False)
seeds = files(VERSION) + files(RAW_BYTES) + [
    positions([entry(D + "access.log", 1, 1, b"a", b"\n", True)], version=3),
    positions([no_bytes[:-34] + struct.pack("<H", 0) + b"\x01" * 32]),
]

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "positions")
os.makedirs(out, exist_ok=True)
for seed in seeds:
    with open(os.path.join(out, hashlib.sha1(seed).hexdigest()), "wb") as f:
        f.write(seed)
print(f"{len(seeds)} seeds in {out}")
