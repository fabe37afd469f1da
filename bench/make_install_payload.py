#!/usr/bin/env python3
"""Writes a deterministic client-like payload of about SIZE MiB into DIR:
a few dozen large binaries (1-50 MB, mixed compressibility), a few hundred
medium files and many small text files, about 2000 files in all."""
import os
import random
import sys


def blob(rng, size, kind):
    if kind == "random":
        return rng.randbytes(size)
    if kind == "text":
        words = [b"velmor", b"level", b"texture", b"shader", b"config", b"\n", b"=", b"1024", b"true"]
        out = bytearray()
        while len(out) < size:
            out += rng.choice(words) + b" "
        return bytes(out[:size])
    # "mixed": half incompressible, half repetitive structures
    out = bytearray()
    while len(out) < size:
        piece = rng.randint(4096, 65536)
        out += rng.randbytes(piece) if rng.random() < 0.5 else bytes([rng.randint(0, 255)]) * 64 * (piece // 64)
    return bytes(out[:size])


def main():
    size_mib, root = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(20261213)
    budget = size_mib * 1048576
    files = []
    large = max(1, round(36 * size_mib / 600))
    for i in range(large):
        files.append((f"bin/module{i:02d}.dll", rng.randint(1, 50) * 1048576, rng.choice(["random", "mixed", "mixed"])))
    for i in range(300):
        files.append((f"data/pack{i // 50}/asset{i:03d}.dat", rng.randint(50_000, 600_000), rng.choice(["random", "mixed"])))
    for i in range(1660):
        files.append((f"res/lang{i // 200}/strings{i:04d}.txt", rng.randint(200, 8000), "text"))
    files.append(("velmor.exe", 3 * 1048576, "mixed"))
    total = sum(f[1] for f in files)
    scale = budget / total
    for path, size, kind in files:
        full = os.path.join(root, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(blob(rng, max(1, int(size * scale)) if kind != "text" else size, kind))


if __name__ == "__main__":
    main()
