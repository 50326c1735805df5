#!/usr/bin/python3
"""Draws the front panel artwork the page is built on.

Writes ui/assets/bg.jpg (the 1651 x 922 panel), ui/assets/knob.png (201 knob frames),
ui/assets/slider02.png (128 fader frames) and ui/assets/panel-frames.json (the section
frames, titles and lettering drawn on the panel, for the layout test).

Needs Debian's python3-cairo and python3-pil, and the page's fonts from node_modules
(run `npm ci` first). Same input, same machine: same bytes.
Usage: scripts/make_panel_art.py [--out DIR]
"""

import argparse
import json
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import panel_layout as L  # noqa: E402

import panel_fonts as F  # noqa: E402  (before cairo)
import cairo  # noqa: E402
from PIL import Image  # noqa: E402

W, H = 1651, 922
SEED = 1983

# Palette (0..1 RGB).
PANEL = (0.106, 0.110, 0.120)
PANEL_TOP = (0.128, 0.132, 0.142)
BEZEL_LIGHT = (0.47, 0.48, 0.50)
BEZEL_DARK = (0.25, 0.26, 0.28)
LINE = (0.36, 0.37, 0.40)
HEADER = (0.150, 0.155, 0.168)
INK = (0.86, 0.84, 0.78)
INK_DIM = (0.60, 0.59, 0.56)
ORANGE = (0.99, 0.55, 0.09)
WELL = (0.050, 0.052, 0.058)

# Panel geometry.
BEZEL = 8
OUTER_LEFT, OUTER_RIGHT = 14, W - 14
HEADER_H = 24
HEADER_GAP = 10
BOTTOM_PAD = 8
FRAME_GAP = 6
FRAME_LINE = 1.5
FRAME_RADIUS = 5
TITLE_SIZE, TITLE_TRACK = 13, 2.2

# Fader film: cap and slot inside the crop.
CROP_X, CROP_Y, CROP_W, CROP_H = L.FADER_CROP
CAP_W, CAP_H = 86, 58
CAP_MARGIN = 3
SLOT_W = 10
TRAVEL_TOP = CAP_MARGIN + CAP_H / 2                 # cap centre at frame 127, crop y
TRAVEL_BOTTOM = CROP_H - CAP_MARGIN - CAP_H / 2     # cap centre at frame 0, crop y

# Knob film.
KNOB_R = 124          # skirt radius
CAP_R = 84            # cap radius
SWEEP = 150.0         # degrees either side of straight up


def spaced_text(ctx, text, x, y, size, track, bold=True, align="left"):
    face = F.CONDENSED_BOLD if bold else F.CONDENSED_MEDIUM
    return L.Rect(*F.spaced_text(ctx, text, x, y, size, track, face, align))


def rounded_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def shade(pattern, *stops):
    """A gradient with its colour stops: (offset, r, g, b) or (offset, r, g, b, a)."""
    for off, *colour in stops:
        if len(colour) == 4:
            pattern.add_color_stop_rgba(off, *colour)
        else:
            pattern.add_color_stop_rgb(off, *colour)
    return pattern


def noise_mask(rng, w, h):
    stride = cairo.ImageSurface.format_stride_for_width(cairo.FORMAT_A8, w)
    data = bytearray(rng.randbytes(stride * h))
    return cairo.ImageSurface.create_for_data(data, cairo.FORMAT_A8, w, h, stride)


# ---------------------------------------------------------------------------------------
# Section frames, computed from where the page puts the controls.

class Frame:
    def __init__(self, sid, title, rect):
        self.id, self.title, self.rect = sid, title, rect
        self.title_rect = L.Rect(rect.x, rect.y, rect.w, HEADER_H)
        self.plate = None   # room below a short section, for the model plate


# A section whose controls end this far above its row's bottom ends early.
SHORT_SECTION = 120
PLATE_GAP = 6


