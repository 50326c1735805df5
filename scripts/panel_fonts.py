"""The page's fonts for drawing with cairo: import this module before cairo.

Points fontconfig at a private folder holding only the Latin files of the page's fonts
(from node_modules/@fontsource, installed by `npm ci`), so panel lettering and the
page's labels share one face and nothing depends on the fonts installed on the machine.
"""

import atexit
import os
import shutil
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT_FILES = [
    "barlow-condensed/files/barlow-condensed-latin-500-normal.woff",
    "barlow-condensed/files/barlow-condensed-latin-700-normal.woff",
    "ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff",
]
CONDENSED_MEDIUM = "Barlow Condensed Medium"
CONDENSED_BOLD = "Barlow Condensed"
MONO = "IBM Plex Mono"


def _install():
    src = os.path.join(ROOT, "node_modules", "@fontsource")
    paths = [os.path.join(src, rel) for rel in FONT_FILES]
    missing = [p for p in paths if not os.path.isfile(p)]
    if missing:
        return missing
    work = tempfile.mkdtemp(prefix="panel-fonts-")
    atexit.register(shutil.rmtree, work, True)
    fonts = os.path.join(work, "fonts")
    os.makedirs(fonts)
    for p in paths:
        shutil.copy(p, fonts)
    conf = os.path.join(work, "fonts.conf")
    with open(conf, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                "  <dir>%s</dir>\n  <cachedir>%s</cachedir>\n</fontconfig>\n"
                % (fonts, os.path.join(work, "cache")))
    os.environ["FONTCONFIG_FILE"] = conf
    return []


# File names of the page's fonts that were not found (empty when they are in use).
MISSING = _install()

import cairo  # noqa: E402


def font_options():
    fo = cairo.FontOptions()
    fo.set_antialias(cairo.ANTIALIAS_GRAY)
    fo.set_hint_style(cairo.HINT_STYLE_NONE)
    fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
    return fo


def select(ctx, face, size):
    bold = face == CONDENSED_BOLD
    ctx.select_font_face(face, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)


def spaced_text(ctx, text, x, y, size, track, face=CONDENSED_BOLD, align="left", draw=True):
    """Letter-spaced text with its baseline at y; returns (x, top, width, height) of its cap box."""
    select(ctx, face, size)
    advances = [ctx.text_extents(ch).x_advance for ch in text]
    width = sum(advances) + track * (len(text) - 1)
    if align == "center":
        x -= width / 2
    elif align == "right":
        x -= width
    if draw:
        pos = x
        for ch, adv in zip(text, advances):
            ctx.move_to(pos, y)
            ctx.show_text(ch)
            pos += adv + track
    ascent, descent = ctx.font_extents()[:2]
    return x, y - ascent, width, ascent + descent
