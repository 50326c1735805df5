#!/usr/bin/python3
"""Shows the panel as the page will draw it, to judge the artwork before the page exists.

Pastes every control's first, middle and last film frame (scaled to its box) over
ui/assets/bg.jpg, with the page's labels, value texts and menu boxes, and writes the three
stages one under the other, plus a half-size copy.
Usage: scripts/panel_preview.py OUT.png [--assets DIR]
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import panel_layout as L  # noqa: E402
import panel_fonts as F  # noqa: E402  (before cairo)
import cairo  # noqa: E402
from PIL import Image  # noqa: E402

LABEL_GREY = (0x8e / 255, 0x93 / 255, 0x9a / 255)
VALUE_ORANGE = (0xfd / 255, 0x8c / 255, 0x16 / 255)
MENU_FILL = (0x13 / 255, 0x14 / 255, 0x17 / 255)
MENU_EDGE = (0x2d / 255, 0x30 / 255, 0x35 / 255)


def to_surface(im):
    """A Pillow picture as a cairo surface (premultiplied BGRA)."""
    r, g, b, a = im.convert("RGBA").convert("RGBa").split()
    data = bytearray(Image.merge("RGBA", (b, g, r, a)).tobytes())
    return cairo.ImageSurface.create_for_data(data, cairo.FORMAT_ARGB32, im.width, im.height,
                                              im.width * 4)


def paste_scaled(ctx, surf, src, dst):
    """Draws the src rectangle (x, y, w, h) of surf into the stage rectangle dst."""
    sx, sy, sw, sh = src
    ctx.save()
    ctx.rectangle(dst.x, dst.y, dst.w, dst.h)
    ctx.clip()
    ctx.translate(dst.x, dst.y)
    ctx.scale(dst.w / sw, dst.h / sh)
    pat = cairo.SurfacePattern(surf)
    pat.set_filter(cairo.FILTER_GOOD)
    m = cairo.Matrix(x0=sx, y0=sy)
    pat.set_matrix(m)
    ctx.set_source(pat)
    ctx.paint()
    ctx.restore()


def value_text(c, t):
    if c["kind"] == "stepfader":
        return c["options"][L.round_half_up(t * (len(c["options"]) - 1))]
    v = c["min"] + (c["max"] - c["min"]) * t
    if "envTime" in c:
        return L.format_env_time(L.env_time_ms(L.ENV_TABLES[(c["envTime"], False)], v))
    if c.get("integer"):
        return "%d" % L.round_half_up(v)
    return L.format_number(v, c.get("unit"))


def centred_text(ctx, text, cx, top, face, size, colour, track=0.0):
    ctx.set_source_rgb(*colour)
    F.select(ctx, face, size)
    ascent = ctx.font_extents()[0]
    F.spaced_text(ctx, text, cx, top + ascent, size, track, face, "center")


def draw_stage(bg, knob, fader, placed, t):
    surf = cairo.ImageSurface(cairo.FORMAT_RGB24, bg.width, bg.height)
    ctx = cairo.Context(surf)
    ctx.set_font_options(F.font_options())
    ctx.set_source_surface(to_surface(bg))
    ctx.paint()
    knob_frame = L.round_half_up(t * (L.KNOB_FRAMES - 1))
    fader_frame = L.round_half_up(t * (L.FADER_FRAMES - 1))
    for p in placed:
        c, b = p.entry, p.box
        if p.kind == "knob":
            paste_scaled(ctx, knob[knob_frame], (0, 0, L.KNOB_SIZE, L.KNOB_SIZE), b)
        elif p.kind == "fader":
            paste_scaled(ctx, fader[fader_frame], L.FADER_CROP, b)
        elif p.kind == "stepfader":
            steps = len(c["options"]) - 1
            i = L.round_half_up(t * steps)
            paste_scaled(ctx, fader[L.round_half_up(i / steps * (L.FADER_FRAMES - 1))], L.FADER_CROP, b)
        elif p.kind == "strip":
            hy = b.y + 17 + (1 - t) * (b.h - 34)
            ctx.set_source_rgba(0.75, 0.75, 0.73, 0.9)
            ctx.rectangle(b.x + 3, hy - 15, b.w - 6, 30)
            ctx.fill()
        else:
            ctx.set_source_rgb(*MENU_FILL)
            ctx.rectangle(b.x, b.y, b.w, b.h)
            ctx.fill()
            ctx.set_source_rgb(*MENU_EDGE)
            ctx.set_line_width(1)
            ctx.rectangle(b.x + 0.5, b.y + 0.5, b.w - 1, b.h - 1)
            ctx.stroke()
            if "options" in c:
                i = L.round_half_up(t * (len(c["options"]) - 1))
                text = (c.get("display") or c["options"])[i]
            else:
                text = "ON" if t >= 0.5 else "OFF"
            centred_text(ctx, text, p.cx, b.y + 6, F.MONO, 12, VALUE_ORANGE)
        centred_text(ctx, p.label, p.cx, p.label_rect.y, F.CONDENSED_MEDIUM, 11, LABEL_GREY, 0.66)
        if p.value_rect is not None:
            centred_text(ctx, value_text(c, t), p.cx, p.value_rect.y, F.MONO, 10, VALUE_ORANGE)
    return surf


def frames_of(strip, w, h, count):
    """The strip's frames as surfaces (made on first use)."""
    class Frames:
        def __getitem__(self, i):
            return to_surface(strip.crop((0, i * h, w, (i + 1) * h)))
    return Frames()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--assets", default=os.path.join(ROOT, "ui", "assets"))
    args = ap.parse_args()
    out = args.out
    bg = Image.open(os.path.join(args.assets, "bg.jpg")).convert("RGBA")
    knob = frames_of(Image.open(os.path.join(args.assets, "knob.png")), L.KNOB_SIZE, L.KNOB_SIZE,
                     L.KNOB_FRAMES)
    fader = frames_of(Image.open(os.path.join(args.assets, "slider02.png")), L.FADER_W, L.FADER_H,
                      L.FADER_FRAMES)
    placed = L.placed_controls()
    sheet = Image.new("RGB", (bg.width, bg.height * 3))
    for row, t in enumerate((0.0, 0.5, 1.0)):
        stage = draw_stage(bg, knob, fader, placed, t)
        im = Image.frombuffer("RGB", (bg.width, bg.height), bytes(stage.get_data()), "raw", "BGRX",
                              stage.get_stride(), 1)
        sheet.paste(im, (0, row * bg.height))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    sheet.save(out)
    half = os.path.splitext(out)[0] + "-50.png"
    sheet.resize((sheet.width // 2, sheet.height // 2), Image.LANCZOS).save(half)
    if F.MISSING:
        print("panel_preview: page fonts not installed (npm ci); texts use the system's fonts")
    print("Preview written: %s and %s" % (out, half))


if __name__ == "__main__":
    main()