def compute_frames(table, placed):
    extents = {}
    for p in placed:
        e = p.extent()
        extents[p.section] = e if p.section not in extents else extents[p.section].union(e)
    titles = {s["id"]: s["title"] for s in table["sections"]}
    frames = []
    for upper in (True, False):
        row = sorted((sid for sid in extents
                      if any(p.section == sid and p.is_upper() == upper for p in placed)),
                     key=lambda sid: extents[sid].x)
        top = math.floor(min(extents[s].y for s in row) - HEADER_GAP - HEADER_H)
        bottom = math.ceil(max(extents[s].bottom for s in row) + BOTTOM_PAD)
        edges = [OUTER_LEFT]
        for a, b in zip(row, row[1:]):
            mid = (extents[a].right + extents[b].x) / 2
            edges += [math.floor(mid - FRAME_GAP / 2), math.ceil(mid + FRAME_GAP / 2)]
        edges.append(OUTER_RIGHT)
        for i, sid in enumerate(row):
            left, right = edges[2 * i], edges[2 * i + 1]
            own_bottom = math.ceil(extents[sid].bottom + BOTTOM_PAD)
            short = bottom - own_bottom > SHORT_SECTION
            f = Frame(sid, titles[sid], L.Rect(left, top, right - left,
                                               (own_bottom if short else bottom) - top))
            if short:
                f.plate = L.Rect(left, own_bottom + PLATE_GAP, right - left,
                                 bottom - own_bottom - PLATE_GAP)
            frames.append(f)
    return frames


# ---------------------------------------------------------------------------------------
# Background.

def draw_base(ctx):
    rng = random.Random(SEED)
    # Bezel: a lighter metal rim around the whole panel, lit from the top left.
    g = shade(cairo.LinearGradient(0, 0, W * 0.25, H), (0, *BEZEL_LIGHT), (1, *BEZEL_DARK))
    ctx.set_source(g)
    ctx.paint()
    ctx.set_source_rgba(1, 1, 1, 0.35)
    ctx.set_line_width(1)
    rounded_rect(ctx, 0.5, 0.5, W - 1, H - 1, 4)
    ctx.stroke()

    # Panel face, slightly recessed into the bezel.
    px, py, pw, ph = BEZEL, BEZEL, W - 2 * BEZEL, H - 2 * BEZEL
    g = shade(cairo.LinearGradient(0, py, 0, py + ph), (0, *PANEL_TOP), (1, *PANEL))
    ctx.set_source(g)
    rounded_rect(ctx, px, py, pw, ph, 4)
    ctx.fill()

    # Matt grain: a fine speckle and a soft mottle, both fixed by the seed.
    ctx.save()
    rounded_rect(ctx, px, py, pw, ph, 4)
    ctx.clip()
    for colour, alpha, scale in (((1, 1, 1), 0.030, 1), ((0, 0, 0), 0.060, 1),
                                 ((1, 1, 1), 0.035, 18), ((0, 0, 0), 0.050, 40)):
        mw, mh = W // scale + 2, H // scale + 2
        pat = cairo.SurfacePattern(noise_mask(rng, mw, mh))
        if scale > 1:
            pat.set_filter(cairo.FILTER_GOOD)
            m = cairo.Matrix()
            m.scale(1 / scale, 1 / scale)
            pat.set_matrix(m)
        else:
            pat.set_filter(cairo.FILTER_NEAREST)
        ctx.set_source_rgba(*colour, alpha)
        ctx.mask(pat)
    ctx.restore()

    # Inner edge of the bezel: dark line at top and left, light line at bottom and right.
    ctx.set_line_width(1.2)
    ctx.set_source_rgba(0, 0, 0, 0.75)
    ctx.move_to(px + 0.6, py + ph)
    ctx.line_to(px + 0.6, py + 0.6)
    ctx.line_to(px + pw, py + 0.6)
    ctx.stroke()
    ctx.set_source_rgba(1, 1, 1, 0.12)
    ctx.move_to(px + 1, py + ph - 0.6)
    ctx.line_to(px + pw - 0.6, py + ph - 0.6)
    ctx.line_to(px + pw - 0.6, py + 1)
    ctx.stroke()


