#!/usr/bin/env python3
"""Colours, gradients, the supersampled canvas and PNG writing: what every
drawing of the installer's artwork is made with (see draw_artwork.py).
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
