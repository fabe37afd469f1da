#!/usr/bin/env python3
"""Draws the installer's artwork: the setup and uninstall images and the
page backgrounds of every skin (animated for the default skin).

    python3 assets/draw_artwork.py

Every PNG below assets/setup, assets/uninstall and assets/skins is rewritten.
The output is deterministic: no clock, only seeded randomness, and no text or
time chunks in the PNGs, so a rerun gives the same bytes.
"""
import os
import shutil
import subprocess
import sys

from artwork_widgets import *  # noqa: F401,F403 - every drawing below builds on them


W = 522
PANEL_TOP = 166
EMBLEM = 104
EX, EY = 261, 90  # emblem centre
RINGS = [  # centre, radii, tilt (degrees), width, opacity, motes, direction
    ((261, 100), (198, 31), -4.0, 1.1, 0.85, 10, 1),
    ((261, 97), (148, 21), 5.0, 0.8, 0.55, 7, -1),
]
# Moving light stays above this line: the panel below carries the program's
# texts and controls, which need a calm background in every frame.
HERO_LIMIT = 158


def page_height(page):
    return 422 if page == "custom" else 300


def ring_point(ring, theta):
    (cx, cy), (rx, ry), tilt = ring[0], ring[1], math.radians(ring[2])
    x, y = rx * math.cos(theta), ry * math.sin(theta)
    return cx + x * math.cos(tilt) - y * math.sin(tilt), cy + x * math.sin(tilt) + y * math.cos(tilt)