def inset_well(ctx, r, radius, depth=1.0, fill=WELL):
    """A recess: dark fill, shadow along its top edge, catch light along its bottom."""
    rounded_rect(ctx, r.x, r.y, r.w, r.h, radius)
    ctx.set_source_rgb(*fill)
    ctx.fill()
    ctx.save()
    rounded_rect(ctx, r.x, r.y, r.w, r.h, radius)
    ctx.clip()
    g = shade(cairo.LinearGradient(0, r.y, 0, r.y + min(10, r.h / 3)),
              (0, 0, 0, 0, 0.6 * depth),
              (1, 0, 0, 0, 0))
    ctx.set_source(g)
    ctx.paint()
    ctx.restore()
    ctx.set_line_width(1)
    ctx.set_source_rgba(0, 0, 0, 0.7 * depth)
    rounded_rect(ctx, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, radius)
    ctx.stroke()
    ctx.set_source_rgba(1, 1, 1, 0.10 * depth)
    ctx.move_to(r.x + radius, r.bottom + 0.5)
    ctx.line_to(r.right - radius, r.bottom + 0.5)
    ctx.stroke()


def draw_preset_band(ctx, strip):
    inset_well(ctx, L.Rect(strip["left"] - 2, strip["top"] - 2, strip["width"] + 4, strip["height"] + 4), 6)


def draw_frame(ctx, f):
    r = f.rect
    # A faint shadow outside and a touch of light inside lift the section off the panel.
    ctx.set_line_width(2)
    ctx.set_source_rgba(0, 0, 0, 0.35)
    rounded_rect(ctx, r.x + 1, r.y + 1.5, r.w, r.h, FRAME_RADIUS)
    ctx.stroke()
    ctx.save()
    rounded_rect(ctx, r.x, r.y, r.w, r.h, FRAME_RADIUS)
    ctx.clip()
    g = shade(cairo.LinearGradient(0, r.y, 0, r.bottom), (0, 1, 1, 1, 0.030), (1, 1, 1, 1, 0.010))
    ctx.set_source(g)
    ctx.paint()
    g = shade(cairo.LinearGradient(0, r.y, 0, r.y + HEADER_H),
              (0, *[c * 1.12 for c in HEADER]),
              (1, *HEADER))
    ctx.set_source(g)
    ctx.rectangle(r.x, r.y, r.w, HEADER_H)
    ctx.fill()
    ctx.set_source_rgba(*ORANGE, 0.85)
    ctx.rectangle(r.x, r.y + HEADER_H - 2, r.w, 2)
    ctx.fill()
    ctx.restore()
    ctx.set_line_width(FRAME_LINE)
    ctx.set_source_rgb(*LINE)
    rounded_rect(ctx, r.x, r.y, r.w, r.h, FRAME_RADIUS)
    ctx.stroke()
    ctx.set_source_rgb(*INK)
    spaced_text(ctx, f.title, r.x + r.w / 2, r.y + 16.5, TITLE_SIZE, TITLE_TRACK, align="center")


def fader_travel(box):
    """Stage y of the cap centre at the bottom and top ends for a fader box."""
    s = box.h / CROP_H
    return box.y + TRAVEL_BOTTOM * s, box.y + TRAVEL_TOP * s


def draw_fader_seat(ctx, p, steps):
    b = p.box
    s = b.w / CROP_W
    cx = b.x + b.w / 2
    bottom, top = fader_travel(b)
    # Scale: a tick per tenth (or per step), longer at the ends and the middle.
    n = steps if steps else 11
    for i in range(n):
        y = bottom + (top - bottom) * i / (n - 1)
        major = steps or i in (0, 5, 10)
        inner, outer = (SLOT_W / 2 + 8) * s, (SLOT_W / 2 + (30 if major else 22)) * s
        ctx.set_source_rgba(*INK_DIM, 0.9 if major else 0.6)
        ctx.set_line_width(max(1.0, 2.4 * s) if major else max(0.8, 1.6 * s))
        for side in (-1, 1):
            ctx.move_to(cx + side * inner, y)
            ctx.line_to(cx + side * outer, y)
        ctx.stroke()
    slot = L.Rect(cx - SLOT_W * s / 2 - 1, b.y + (CAP_MARGIN + 6) * s,
                  SLOT_W * s + 2, (CROP_H - 2 * CAP_MARGIN - 12) * s)
    inset_well(ctx, slot, slot.w / 2, 1.0, (0.02, 0.02, 0.025))
    return slot


