#!/usr/bin/env python3
"""Checks what draw_artwork.py wrote: file sets, sizes, PNG formats, the
animation loops and the images the two trees share.

    python3 assets/check_artwork.py
"""
import os
import sys

# The drawing module finds Pillow (Debian's python3-pil) for both scripts.
from artwork_drawing import HERE, Image, ImageChops

SETUP = {
    "close_btn.png": (24, 24), "start.png": (144, 52), "open_btn.png": (144, 52),
    "opt_nor.png": (16, 16), "opt_sel.png": (16, 16), "down.png": (12, 13), "up.png": (12, 13),
    "folder.png": (22, 19), "process_bg.png": (336, 28), "process_light.png": (332, 28),
    "process_header.png": (22, 28), "btn_1.png": (32, 44), "btn_4.png": (32, 44), "btn_4_1.png": (32, 44),
    "btn_close_nor.png": (18, 18), "btn_close_hot.png": (18, 18),
}
UNINSTALL = {
    "bk.png": (600, 424), "btn_min_nor.png": (18, 18), "btn_min_hot.png": (18, 18),
    "btn_close_nor.png": (18, 18), "btn_close_hot.png": (18, 18), "logovelmor.png": (104, 28),
    "logo2.png": (100, 119), "btn_4.png": (32, 44), "btn_4_1.png": (32, 44), "btn_1.png": (32, 44),
    "btn_1_1.png": (32, 44), "opt_nor.png": (16, 16), "opt_sel.png": (16, 16), "opt_hot.png": (16, 16),
    "progress.png": (10, 5), "progress_bg.png": (10, 5), "logo_small.png": (28, 28),
}
SHARED = ("btn_1.png", "btn_4.png", "btn_4_1.png", "btn_close_nor.png", "btn_close_hot.png",
          "opt_nor.png", "opt_sel.png")
FOUR_BIT = ("opt_nor.png", "opt_sel.png", "opt_hot.png")
FRAMES = {"welcome": 43, "custom": 43, "installing": 40, "complete": 40}
FORBIDDEN_CHUNKS = (b"tEXt", b"zTXt", b"iTXt", b"tIME")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG")
    pos, out = 8, []
    while pos + 8 <= len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        out.append((data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return out


def png_header(path):
    found = chunks(path)
    for kind, _ in found:
        check(kind not in FORBIDDEN_CHUNKS, "%s: has a %s chunk" % (path, kind.decode()))
    ihdr = found[0][1]
    return ihdr[8], ihdr[9], [k for k, _ in found]  # bit depth, colour type, chunk kinds


def check_tree(name, expected):
    root = os.path.join(HERE, name)
    files = sorted(os.listdir(root))
    check(files == sorted(expected), "%s: files %s" % (name, files))
    for f, size in expected.items():
        path = os.path.join(root, f)
        if not os.path.exists(path):
            continue
        with Image.open(path) as im:
            im.load()
            check(im.size == size, "%s/%s: size %s, want %s" % (name, f, im.size, size))
            depth, colour_type, kinds = png_header(path)
            if f in FOUR_BIT:
                check(im.mode == "P" and depth == 4 and colour_type == 3 and b"tRNS" in kinds,
                      "%s/%s: want a 4-bit palette with tRNS" % (name, f))
                check(len(set(im.getdata())) <= 16, "%s/%s: more than 16 colours" % (name, f))
            else:
                check(im.mode == "RGBA" and depth == 8 and colour_type == 6, "%s/%s: want 8-bit RGBA" % (name, f))
            rgba = im.convert("RGBA")
            check(rgba.getextrema()[3][1] > 0, "%s/%s: fully transparent" % (name, f))


def check_skin(skin, animated):
    for page, count in FRAMES.items():
        root = os.path.join(HERE, "skins", skin, "frames", page)
        files = sorted(os.listdir(root))
        want = ["%03d.png" % (i + 1) for i in range(count if animated else 1)]
        check(files == want, "%s/%s: frames %s..." % (skin, page, files[:3]))
        size = (522, 422 if page == "custom" else 300)
        previous = None
        for f in want:
            path = os.path.join(root, f)
            if not os.path.exists(path):
                continue
            with Image.open(path) as im:
                im.load()
                check(im.size == size, "%s/%s/%s: size %s" % (skin, page, f, im.size))
                depth, colour_type, kinds = png_header(path)
                if animated:
                    check(im.mode == "P" and depth == 8 and colour_type == 3 and b"tRNS" in kinds,
                          "%s/%s/%s: want an 8-bit palette with tRNS" % (skin, page, f))
                else:
                    check(im.mode == "RGBA" and colour_type == 6, "%s/%s/%s: want RGBA" % (skin, page, f))
                rgba = im.convert("RGBA")
                alpha = rgba.getchannel("A")
                # Transparent around the hero, opaque in the panel.
                check(alpha.getpixel((0, 0)) == 0, "%s/%s/%s: top-left corner not transparent" % (skin, page, f))
                check(alpha.getpixel((261, 230)) == 255, "%s/%s/%s: panel not opaque" % (skin, page, f))
                if previous is not None:
                    check(ImageChops.difference(rgba, previous).getbbox() is not None,
                          "%s/%s/%s: same as the frame before" % (skin, page, f))
                previous = rgba


def main():
    check_tree("setup", SETUP)
    check_tree("uninstall", UNINSTALL)
    for f in SHARED:
        with open(os.path.join(HERE, "setup", f), "rb") as a, open(os.path.join(HERE, "uninstall", f), "rb") as b:
            check(a.read() == b.read(), "%s differs between setup and uninstall" % f)
    check_skin("default", True)
    check_skin("lumora", False)
    check_skin("tarnix", False)
    for f in failures:
        print("FAIL", f)
    if failures:
        sys.exit(1)
    print("artwork ok")


if __name__ == "__main__":
    main()
