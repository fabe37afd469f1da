#!/usr/bin/env python3
"""Draws the application icon: a gold chevron "V" on a dark rounded tile.

Deterministic (pure Python, no randomness): running it again gives the same
bytes. Every size is rendered from the vector shapes with 4x4 supersampling,
so small sizes stay crisp instead of being scaled down from the large one.

    python3 assets/icon/draw_icon.py assets/icon/app.ico
"""
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
GOLD = (255, 197, 0)
GOLD_DEEP = (214, 140, 0)
TILE_TOP = (44, 48, 60)
TILE_BOTTOM = (16, 17, 23)
RIM = (255, 214, 92)


def inside_rounded(x, y, r):
    """Unit square [0,1]^2 with corner radius r."""
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


# The chevron: two strokes meeting at the bottom, with a notch that gives the
# mark its shape at every size.
V_OUTER = [(0.20, 0.24), (0.38, 0.24), (0.50, 0.56), (0.62, 0.24), (0.80, 0.24), (0.58, 0.80), (0.42, 0.80)]
ACCENT = [(0.44, 0.24), (0.56, 0.24), (0.50, 0.40)]


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def shade(x, y, margin):
    """Colour and coverage of one sample point, in unit coordinates."""
    u = (x - margin) / (1 - 2 * margin)
    v = (y - margin) / (1 - 2 * margin)
    if not (0 <= u <= 1 and 0 <= v <= 1) or not inside_rounded(u, v, 0.22):
        return None
    if inside_polygon(u, v, V_OUTER) or inside_polygon(u, v, ACCENT):
        return lerp(GOLD, GOLD_DEEP, v)
    if not inside_rounded((u - 0.035) / 0.93, (v - 0.035) / 0.93, 0.2):
        return lerp(RIM, TILE_TOP, v)  # thin lit rim
    return lerp(TILE_TOP, TILE_BOTTOM, v)


def render(size):
    ss = 4
    margin = 0.0 if size <= 24 else 0.03
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter: none
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(ss):
                for sx in range(ss):
                    c = shade((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size, margin)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / hits), round(acc[1] / hits), round(acc[2] / hits),
                              round(255 * hits / (ss * ss))])
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(w, h, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "app.ico"
    images = [(s, render(s)) for s in SIZES]
    with open(out, "wb") as f:
        f.write(ico(images))
    preview = out.rsplit(".", 1)[0] + "-256.png"
    with open(preview, "wb") as f:
        f.write(images[-1][1])


if __name__ == "__main__":
    main()