def draw_strip_track(ctx, p, centred):
    b = p.box
    inset_well(ctx, b.grown(2), 6)
    ctx.save()
    rounded_rect(ctx, b.x, b.y, b.w, b.h, 5)
    ctx.clip()
    # Ribs across the track, like a rubber ribbon.
    for y in range(int(b.y) + 6, int(b.bottom) - 4, 6):
        ctx.set_source_rgba(1, 1, 1, 0.035)
        ctx.rectangle(b.x + 8, y, b.w - 16, 1)
        ctx.fill()
    ctx.restore()
    # Centre or bottom mark at both sides.
    y = b.y + b.h / 2 if centred else b.bottom - 17
    ctx.set_source_rgb(*ORANGE)
    for side in (-1, 1):
        x = b.x - 4 if side < 0 else b.right + 4
        ctx.move_to(x, y)
        ctx.line_to(x + side * 5, y - 4)
        ctx.line_to(x + side * 5, y + 4)
        ctx.close_path()
        ctx.fill()


def draw_menu_seat(ctx, p):
    inset_well(ctx, p.box.grown(1), 4, 0.8, (0.075, 0.078, 0.085))


def screw(ctx, x, y, r=4.5):
    g = shade(cairo.RadialGradient(x - r * 0.4, y - r * 0.4, 0.5, x, y, r),
              (0, 0.80, 0.80, 0.79),
              (1, 0.33, 0.33, 0.34))
    ctx.set_source(g)
    ctx.arc(x, y, r, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.set_line_width(1.2)
    ctx.move_to(x - r * 0.7, y + r * 0.3)
    ctx.line_to(x + r * 0.7, y - r * 0.3)
    ctx.stroke()


def draw_model_plate(ctx, r):
    """Brushed metal plate with the model number, screwed to the panel."""
    rng = random.Random(SEED + 1)
    ctx.set_source_rgba(0, 0, 0, 0.5)
    rounded_rect(ctx, r.x + 1, r.y + 2, r.w, r.h, 4)
    ctx.fill()
    g = shade(cairo.LinearGradient(r.x, r.y, r.x + r.w * 0.4, r.bottom),
              (0, 0.50, 0.505, 0.515),
              (1, 0.33, 0.335, 0.345))
    ctx.set_source(g)
    rounded_rect(ctx, r.x, r.y, r.w, r.h, 4)
    ctx.fill()
    ctx.save()
    rounded_rect(ctx, r.x, r.y, r.w, r.h, 4)
    ctx.clip()
    for y in range(int(r.y), int(r.bottom)):
        ctx.set_source_rgba(1, 1, 1, rng.uniform(0.0, 0.05))
        ctx.rectangle(r.x, y, r.w, 1)
        ctx.fill()
    ctx.restore()
    ctx.set_line_width(1)
    ctx.set_source_rgba(1, 1, 1, 0.30)
    rounded_rect(ctx, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 4)
    ctx.stroke()
    for sx in (r.x + 10, r.right - 10):
        for sy in (r.y + 10, r.bottom - 10):
            screw(ctx, sx, sy)
    cx = r.x + r.w / 2
    ctx.set_source_rgb(0.10, 0.10, 0.11)
    number = spaced_text(ctx, "QM-8", cx, r.y + r.h * 0.52, 52, 3, align="center")
    ctx.set_source_rgb(*ORANGE)
    ctx.rectangle(cx - number.w / 2, number.bottom + 6, number.w, 3)
    ctx.fill()
    ctx.set_source_rgb(0.16, 0.16, 0.17)
    spaced_text(ctx, "EIGHT VOICES", cx, number.bottom + 26, 13, 3.2, align="center")
    return r


def draw_spring_tank(ctx, r):
    """A window onto the echo's four-spring tank: tray, transducers and coiled springs."""
    inset_well(ctx, r, 6)
    tray = L.Rect(r.x + 12, r.y + 14, r.w - 24, r.h - 38)
    g = shade(cairo.LinearGradient(0, tray.y, 0, tray.bottom),
              (0, 0.30, 0.305, 0.31),
              (1, 0.16, 0.165, 0.17))
    ctx.set_source(g)
    rounded_rect(ctx, tray.x, tray.y, tray.w, tray.h, 3)
    ctx.fill()
    ctx.set_source_rgba(0, 0, 0, 0.55)
    rounded_rect(ctx, tray.x + 4, tray.y + 4, tray.w - 8, tray.h - 8, 2)
    ctx.fill()
    ends = 34
    for side in (0, 1):
        x = tray.x + 6 if side == 0 else tray.right - 6 - ends
        g = shade(cairo.LinearGradient(0, tray.y + 6, 0, tray.bottom - 6),
                  (0, 0.55, 0.36, 0.20),
                  (1, 0.30, 0.18, 0.10))
        ctx.set_source(g)
        rounded_rect(ctx, x, tray.y + 6, ends, tray.h - 12, 2)
        ctx.fill()
    springs, pitch = 4, 4.0
    x0, x1 = tray.x + 6 + ends, tray.right - 6 - ends
    steps = int((x1 - x0) / pitch * 24)
    for k in range(springs):
        y = tray.y + 8 + (tray.h - 16) * (k + 0.5) / springs
        amp = (tray.h - 16) / springs * 0.26
        # A coil seen from the side: the far half of each turn dark, the near half bright.
        for near, colour, width in ((False, (0.30, 0.30, 0.30), 1.0), (True, (0.86, 0.86, 0.84), 1.3)):
            ctx.set_source_rgb(*colour)
            ctx.set_line_width(width)
            for i in range(steps):
                th0, th1 = 2 * math.pi * i / 24, 2 * math.pi * (i + 1) / 24
                if (math.cos((th0 + th1) / 2) > 0) != near:
                    continue
                for th, op in ((th0, ctx.move_to), (th1, ctx.line_to)):
                    op(x0 + pitch * th / (2 * math.pi) + 0.45 * amp * math.cos(th), y + amp * math.sin(th))
            ctx.stroke()
    ctx.set_source_rgb(*INK_DIM)
    spaced_text(ctx, "FOUR-SPRING TANK  ·  THREE-HEAD TAPE ECHO", r.x + r.w / 2, r.bottom - 8, 11, 2.4,
                bold=False, align="center")


def stripes(ctx, x0, x1, y):
    for i, col in enumerate((ORANGE, (0.88, 0.36, 0.10), (0.70, 0.20, 0.12))):
        ctx.set_source_rgb(*col)
        ctx.rectangle(x0, y + i * 8, x1 - x0, 4)
        ctx.fill()


def draw_lettering(ctx, frames):
    """Product name, model line, spring tank window and model plate; returns what they cover."""
    upper = [f for f in frames if f.rect.y < 400]
    lower = [f for f in frames if f.rect.y >= 400]
    top = max(f.rect.bottom for f in upper)
    bottom = min(f.rect.y for f in lower)
    mid = (top + bottom) / 2
    texts = []
    ctx.set_source_rgb(*INK)
    name = spaced_text(ctx, "ORVANDELIUM", 34, mid + 14, 54, 11)
    texts.append(("name", name))
    ctx.set_source_rgb(*INK_DIM)
    model = spaced_text(ctx, "EIGHT-VOICE PROGRAMMABLE POLYPHONIC SYNTHESIZER", 36, mid + 36, 13, 3.0,
                        bold=False)
    texts.append(("model", model))
    echo = next(f for f in lower if f.id == "nebula").rect
    tank = L.Rect(echo.x, top + 10, echo.w, bottom - top - 20)
    draw_spring_tank(ctx, tank)
    texts.append(("spring tank", tank))
    stripes(ctx, name.right + 30, tank.x - 18, mid - 12)
    stripes(ctx, tank.right + 18, OUTER_RIGHT, mid - 12)
    for f in frames:
        if f.plate is not None:
            texts.append(("model plate", draw_model_plate(ctx, f.plate)))
    return texts


def draw_background(table, placed, frames):
    surf = cairo.ImageSurface(cairo.FORMAT_RGB24, W, H)
    ctx = cairo.Context(surf)
    ctx.set_font_options(F.font_options())
    draw_base(ctx)
    draw_preset_band(ctx, table["presetStrip"])
    for f in frames:
        draw_frame(ctx, f)
    slots = []
    for p in placed:
        if p.kind in ("fader", "stepfader"):
            steps = len(p.entry["options"]) if p.kind == "stepfader" else 0
            slots.append((p.path, draw_fader_seat(ctx, p, steps)))
        elif p.kind == "strip":
            draw_strip_track(ctx, p, p.entry["min"] < 0)
            slots.append((p.path, p.box))
        elif p.kind in ("menu", "switch"):
            draw_menu_seat(ctx, p)
    texts = draw_lettering(ctx, frames)
    return surf, texts, slots


# ---------------------------------------------------------------------------------------
# Knob film strip.

def fill_disc(ctx, x, y, r, source):
    ctx.set_source(source)
    ctx.arc(x, y, r, 0, 2 * math.pi)
    ctx.fill()


def knob_static():
    """Everything of the knob that does not turn: shadow, skirt with its scale, shaded cap."""
    n = L.KNOB_SIZE
    c = n / 2
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, n, n)
    ctx = cairo.Context(surf)
    radial, linear = cairo.RadialGradient, cairo.LinearGradient

    # Soft shadow towards the lower right, kept inside the frame.
    fill_disc(ctx, c, c, n / 2 - 0.5, shade(radial(c + 3, c + 5, KNOB_R - 8, c + 3, c + 5, n / 2 - 0.5),
                                            (0, 0, 0, 0, 0.55), (1, 0, 0, 0, 0)))
    # Skirt: satin black flange lit from the upper left, a flatter face inside its rim.
    fill_disc(ctx, c, c, KNOB_R, shade(linear(c - KNOB_R, c - KNOB_R, c + KNOB_R, c + KNOB_R),
                                       (0, 0.30, 0.31, 0.33), (0.5, 0.13, 0.135, 0.145),
                                       (1, 0.06, 0.062, 0.068)))
    fill_disc(ctx, c, c, KNOB_R - 4, shade(radial(c - 40, c - 50, 10, c, c, KNOB_R),
                                           (0, 0.22, 0.225, 0.24), (1, 0.10, 0.104, 0.112)))
    ctx.set_line_width(2)
    ctx.set_source_rgba(1, 1, 1, 0.10)
    ctx.arc(c, c, KNOB_R - 1, math.radians(160), math.radians(290))
    ctx.stroke()

    # Scale printed on the skirt over the 300 degrees of travel: eleven ticks, the ends longer.
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for i in range(11):
        a = math.radians(-SWEEP + 2 * SWEEP * i / 10 - 90)
        end = i in (0, 10)
        r0, r1 = CAP_R + (8 if end else 12), KNOB_R - (6 if end else 9)
        ctx.set_line_width(9 if end else 7.5)
        ctx.set_source_rgba(*INK, 1.0 if end else 0.85)
        ctx.move_to(c + r0 * math.cos(a), c + r0 * math.sin(a))
        ctx.line_to(c + r1 * math.cos(a), c + r1 * math.sin(a))
        ctx.stroke()

    # Cap: drop shadow on the skirt, bevelled rim, slightly domed top with a glint.
    fill_disc(ctx, c + 4, c + 6, CAP_R + 10, shade(radial(c + 4, c + 6, CAP_R - 6, c + 4, c + 6, CAP_R + 10),
                                                   (0, 0, 0, 0, 0.6), (1, 0, 0, 0, 0)))
    fill_disc(ctx, c, c, CAP_R, shade(linear(c - CAP_R, c - CAP_R, c + CAP_R, c + CAP_R),
                                      (0, 0.62, 0.63, 0.65), (0.45, 0.25, 0.255, 0.27),
                                      (1, 0.05, 0.05, 0.055)))
    top_r = CAP_R - 7
    fill_disc(ctx, c, c, top_r, shade(radial(c - 30, c - 36, 4, c - 6, c - 8, top_r * 1.25),
                                      (0, 0.36, 0.37, 0.39), (0.55, 0.20, 0.205, 0.22),
                                      (1, 0.12, 0.123, 0.132)))
    fill_disc(ctx, c, c, top_r, shade(radial(c - 32, c - 38, 0, c - 32, c - 38, 34),
                                      (0, 1, 1, 1, 0.22), (1, 1, 1, 1, 0)))
    return surf


