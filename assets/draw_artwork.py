#!/usr/bin/env python3
"""Draws the installer's artwork: the setup and uninstall images and the
page backgrounds of every skin (animated for the default skin).

    python3 assets/draw_artwork.py

Every PNG below assets/setup, assets/uninstall and assets/skins is rewritten.
The output is deterministic: no clock, only seeded randomness, and no text or
time chunks in the PNGs, so a rerun gives the same bytes.
"""
import math
import os
import random
import runpy
import shutil
import sys
import types

try:
    from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont, features
except ImportError:
    # Pillow comes from Debian's python3-pil; a pyenv or venv interpreter
    # first on PATH does not see it.
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
        os.execv(system, [system] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
SS = 4  # supersampling of every vector drawing


# The emblem keeps the app icon's shapes and colours.
ICON = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, "icon", "draw_icon.py"), run_name="draw_icon"))


# --- colours --------------------------------------------------------------------------------------------

def c4(c, a=None):
    if len(c) == 4 and a is None:
        return tuple(c)
    return tuple(c[:3]) + (255 if a is None else a,)


def mix(a, b, t):
    a, b = c4(a), c4(b)
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(4))


def at_stops(stops, t):
    if t <= stops[0][0]:
        return c4(stops[0][1])
    for (p0, a), (p1, b) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(a, b, (t - p0) / (p1 - p0) if p1 > p0 else 0)
    return c4(stops[-1][1])


class Theme:
    def __init__(self, name, accent, deep, light, panel_top, panel_bottom, tile_top, tile_bottom, rim, spark):
        self.name = name
        self.accent, self.deep, self.light = accent, deep, light
        self.panel_top, self.panel_bottom = panel_top, panel_bottom
        self.tile_top, self.tile_bottom, self.rim = tile_top, tile_bottom, rim
        self.spark = spark  # hot core of glints and particles


DEFAULT = Theme("default", ICON.GOLD, ICON.GOLD_DEEP, (255, 226, 130), (31, 33, 41), (13, 14, 19),
                ICON.TILE_TOP, ICON.TILE_BOTTOM, ICON.RIM, (255, 246, 214))
LUMORA = Theme("lumora", (0x6F, 0xB7, 0xFF), (38, 112, 224), (188, 224, 255), (24, 32, 48), (9, 13, 23),
               (38, 52, 78), (11, 16, 29), (150, 206, 255), (232, 245, 255))
TARNIX = Theme("tarnix", (0xE0, 0x60, 0x4A), (168, 48, 34), (255, 176, 146), (38, 28, 28), (17, 11, 11),
               (62, 42, 40), (22, 14, 14), (246, 146, 116), (255, 236, 224))


# --- raster helpers -------------------------------------------------------------------------------------

def vgradient(size, stops):
    w, h = size
    col = Image.new("RGBA", (1, h))
    col.putdata([at_stops(stops, (y + 0.5) / h) for y in range(h)])
    return col.resize(size, Image.Resampling.NEAREST)


def hgradient(size, stops):
    w, h = size
    row = Image.new("RGBA", (w, 1))
    row.putdata([at_stops(stops, (x + 0.5) / w) for x in range(w)])
    return row.resize(size, Image.Resampling.NEAREST)


_RADIAL = {}


def radial(falloff):
    """256x256 alpha: (1 - r^2)^falloff inside the unit circle, 0 outside."""
    if falloff not in _RADIAL:
        data = []
        for y in range(256):
            for x in range(256):
                r2 = ((x - 127.5) / 128) ** 2 + ((y - 127.5) / 128) ** 2
                data.append(round(255 * max(0.0, 1 - r2) ** falloff))
        im = Image.new("L", (256, 256))
        im.putdata(data)
        _RADIAL[falloff] = im
    return _RADIAL[falloff]


def glow(w, h, colour, peak=1.0, falloff=2.0):
    a = radial(falloff).resize((max(1, w), max(1, h)), Image.Resampling.BICUBIC)
    if peak != 1.0:
        a = a.point(lambda v: round(v * peak))
    im = Image.new("RGBA", a.size, c4(colour)[:3] + (0,))
    im.putalpha(a)
    return im