def ring_layer(c, theme, ring, front):
    """The half of an orbit in front of (or behind) the emblem, brighter where it is nearer."""
    layer = Image.new("RGBA", c.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    steps = 360
    width = max(1, round(ring[3] * SS))
    for i in range(steps):
        t0, t1 = 2 * math.pi * i / steps, 2 * math.pi * (i + 1) / steps
        depth = math.sin((t0 + t1) / 2)
        if (depth > 0) != front:
            continue
        near = (depth + 1) / 2
        side = abs(math.cos((t0 + t1) / 2))
        a = ring[4] * (0.18 + 0.82 * near ** 1.5) * (0.55 + 0.45 * side)
        col = mix(theme.accent, theme.light, near * 0.6)
        p0, p1 = ring_point(ring, t0), ring_point(ring, t1)
        d.line([(p0[0] * SS, p0[1] * SS), (p1[0] * SS, p1[1] * SS)], fill=col[:3] + (round(255 * a),), width=width)
    return layer


def panel_box(page):
    return (3, PANEL_TOP, W - 3, page_height(page) - 4)


def panel_layer(theme, page):
    H = page_height(page)
    c = Canvas(W, H)
    box = panel_box(page)
    panel = c.rrect(box, 12)
    c.paint((0, 0, 0, 120), c.blur(c.rrect((box[0] + 1, box[1] + 2, box[2] - 1, box[3] + 2), 12), 2.0))
    c.paint(c.vgrad([(0, mix(theme.panel_top, (255, 255, 255), 0.045)), (0.12, theme.panel_top),
                     (1, theme.panel_bottom)], box[1], box[3]), panel)
    # Light spilling down from the emblem onto the panel's upper edge.
    c.paint(c.glow(EX, PANEL_TOP - 6, 300, 70, theme.accent, 0.16, 1.8), panel)
    # A wide, very faint sheen from the upper left.
    sheen = c.polygon([(-40, H), (150, PANEL_TOP), (250, PANEL_TOP), (60, H)])
    c.paint((255, 255, 255, 255), ImageChops.multiply(c.blur(sheen, 30), panel), 0.022)
    # Contour arcs in the lower right, barely there.
    arcs = c.blank()
    d = ImageDraw.Draw(arcs)
    cx, cy = W + 30, H + 40
    for i, rr in enumerate(range(60, 420, 18)):
        d.ellipse([(cx - rr) * SS, (cy - rr) * SS, (cx + rr) * SS, (cy + rr) * SS], outline=max(0, 255 - i * 12), width=SS)
    c.paint(c4(theme.accent), ImageChops.multiply(arcs, panel), 0.045)
    # The chevron again, large and barely visible, behind the product's corner of the panel.
    vx, vy, vs = 28, PANEL_TOP + 4, 190
    mark = [(vx + x * vs, vy + (y - 0.24) * vs) for x, y in ICON.V_OUTER]
    fill = ImageChops.multiply(c.polygon(mark), panel)
    edge = ImageChops.multiply(minus(c.polygon(mark), c.blur(c.polygon(mark), 0.0).filter(ImageFilter.MinFilter(SS + 1))), panel)
    fade = c.vgrad([(0, c4(theme.accent, 255)), (1, c4(theme.accent, 0))], PANEL_TOP, PANEL_TOP + 120)
    c.paint(fade, fill, 0.03)
    c.paint(fade, edge, 0.08)
    if page == "custom":
        # Divider above the options, and a recessed path field behind the program's frame.
        c.paint(c.hgrad([(0, (255, 255, 255, 0)), (0.2, (255, 255, 255, 22)), (0.8, (255, 255, 255, 22)),
                         (1, (255, 255, 255, 0))], 63, 498), c.rrect((63, 298, 498, 299), 0))
        c.paint((0, 0, 0, 110), c.rrect((63, 313, 498, 341), 2))
        c.paint((0, 0, 0, 90), c.rrect((63, 313, 498, 315), 0))
    # Rim: thin light edge all round.
    rim = minus(panel, c.rrect((box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1), 11))
    c.paint(c.vgrad([(0, (255, 255, 255, 46)), (0.25, (255, 255, 255, 12)), (1, (255, 255, 255, 9))], box[1], box[3]), rim)
    return c, panel


def rim_highlight(theme, page):
    """The lit top edge of the panel; pulses per frame, so it is kept apart."""
    c = Canvas(W, 24)
    box = panel_box(page)
    y0 = PANEL_TOP - 8
    panel = c.rrect((box[0], box[1] - y0, box[2], box[3] - y0), 12)
    rim = minus(panel, c.rrect((box[0] + 1, box[1] - y0 + 1.2, box[2] - 1, box[3] - y0), 11))
    c.paint(c.hgrad([(0.03, c4(theme.accent, 0)), (0.5, c4(theme.light, 255)), (0.97, c4(theme.accent, 0))]), rim)
    c.paint(c.glow(EX, 8, 190, 4, theme.accent, 0.55, 1.5))
    c.paint(c.glow(EX, 8, 80, 2.2, theme.spark, 0.8, 1.5))
    return c.result(), y0


def hero_back(theme, page):
    """Static pieces behind the emblem: far halves of the orbits."""
    H = page_height(page)
    c = Canvas(W, H)
    for ring in RINGS:
        c.im.alpha_composite(ring_layer(c, theme, ring, False))
    return c.result()


def hero_front(theme, page):
    H = page_height(page)
    c = Canvas(W, H)
    # Contact light under the emblem's lower edge.
    c.paint(c.glow(EX, EY + EMBLEM / 2 + 4, 60, 7, theme.accent, 0.5, 1.6))
    for ring in RINGS:
        c.im.alpha_composite(ring_layer(c, theme, ring, True))
    front = c.result()
    im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    blit(im, emblem(EMBLEM, theme), EX - EMBLEM // 2, EY - EMBLEM // 2)
    im.alpha_composite(front)
    return im


def rays_image(theme, n, length, width_deg, peak):
    size = 2 * length
    c = Canvas(size, size, 2)
    m = ray_fan(c, length, length, n, length, width_deg, 0.0)
    c.paint(c4(theme.light), m, peak)
    return c.result()


class Sprites:
    """Glowing dots rendered at 4x so they can sit at sub-pixel positions."""

    def __init__(self, theme):
        self.theme = theme
        self.cache = {}

    def dot(self, x, y, r, alpha, colour=None):
        key = (round(r * 4), colour)
        if key not in self.cache:
            rr = key[0] / 4
            halo = max(2.5, rr * 4.2)
            size = math.ceil(halo) * 2 + 2
            c = Canvas(size, size)
            col = colour or self.theme.accent
            # A faint, light halo: over a bright desktop a strong one reads as a stain.
            c.paint(c.glow(size / 2, size / 2, halo, halo, mix(col, self.theme.light, 0.5), 0.36, 2.6))
            c.paint(c.glow(size / 2, size / 2, rr * 1.6, rr * 1.6, self.theme.spark, 1.0, 1.2))
            self.cache[key] = c.im
        hi = self.cache[key]
        n = hi.width // SS
        fx, fy = x - math.floor(x), y - math.floor(y)
        big = Image.new("RGBA", ((n + 1) * SS, (n + 1) * SS), (0, 0, 0, 0))
        big.alpha_composite(hi, dest=(round(fx * SS), round(fy * SS)))
        small = scale_alpha(big.reduce(SS), alpha)
        return small, math.floor(x) - n // 2, math.floor(y) - n // 2

    def star(self, size, alpha):
        key = ("star", size)
        if key not in self.cache:
            n = size * 2 + 3
            c = Canvas(n, n)
            m = n / 2
            c.paint(c.glow(m, m, size * 0.55, size * 0.55, self.theme.accent, 0.6, 2.0))
            c.paint(c.glow(m, m, size, 0.9, self.theme.light, 1.0, 1.2))
            c.paint(c.glow(m, m, 0.9, size, self.theme.light, 1.0, 1.2))
            c.paint(c.glow(m, m, 1.6, 1.6, self.theme.spark, 1.0, 1.0))
            self.cache[key] = c.result()
        return scale_alpha(self.cache[key], alpha)


def motes(seed, count):
    """Slow dust on small closed loops in the hero band."""
    rnd = random.Random(seed)
    out = []
    while len(out) < count:
        x, y = rnd.uniform(30, W - 30), rnd.uniform(12, 150)
        ax, ay = rnd.uniform(3, 12), rnd.uniform(2, 7)
        # Not on top of the emblem, and never down into the panel.
        if abs(x - EX) < 62 and abs(y - EY) < 62 or y + ay > HERO_LIMIT - 8:
            continue
        out.append(dict(x=x, y=y, ax=ax, ay=ay, ph=rnd.random(), ph2=rnd.random(), tw=rnd.choice((1, 2)),
                        tph=rnd.random(), r=rnd.uniform(0.6, 1.3), a=rnd.uniform(0.45, 0.95)))
    return out


def embers(seed, count):
    """Sparks rising behind the emblem, fading in and out on their way."""
    rnd = random.Random(seed)
    return [dict(x=rnd.uniform(EX - 150, EX + 150), y=rnd.uniform(120, 150), rise=rnd.uniform(55, 95),
                 sway=rnd.uniform(2, 6), ph=rnd.random(), r=rnd.uniform(0.6, 1.2)) for _ in range(count)]


class PageArt:
    def __init__(self, theme, page):
        self.theme, self.page = theme, page
        self.H = page_height(page)
        pc, self.panel_mask = panel_layer(theme, page)
        self.panel = pc.result()
        self.back = hero_back(theme, page)
        self.front = hero_front(theme, page)
        self.rim, self.rim_y = rim_highlight(theme, page)
        self.halo = glow(500, 290, theme.accent, 0.42, 3.0)
        self.core = glow(190, 190, theme.light, 0.40, 2.2)
        self.rays_a = rays_image(theme, 12, 230, 4.5, 0.24)
        self.rays_b = rays_image(theme, 18, 170, 2.6, 0.22)
        self.sprites = Sprites(theme)
        self.motes = motes(11, 20)
        busy = page in ("installing", "complete")
        self.embers = embers(23, 16 if busy else 9)
        if page == "complete":
            rnd = random.Random(5)
            self.stars = [(EX + dx, EY + dy, s, rnd.random()) for dx, dy, s in
                          ((-78, -34, 7), (70, -46, 9), (96, 8, 6), (-104, 22, 6), (-40, -62, 5), (44, 48, 5), (128, -22, 5))]
        else:
            self.stars = []
        self.tile_alpha = emblem(EMBLEM, theme).getchannel("A")
        self.top_fade = vgradient((W, self.H), [(0, (0, 0, 0, 0)), (52 / self.H, (0, 0, 0, 255)),
                                                (1, (0, 0, 0, 255))]).getchannel("A")

    def frame(self, t):
        """t in [0, 1): every motion is periodic in t so the loop closes."""
        th = self.theme
        tau = 2 * math.pi
        f = Image.new("RGBA", (W, self.H), (0, 0, 0, 0))
        # Glows drifting on small circles.
        hx = EX - self.halo.width / 2 + 7 * math.cos(tau * t)
        hy = EY + 6 - self.halo.height / 2 + 4 * math.sin(tau * t)
        blit(f, scale_alpha(self.halo, 0.9 + 0.1 * math.sin(tau * t)), round(hx), round(hy))
        busy = self.page in ("installing", "complete")
        spin = 2 if busy else 1
        ra = self.rays_a.rotate(30 * spin * t, resample=Image.Resampling.BICUBIC)
        rb = self.rays_b.rotate(-20 * t, resample=Image.Resampling.BICUBIC)
        bright = 1.0 if self.page == "complete" else 0.8
        blit(f, scale_alpha(ra, bright * (0.85 + 0.15 * math.sin(tau * t))), EX - ra.width // 2, EY - ra.height // 2)
        blit(f, scale_alpha(rb, bright), EX - rb.width // 2, EY - rb.height // 2)
        blit(f, scale_alpha(self.core, 0.85 + 0.15 * math.cos(tau * t)), EX - self.core.width // 2, EY - self.core.height // 2)
        # Light fades out before the window's top edge instead of being cut by it.
        f.putalpha(ImageChops.multiply(f.getchannel("A"), self.top_fade))
        f.alpha_composite(self.panel)
        f.alpha_composite(self.back)
        front = []
        for ring in RINGS:
            m = ring[5]
            for j in range(m):
                theta = tau * (j + ring[6] * t) / m
                x, y = ring_point(ring, theta)
                depth = (math.sin(theta) + 1) / 2
                a = (0.25 + 0.75 * depth) * ring[4]
                item = self.sprites.dot(x, y, 0.7 + 0.7 * depth, a)
                if depth > 0.5:
                    front.append(item)
                else:
                    blit(f, *item)
        for e in self.embers:
            p = (t + e["ph"]) % 1.0
            x = e["x"] + e["sway"] * math.sin(tau * (t + e["ph"]))
            y = e["y"] - e["rise"] * p
            blit(f, *self.sprites.dot(x, y, e["r"], 0.85 * math.sin(math.pi * p) ** 1.5))
        f.alpha_composite(self.front)
        if self.page == "installing":
            # A light band crosses the tile in the first part of the loop, then rests off it.
            e = EMBLEM
            c = Canvas(e, e, 1)
            x = -60 + (e + 120) * min(1.0, t / 0.6)
            band = c.blur(c.polygon([(x + 12, 0), (x + 34, 0), (x + 4, e), (x - 18, e)]), 4)
            lit = Image.new("RGBA", (e, e), (255, 255, 255, 0))
            lit.putalpha(ImageChops.multiply(band, self.tile_alpha).point(lambda v: round(v * 0.3)))
            blit(f, lit, EX - e // 2, EY - e // 2)
        for item in front:
            blit(f, *item)
        for m in self.motes:
            x = m["x"] + m["ax"] * math.sin(tau * (t + m["ph"]))
            y = m["y"] + m["ay"] * math.sin(tau * (t + m["ph2"]) * 1)
            tw = 0.5 + 0.5 * math.sin(tau * (m["tw"] * t + m["tph"]))
            blit(f, *self.sprites.dot(x, y, m["r"], m["a"] * (0.25 + 0.75 * tw), th.light))
        for x, y, s, ph in self.stars:
            a = max(0.0, math.sin(tau * (t + ph))) ** 2
            if a > 0.01:
                st = self.sprites.star(s, a)
                blit(f, st, x - st.width // 2, y - st.height // 2)
        blit(f, scale_alpha(self.rim, 0.72 + 0.28 * math.sin(tau * t)), 0, self.rim_y)
        return f


FRAME_COUNTS = {"welcome": 43, "custom": 43, "installing": 40, "complete": 40}


def write_default_skin(theme, root):
    for page, n in FRAME_COUNTS.items():
        art = PageArt(theme, page)
        frames = [art.frame(i / n) for i in range(n)]
        for i, q in enumerate(quantize_loop(frames)):
            save_palette(q, os.path.join(root, "frames", page, "%03d.png" % (i + 1)))


def quantize_loop(frames):
    """One palette for the whole loop, and the first frame's indices wherever
    a pixel does not move, so the dithering of still areas cannot shimmer."""
    n, (w, h) = len(frames), frames[0].size
    frames = [clean(f) for f in frames]
    montage = Image.new("RGBA", (w, h * n))
    for i, fr in enumerate(frames):
        montage.paste(fr, (0, h * i))
    q = to_palette(montage, 256)
    first = q.crop((0, 0, w, h))
    out = [first]
    for i in range(1, n):
        diff = ImageChops.difference(frames[i], frames[0])
        moved = diff.getchannel(0)
        for band in (1, 2, 3):
            moved = ImageChops.lighter(moved, diff.getchannel(band))
        moved = moved.point(lambda v: 255 if v else 0).convert("1")
        out.append(Image.composite(q.crop((0, h * i, w, h * (i + 1))), first, moved))
    return out


def write_still_skin(theme, root):
    for page in FRAME_COUNTS:
        save_rgba(PageArt(theme, page).frame(0.0), os.path.join(root, "frames", page, "001.png"))


def reset_dir(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    os.makedirs(path)


def main():
    theme = DEFAULT
    setup_dir = os.path.join(HERE, "setup")
    uninstall_dir = os.path.join(HERE, "uninstall")
    reset_dir(setup_dir)
    reset_dir(uninstall_dir)
    for name, im in setup_images(theme).items():
        save_rgba(im, os.path.join(setup_dir, name))
    shared = shared_buttons(theme)
    for name in ("btn_1.png", "btn_4.png", "btn_4_1.png", "btn_close_nor.png", "btn_close_hot.png"):
        save_rgba(shared[name], os.path.join(setup_dir, name))
    for name, im in shared.items():
        save_rgba(im, os.path.join(uninstall_dir, name))
    for name, im in uninstall_images(theme).items():
        save_rgba(im, os.path.join(uninstall_dir, name))
    # Option boxes: 4-bit palettes, the same bytes in both trees.
    for state in ("nor", "sel", "hot"):
        q = to_palette(option_box(theme, state), 16)
        dirs = (uninstall_dir,) if state == "hot" else (setup_dir, uninstall_dir)
        for d in dirs:
            save_palette(q, os.path.join(d, "opt_%s.png" % state), bits=4)
    for t, write in ((DEFAULT, write_default_skin), (LUMORA, write_still_skin), (TARNIX, write_still_skin)):
        root = os.path.join(HERE, "skins", t.name)
        reset_dir(os.path.join(root, "frames"))
        write(t, root)
    # Pillow's deflate, then zopfli's where it is smaller with the same pixels.
    subprocess.run([sys.executable, os.path.join(HERE, "recompress_artwork.py")], check=True)


if __name__ == "__main__":
    main()