def draw_knob_pointer(ctx, angle_deg):
    n = L.KNOB_SIZE
    c = n / 2
    a = math.radians(angle_deg - 90)
    ca, sa = math.cos(a), math.sin(a)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    # Engraved line on the cap: dark groove with a light fill.
    for width, colour in ((18, (0, 0, 0, 0.55)), (11, (0.97, 0.95, 0.90, 1.0))):
        ctx.set_line_width(width)
        ctx.set_source_rgba(*colour)
        ctx.move_to(c + 26 * ca, c + 26 * sa)
        ctx.line_to(c + (CAP_R - 12) * ca, c + (CAP_R - 12) * sa)
        ctx.stroke()


def knob_frames():
    n = L.KNOB_SIZE
    static = knob_static()
    for i in range(L.KNOB_FRAMES):
        surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, n, n)
        ctx = cairo.Context(surf)
        ctx.set_source_surface(static, 0, 0)
        ctx.paint()
        draw_knob_pointer(ctx, -SWEEP + 2 * SWEEP * i / (L.KNOB_FRAMES - 1))
        yield surf


# ---------------------------------------------------------------------------------------
# Fader film strip.

def fader_cap(ctx, cx, cy):
    x, y = cx - CAP_W / 2, cy - CAP_H / 2
    # Shadow on the panel below and right of the cap.
    for d, a in ((6, 0.10), (4, 0.16), (2, 0.22)):
        ctx.set_source_rgba(0, 0, 0, a)
        rounded_rect(ctx, x + d * 0.5, y + d, CAP_W, CAP_H, 6)
        ctx.fill()
    # Body: dark plastic, lit from the upper left.
    g = shade(cairo.LinearGradient(x, y, x + CAP_W * 0.6, y + CAP_H),
              (0, 0.40, 0.41, 0.43),
              (0.4, 0.18, 0.185, 0.20),
              (1, 0.06, 0.062, 0.068))
    ctx.set_source(g)
    rounded_rect(ctx, x, y, CAP_W, CAP_H, 6)
    ctx.fill()
    # Top face: two ridged halves either side of the index line.
    fx, fy, fw, fh = x + 5, y + 4, CAP_W - 10, CAP_H - 10
    g = shade(cairo.LinearGradient(0, fy, 0, fy + fh),
              (0, 0.27, 0.275, 0.29),
              (0.5, 0.17, 0.175, 0.19),
              (1, 0.10, 0.102, 0.11))
    ctx.set_source(g)
    rounded_rect(ctx, fx, fy, fw, fh, 4)
    ctx.fill()
    for i in range(1, 6):
        for sign in (-1, 1):
            ry = cy + sign * (6 + i * 3.8)
            ctx.set_source_rgba(1, 1, 1, 0.10)
            ctx.rectangle(fx + 3, ry - 1, fw - 6, 1)
            ctx.fill()
            ctx.set_source_rgba(0, 0, 0, 0.35)
            ctx.rectangle(fx + 3, ry, fw - 6, 1)
            ctx.fill()
    # Index line across the cap.
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.rectangle(x + 2, cy - 4.5, CAP_W - 4, 9)
    ctx.fill()
    ctx.set_source_rgb(0.97, 0.95, 0.90)
    ctx.rectangle(x + 2, cy - 3, CAP_W - 4, 6)
    ctx.fill()
    # Rim light on the top and left edges.
    ctx.set_line_width(1.5)
    ctx.set_source_rgba(1, 1, 1, 0.22)
    ctx.move_to(x + 1, y + CAP_H - 6)
    ctx.line_to(x + 1, y + 6)
    ctx.arc(x + 6, y + 6, 5, math.pi, 1.5 * math.pi)
    ctx.line_to(x + CAP_W - 6, y + 1)
    ctx.stroke()


