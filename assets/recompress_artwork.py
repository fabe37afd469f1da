#!/usr/bin/env python3
"""Recompresses the artwork's PNG files with zopfli (Debian's zopfli package)
where that makes them smaller, and only when the new file decodes to the
same pixels in the same PNG format: every replaced file is proven equal
before it replaces the old one. draw_artwork.py runs it last.

    python3 assets/recompress_artwork.py [PNG...]   (default: every PNG under assets/)
"""
import os
import shutil
import subprocess
import sys
import tempfile
from multiprocessing import Pool

# The drawing module finds Pillow (Debian's python3-pil) for this script too.
from artwork_drawing import HERE, Image


def png_format(path):
    with open(path, "rb") as f:
        head = f.read(33)
    return head[12:16], head[24], head[25]  # IHDR, bit depth, colour type


def pixels(path):
    with Image.open(path) as im:
        im.load()
        return im.size, im.mode, im.convert("RGBA").tobytes()


def recompress(path):
    """(path, old size, new size), the new size equal to the old when kept."""
    before = os.path.getsize(path)
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.png")
        subprocess.run(["zopflipng", "-y", "-m", path, out], check=True, stdout=subprocess.DEVNULL)
        after = os.path.getsize(out)
        if after >= before:
            return path, before, before
        # A smaller file in another PNG format (RGBA as a palette, say) is
        # not taken: the checks and the renderer's tests expect the format.
        if png_format(out) != png_format(path):
            return path, before, before
        if pixels(out) != pixels(path):
            return path, before, None
        shutil.copyfile(out, path)
    return path, before, after


def main():
    if shutil.which("zopflipng") is None:
        sys.exit("zopflipng is missing: scripts/bootstrap installs Debian's zopfli package")
    paths = sys.argv[1:] or sorted(
        os.path.join(d, f) for d, _, files in os.walk(HERE) for f in files if f.endswith(".png"))
    with Pool(os.cpu_count()) as pool:
        results = pool.map(recompress, paths)
    changed = [r[0] for r in results if r[2] is None]
    if changed:
        sys.exit("zopfli changed the pixels of %s; those files were kept" % ", ".join(changed))
    before = sum(r[1] for r in results)
    after = sum(r[2] for r in results)
    print("artwork: %d PNG files, %d bytes before, %d after (%.1f%% saved)"
          % (len(results), before, after, 100.0 * (before - after) / max(before, 1)))


if __name__ == "__main__":
    main()