def scale_alpha(im, f):
    if f >= 0.999:
        return im
    out = im.copy()
    out.putalpha(im.getchannel("A").point(lambda v: round(v * max(0.0, f))))
    return out


def blit(dst, src, x, y):
    """alpha_composite at any integer position, clipped to dst."""
    x, y = int(x), int(y)
    sx0, sy0 = max(0, -x), max(0, -y)
    sx1, sy1 = min(src.width, dst.width - x), min(src.height, dst.height - y)
    if sx1 <= sx0 or sy1 <= sy0:
        return
    dst.alpha_composite(src, dest=(x + sx0, y + sy0), source=(sx0, sy0, sx1, sy1))


def clean(im):
    """Transparent pixels all become (0,0,0,0), which keeps palettes and zlib tidy."""
    a = im.getchannel("A")
    keep = a.point(lambda v: 255 if v else 0)
    return Image.composite(im, Image.new("RGBA", im.size, (0, 0, 0, 0)), keep)


class Canvas:
    """An RGBA drawing at SS times its final size; coordinates are final pixels."""

    def __init__(self, w, h, ss=SS):
        self.w, self.h, self.ss = w, h, ss
        self.size = (w * ss, h * ss)
        self.im = Image.new("RGBA", self.size, (0, 0, 0, 0))

    def box(self, b):
        s = self.ss
        return [round(b[0] * s), round(b[1] * s), round(b[2] * s) - 1, round(b[3] * s) - 1]

    def pts(self, pts):
        return [(x * self.ss, y * self.ss) for x, y in pts]

    def blank(self):
        return Image.new("L", self.size, 0)

    def rrect(self, b, r):
        m = self.blank()
        ImageDraw.Draw(m).rounded_rectangle(self.box(b), round(r * self.ss), fill=255)
        return m

    def ellipse(self, b):
        m = self.blank()
        ImageDraw.Draw(m).ellipse(self.box(b), fill=255)
        return m

    def polygon(self, pts):
        m = self.blank()
        ImageDraw.Draw(m).polygon(self.pts(pts), fill=255)
        return m

    def lines(self, pts, width, closed=False):
        m = self.blank()
        p = self.pts(pts)
        if closed:
            p = p + p[:1]
        ImageDraw.Draw(m).line(p, fill=255, width=max(1, round(width * self.ss)), joint="curve")
        return m

    def vgrad(self, stops, y0=0, y1=None):
        """A vertical gradient running from y0 to y1 (final pixels), clamped outside."""
        y1 = self.h if y1 is None else y1
        h = self.size[1]
        col = Image.new("RGBA", (1, h))
        col.putdata([at_stops(stops, ((y + 0.5) / self.ss - y0) / (y1 - y0)) for y in range(h)])
        return col.resize(self.size, Image.Resampling.NEAREST)

    def hgrad(self, stops, x0=0, x1=None):
        x1 = self.w if x1 is None else x1
        w = self.size[0]
        row = Image.new("RGBA", (w, 1))
        row.putdata([at_stops(stops, ((x + 0.5) / self.ss - x0) / (x1 - x0)) for x in range(w)])
        return row.resize(self.size, Image.Resampling.NEAREST)

    def glow(self, cx, cy, rx, ry, colour, peak=1.0, falloff=2.0):
        g = glow(round(2 * rx * self.ss), round(2 * ry * self.ss), colour, peak, falloff)
        layer = Image.new("RGBA", self.size, c4(colour)[:3] + (0,))
        blit(layer, g, round((cx - rx) * self.ss), round((cy - ry) * self.ss))
        return layer

    def blur(self, mask, radius):
        return mask.filter(ImageFilter.GaussianBlur(radius * self.ss))

    def paint(self, fill, mask=None, opacity=1.0):
        if isinstance(fill, tuple):
            c = c4(fill)
            layer = Image.new("RGBA", self.size, c[:3] + (0,))
            a = Image.new("L", self.size, c[3])
        else:
            layer = fill.copy()
            a = layer.getchannel("A")
        if mask is not None:
            a = ImageChops.multiply(a, mask)
        if opacity != 1.0:
            a = a.point(lambda v: round(v * opacity))
        layer.putalpha(a)
        self.im.alpha_composite(layer)

    def text(self, xy, s, size, fill, anchor="mm", stroke=0.0, tracking=0.0):
        font = ImageFont.truetype(FONT, round(size * self.ss))
        d = ImageDraw.Draw(self.im)
        if not tracking:
            d.text((xy[0] * self.ss, xy[1] * self.ss), s, font=font, fill=c4(fill), anchor=anchor,
                   stroke_width=round(stroke * self.ss), stroke_fill=c4(fill))
            return
        widths = [font.getlength(ch) for ch in s]
        total = sum(widths) + tracking * self.ss * (len(s) - 1)
        x = xy[0] * self.ss - total / 2
        for ch, w in zip(s, widths):
            d.text((x, xy[1] * self.ss), ch, font=font, fill=c4(fill), anchor="lm",
                   stroke_width=round(stroke * self.ss), stroke_fill=c4(fill))
            x += w + tracking * self.ss

    def result(self):
        return self.im.reduce(self.ss)


