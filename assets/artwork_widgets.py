#!/usr/bin/env python3
"""The installer's images apart from the page backgrounds: the emblem,
buttons, option boxes, progress bar parts and the uninstall images (see
draw_artwork.py).
"""
from artwork_drawing import *  # noqa: F401,F403 - the drawing vocabulary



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