def fader_frames():
    cx = CROP_X + CROP_W / 2
    for i in range(L.FADER_FRAMES):
        surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, L.FADER_W, L.FADER_H)
        ctx = cairo.Context(surf)
        ctx.rectangle(CROP_X, CROP_Y, CROP_W, CROP_H)
        ctx.clip()
        # Slot the cap rides in.
        slot = L.Rect(cx - SLOT_W / 2, CROP_Y + CAP_MARGIN + 6, SLOT_W, CROP_H - 2 * CAP_MARGIN - 12)
        rounded_rect(ctx, slot.x, slot.y, slot.w, slot.h, SLOT_W / 2)
        ctx.set_source_rgb(0.015, 0.015, 0.02)
        ctx.fill()
        ctx.set_source_rgba(1, 1, 1, 0.08)
        ctx.set_line_width(1)
        rounded_rect(ctx, slot.x - 0.5, slot.y - 0.5, slot.w + 1, slot.h + 1, SLOT_W / 2 + 0.5)
        ctx.stroke()
        t = i / (L.FADER_FRAMES - 1)
        cy = CROP_Y + TRAVEL_BOTTOM + (TRAVEL_TOP - TRAVEL_BOTTOM) * t
        fader_cap(ctx, cx, cy)
        yield surf