def minus(a, b):
    return ImageChops.subtract(a, b)


def save_rgba(im, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    clean(im).save(path, "PNG", optimize=False, compress_level=9)


def to_palette(im, colors):
    """RGBA -> P with an RGBA palette; near-opaque and near-clear entries are snapped."""
    # libimagequant keeps the soft glows smooth; the octree fallback bands them.
    method = Image.Quantize.LIBIMAGEQUANT if features.check("libimagequant") else Image.Quantize.FASTOCTREE
    q = clean(im).quantize(colors=colors, method=method)
    pal = q.getpalette("RGBA")
    for i in range(3, len(pal), 4):
        if pal[i] >= 248:
            pal[i] = 255
        elif pal[i] <= 3:
            pal[i] = 0
            pal[i - 3:i] = [0, 0, 0]
    q.putpalette(pal, "RGBA")
    return q


def save_palette(q, path, bits=8):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pal = q.getpalette("RGBA")
    alpha = bytes(pal[3::4])
    # Trailing opaque entries need no tRNS bytes.
    n = len(alpha)
    while n > 0 and alpha[n - 1] == 255:
        n -= 1
    kw = {"transparency": alpha[:max(n, 1)]}
    if bits != 8:
        kw["bits"] = bits
    q.save(path, "PNG", optimize=False, compress_level=9, **kw)


# --- the emblem -----------------------------------------------------------------------------------------

def emblem(size, theme, gloss=True):
    """The app icon's tile and chevron, with a little more depth for large sizes."""
    c = Canvas(size, size)
    s = size

    def u(pts):
        return [(x * s, y * s) for x, y in pts]

    tile = c.rrect((0, 0, s, s), 0.22 * s)
    inner = c.rrect((0.035 * s, 0.035 * s, 0.965 * s, 0.965 * s), 0.2 * 0.93 * s)
    c.paint(c.vgrad([(0, theme.rim), (1, theme.tile_top)]), tile)
    c.paint(c.vgrad([(0, theme.tile_top), (1, theme.tile_bottom)]), inner)
    v = ImageChops.lighter(c.polygon(u(ICON.V_OUTER)), c.polygon(u(ICON.ACCENT)))
    if gloss and size >= 40:
        # A soft shadow under the chevron lifts it off the tile.
        shadow = c.blur(v, 0.03 * s).transform(c.size, Image.Transform.AFFINE, (1, 0, 0, 0, 1, -0.025 * s * SS))
        c.paint((0, 0, 0, 150), ImageChops.multiply(shadow, inner))
        # The tile's upper half catches a little light.
        sheen = c.ellipse((-0.4 * s, -0.95 * s, 1.4 * s, 0.5 * s))
        c.paint(c.vgrad([(0, (255, 255, 255, 22)), (1, (255, 255, 255, 0))], 0, 0.5 * s), ImageChops.multiply(sheen, inner))
    c.paint(c.vgrad([(0.24, theme.accent), (0.80, theme.deep)], 0.24 * s, 0.80 * s), v)
    if gloss and size >= 40:
        # Lit upper faces of the chevron.
        top = minus(v, v.transform(c.size, Image.Transform.AFFINE, (1, 0, 0, 0, 1, -0.012 * s * SS)))
        c.paint((255, 255, 255, 120), top)
    return c.result()


# --- small setup images -----------------------------------------------------------------------------------

def cross(size, area, colour, width, arm, backdrop=None):
    c = Canvas(size, size, 8)
    cx = cy = area / 2
    if backdrop:
        c.paint(backdrop, c.ellipse((cx - area / 2 + 0.5, cy - area / 2 + 0.5, cx + area / 2 - 0.5, cy + area / 2 - 0.5)))
    m = ImageChops.lighter(c.lines([(cx - arm, cy - arm), (cx + arm, cy + arm)], width),
                           c.lines([(cx - arm, cy + arm), (cx + arm, cy - arm)], width))
    c.paint(colour, m)
    return c.result()


def minimise(size, colour, width, arm, backdrop=None):
    c = Canvas(size, size, 8)
    cx = cy = size / 2
    if backdrop:
        c.paint(backdrop, c.ellipse((0.5, 0.5, size - 0.5, size - 0.5)))
    c.paint(colour, c.lines([(cx - arm, cy + 0.5), (cx + arm, cy + 0.5)], width))
    return c.result()


def main_button(label, theme):
    w, h = 144, 52
    c = Canvas(w, h)
    face = (3, 3, w - 3, h - 6)
    r = 9
    # Warm glow under the face so it sits on the dark panel rather than on top of it.
    halo = c.blur(c.rrect((face[0] + 2, face[1] + 5, face[2] - 2, face[3] + 2), r), 2.2)
    c.paint(c4(theme.accent, 110), halo)
    body = c.rrect(face, r)
    c.paint(c.vgrad([(0, theme.rim), (0.5, theme.accent), (1, mix(theme.accent, theme.deep, 0.55))], face[1], face[3]), body)
    inner = c.rrect((face[0] + 1, face[1] + 1, face[2] - 1, face[3] - 1), r - 1)
    c.paint(c.vgrad([(0, mix(theme.light, (255, 255, 255), 0.35)), (0.45, theme.accent),
                     (1, mix(theme.accent, theme.deep, 0.35))], face[1], face[3]), inner)
    # Gloss across the top half of the face.
    gloss = ImageChops.multiply(inner, c.rrect((face[0], face[1], face[2], (face[1] + face[3]) / 2), r))
    c.paint(c.vgrad([(0, (255, 255, 255, 70)), (1, (255, 255, 255, 0))], face[1], (face[1] + face[3]) / 2), gloss)
    ink = (43, 29, 0) if theme is DEFAULT else (20, 20, 24)
    c.text(((face[0] + face[2]) / 2, (face[1] + face[3]) / 2 + 0.5), label, 17, ink, stroke=0.25, tracking=1.0)
    return c.result()


def option_box(theme, state):
    c = Canvas(16, 16, 8)
    b = (1.5, 1.5, 14.5, 14.5)
    outer = c.rrect(b, 3.2)
    inner = c.rrect((b[0] + 1.1, b[1] + 1.1, b[2] - 1.1, b[3] - 1.1), 2.2)
    if state == "sel":
        c.paint(c.vgrad([(0, theme.light), (0.5, theme.accent), (1, theme.deep)], b[1], b[3]), outer)
        c.paint((40, 27, 0), c.lines([(4.6, 8.2), (7.0, 10.6), (11.6, 5.6)], 1.9))
        return c.result()
    rim = (255, 197, 0, 240) if state == "hot" else (168, 170, 180, 235)
    c.paint(rim, minus(outer, inner))
    c.paint((255, 197, 0, 40) if state == "hot" else (0, 0, 0, 110), inner)
    return c.result()


def chevron(theme, up):
    c = Canvas(12, 13, 8)
    y0, y1 = (8.3, 4.7) if up else (4.7, 8.3)
    c.paint(c.vgrad([(0, theme.light), (1, theme.accent)], 4, 9), c.lines([(2.6, y0), (6.0, y1), (9.4, y0)], 1.8))
    return c.result()


def folder(theme):
    c = Canvas(22, 19, 8)
    back = ImageChops.lighter(c.rrect((2, 3, 10, 8), 1.4), c.polygon([(8, 3.0), (10.5, 5.5), (8, 5.5)]))
    back = ImageChops.lighter(back, c.rrect((2, 5, 20, 16.5), 1.6))
    c.paint(c.vgrad([(0, (170, 172, 182)), (1, (120, 122, 132))], 3, 17), back)
    front = c.polygon([(3.2, 8.2), (20.6, 8.2), (19.6, 16.5), (2.2, 16.5)])
    front = ImageChops.multiply(front, c.rrect((1, 7.9, 21, 16.5), 1.6))
    c.paint(c.vgrad([(0, theme.light), (0.5, theme.accent), (1, mix(theme.accent, theme.deep, 0.6))], 8, 16.5), front)
    c.paint((255, 255, 255, 110), minus(front, front.transform(c.size, Image.Transform.AFFINE, (1, 0, 0, 0, 1, -0.6 * 8))))
    return c.result()


def progress_track():
    c = Canvas(336, 28)
    c.paint((255, 255, 255, 30), c.rrect((0, 8, 336, 20), 6))          # lip catching light below the groove
    groove = c.rrect((0, 8, 336, 19.2), 5.5)
    c.paint(c.vgrad([(0, (3, 3, 5, 245)), (1, (14, 15, 19, 235))], 8, 19), groove)
    c.paint((0, 0, 0, 130), minus(groove, groove.transform(c.size, Image.Transform.AFFINE, (1, 0, 0, 0, 1, -1.2 * SS))))
    return c.result()


def progress_fill(theme):
    w = 332
    c = Canvas(w, 28)
    bar = c.rrect((0, 11, w, 17), 3)
    c.paint(c4(theme.accent, 70), c.blur(c.rrect((0, 10.5, w, 17.5), 3.5), 1.2))
    c.paint(c.hgrad([(0, theme.deep), (0.55, theme.accent), (1, theme.light)]), bar)
    c.paint(c.vgrad([(0, (255, 255, 255, 120)), (0.45, (255, 255, 255, 0)), (0.55, (0, 0, 0, 0)),
                     (1, (0, 0, 0, 70))], 11, 17), bar)
    return c.result()


def progress_head(theme):
    c = Canvas(22, 28)
    c.paint(c.glow(11, 14, 11, 11, theme.accent, 0.55, 2.4))
    c.paint(c.glow(11, 14, 11, 2.6, theme.light, 0.9, 1.4))
    c.paint(c.glow(11, 14, 5, 5, theme.spark, 0.95, 1.6))
    c.paint(c4(theme.spark), c.ellipse((9.2, 12.2, 12.8, 15.8)))
    return c.result()


def nine_slice_button(top, bottom, rim_top, rim_bottom, highlight):
    """32x44, radius 4: corners stay in the 4-px border, everything else varies with y only."""
    c = Canvas(32, 44)
    face = c.rrect((0, 0, 32, 44), 4)
    inner = c.rrect((1, 1, 31, 43), 3)
    c.paint(c.vgrad([(0, rim_top), (1, rim_bottom)]), face)
    c.paint(c.vgrad([(0, top), (1, bottom)], 1, 43), inner)
    c.paint(highlight, minus(inner, c.rrect((1, 2, 31, 43), 3)))
    return c.result()


def three_slice(rows):
    """10x5 bar: the end columns are rounded by alpha, the middle varies with y only."""
    im = Image.new("RGBA", (10, 5))
    for y, col in enumerate(rows):
        for x in range(10):
            a = 255
            if x in (0, 9) and y in (0, 4):
                a = 90
            elif x in (0, 9):
                a = 215
            im.putpixel((x, y), c4(col)[:3] + (round(c4(col)[3] * a / 255),))
    return im


def wordmark(theme):
    c = Canvas(104, 28)
    t = Canvas(104, 28)
    t.text((52, 14.5), "VELMOR", 19, (255, 255, 255), stroke=0.55, tracking=2.6)
    letters = t.im.getchannel("A")
    c.paint((0, 0, 0, 120), c.blur(letters, 1.0))
    c.paint(c.vgrad([(0, theme.light), (0.5, theme.accent), (1, theme.deep)], 6, 22), letters)
    return c.result()


def emblem_with_glow(theme):
    """100x119: the emblem tile with a soft light pool under it."""
    c = Canvas(100, 119)
    c.paint(c.glow(50, 106, 44, 9, theme.accent, 0.45, 1.8))
    c.paint(c.glow(50, 103, 30, 4, theme.light, 0.45, 1.5))
    c.paint((0, 0, 0, 110), c.blur(c.rrect((8, 12, 92, 100), 20), 3))
    im = c.result()
    blit(im, emblem(92, theme), 4, 2)
    return im


def setup_images(theme):
    out = {}
    out["close_btn.png"] = cross(24, 22, (226, 228, 234), 1.5, 4.2)
    out["start.png"] = main_button("立即安装", theme)
    out["open_btn.png"] = main_button("立即体验", theme)
    out["down.png"] = chevron(theme, False)
    out["up.png"] = chevron(theme, True)
    out["folder.png"] = folder(theme)
    out["process_bg.png"] = progress_track()
    out["process_light.png"] = progress_fill(theme)
    out["process_header.png"] = progress_head(theme)
    return out


def shared_buttons(theme):
    return {
        "btn_1.png": nine_slice_button((66, 69, 79), (45, 47, 55), (124, 127, 138), (68, 70, 79), (255, 255, 255, 26)),
        "btn_1_1.png": nine_slice_button((80, 84, 95), (56, 59, 68), (150, 153, 165), (82, 85, 95), (255, 255, 255, 34)),
        "btn_4.png": nine_slice_button((236, 110, 78), (198, 66, 46), (255, 168, 136), (150, 46, 32), (255, 255, 255, 60)),
        "btn_4_1.png": nine_slice_button((252, 132, 98), (220, 84, 60), (255, 192, 164), (170, 56, 38), (255, 255, 255, 80)),
        "btn_close_nor.png": cross(18, 18, (178, 180, 190), 1.4, 4.0),
        "btn_close_hot.png": cross(18, 18, theme.accent, 1.5, 4.0, backdrop=(255, 255, 255, 24)),
        "btn_min_nor.png": minimise(18, (178, 180, 190), 1.4, 4.5),
        "btn_min_hot.png": minimise(18, theme.accent, 1.5, 4.5, backdrop=(255, 255, 255, 24)),
    }


# --- uninstall window background ------------------------------------------------------------------------

def uninstall_background(theme):
    W, H = 600, 424
    c = Canvas(W, H)
    window = c.rrect((0, 0, W, H), 10)
    c.paint(c.vgrad([(0, mix(theme.panel_top, (255, 255, 255), 0.05)), (66 / H, theme.panel_top),
                     (66 / H + 0.001, mix(theme.panel_top, (0, 0, 0), 0.12)), (1, theme.panel_bottom)]), window)
    # Title bar: fine diagonal grain, then a hairline.
    grain = c.blank()
    d = ImageDraw.Draw(grain)
    for x in range(-80, W + 80, 5):
        d.line([(x * SS, 0), ((x + 66) * SS, 66 * SS)], fill=255, width=SS // 2)
    bar = ImageChops.multiply(window, c.rrect((0, 0, W, 66), 0))
    c.paint(c.hgrad([(0, (255, 255, 255, 10)), (0.5, (255, 255, 255, 4)), (1, (255, 255, 255, 10))]),
            ImageChops.multiply(grain, bar))
    c.paint((0, 0, 0, 90), c.rrect((0, 65, W, 66), 0))
    c.paint(c.hgrad([(0, (255, 255, 255, 0)), (0.5, (255, 255, 255, 18)), (1, (255, 255, 255, 0))]), c.rrect((0, 66, W, 67), 0))
    # Light around the emblem at (240, 67) 100x119.
    body = ImageChops.multiply(window, c.rrect((0, 66, W, H), 0))
    c.paint(c.glow(290, 124, 250, 120, theme.accent, 0.16, 2.2), body)
    c.paint(c.glow(290, 120, 90, 80, theme.light, 0.10, 2.0), body)
    rays = ray_fan(c, 290, 120, 24, 230, 2.2, 0.0)
    fade = c.vgrad([(0, (255, 255, 255, 255)), (1, (255, 255, 255, 0))], 150, 262).getchannel("A")
    c.paint(c4(theme.light, 255), ImageChops.multiply(ImageChops.multiply(rays, body), fade), 0.07)
    # Faint contour arcs in the lower corners.
    arcs = c.blank()
    d = ImageDraw.Draw(arcs)
    for i, rr in enumerate(range(70, 330, 20)):
        for cx, cy in ((-40, H + 50), (W + 40, H + 50)):
            d.ellipse([(cx - rr) * SS, (cy - rr) * SS, (cx + rr) * SS, (cy + rr) * SS], outline=max(0, 255 - i * 16), width=SS)
    c.paint(c4(theme.accent), ImageChops.multiply(arcs, body), 0.05)
    # Window rim: lit from the top, fading down the sides.
    rim = minus(window, c.rrect((1, 1, W - 1, H - 1), 9))
    c.paint(c.vgrad([(0, (255, 255, 255, 40)), (0.3, (255, 255, 255, 14)), (1, (255, 255, 255, 10))]), rim)
    top = ImageChops.multiply(rim, c.rrect((0, 0, W, 8), 0))
    c.paint(c.hgrad([(0.1, c4(theme.accent, 0)), (0.5, c4(theme.light, 220)), (0.9, c4(theme.accent, 0))]), top)
    return c.result()


def ray_fan(c, cx, cy, n, length, width_deg, phase_deg):
    """Mask of n thin wedges from (cx, cy), fading with distance."""
    m = c.blank()
    d = ImageDraw.Draw(m)
    for i in range(n):
        a = math.radians(phase_deg + i * 360 / n)
        w = math.radians(width_deg) / 2
        pts = [(cx, cy), (cx + length * math.cos(a - w), cy + length * math.sin(a - w)),
               (cx + length * math.cos(a + w), cy + length * math.sin(a + w))]
        d.polygon(c.pts(pts), fill=255)
    fade = c.glow(cx, cy, length, length, (255, 255, 255), 1.0, 1.6).getchannel("A")
    return ImageChops.multiply(c.blur(m, 1.2), fade)


def uninstall_images(theme):
    out = {"bk.png": uninstall_background(theme)}
    out["logovelmor.png"] = wordmark(theme)
    out["logo2.png"] = emblem_with_glow(theme)
    out["logo_small.png"] = emblem(28, theme, gloss=False)
    out["progress.png"] = three_slice([(255, 226, 130), theme.accent, theme.accent,
                                       mix(theme.accent, theme.deep, 0.5), theme.deep])
    out["progress_bg.png"] = three_slice([(40, 41, 47), (58, 60, 68), (70, 72, 80), (74, 76, 84), (84, 86, 94)])
    return out


# --- setup window backgrounds ---------------------------------------------------------------------------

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


if __name__ == "__main__":
    main()