# ---------------------------------------------------------------------------------------
# Output.

def surface_to_image(surf, mode):
    data = bytes(surf.get_data())
    size = (surf.get_width(), surf.get_height())
    if mode == "RGB":
        return Image.frombuffer("RGB", size, data, "raw", "BGRX", surf.get_stride(), 1)
    return Image.frombuffer("RGBA", size, data, "raw", "BGRa", surf.get_stride(), 1)


def film_strip(surfaces, w, h, count):
    """Stacks frames vertically (one picture too tall for a single drawing surface)."""
    strip = Image.new("RGBA", (w, h * count))
    for i, surf in enumerate(surfaces):
        strip.paste(surface_to_image(surf, "RGBA"), (0, i * h))
    return strip


def frames_document(table, frames, texts, slots):
    return {
        "about": "Section frames, titles and lettering drawn on bg.jpg, in stage pixels [x, y, w, h]. "
                 "Frame lines are drawn centred on the rectangle's edges.",
        "stage": [W, H],
        "presetStrip": [table["presetStrip"][k] for k in ("left", "top", "width", "height")],
        "frameLineWidth": FRAME_LINE,
        "frames": [{"id": f.id, "title": f.title, "rect": f.rect.as_list(),
                    "titleRect": f.title_rect.as_list()} for f in frames],
        "texts": [{"what": what, "rect": r.as_list()} for what, r in texts],
        "slots": [{"path": path, "rect": r.as_list()} for path, r in slots],
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(ROOT, "ui", "assets"))
    ap.add_argument("--only", choices=("bg", "knob", "fader"), help="draw just one picture")
    args = ap.parse_args()
    want = lambda what: args.only in (None, what)
    os.makedirs(args.out, exist_ok=True)

    if F.MISSING:
        sys.exit("make_panel_art: %s missing; run `npm ci` first" % ", ".join(F.MISSING))
    table = L.load_table()
    placed = L.placed_controls(table)
    frames = compute_frames(table, placed)

    if want("bg"):
        bg, texts, slots = draw_background(table, placed, frames)
        surface_to_image(bg, "RGB").save(os.path.join(args.out, "bg.jpg"), "JPEG", quality=90,
                                          subsampling=0, progressive=False, optimize=True)
        with open(os.path.join(args.out, "panel-frames.json"), "w") as f:
            json.dump(frames_document(table, frames, texts, slots), f, indent=1)
            f.write("\n")
    if want("fader"):
        film_strip(fader_frames(), L.FADER_W, L.FADER_H, L.FADER_FRAMES).save(
            os.path.join(args.out, "slider02.png"), compress_level=9)
    if want("knob"):
        film_strip(knob_frames(), L.KNOB_SIZE, L.KNOB_SIZE, L.KNOB_FRAMES).save(
            os.path.join(args.out, "knob.png"), compress_level=9)


if __name__ == "__main__":
    main()
