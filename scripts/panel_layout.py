"""Where the page puts each control on the 1651 x 922 stage, and the room its texts take.

Reads panel_controls.json (the page's control table) and applies the page's placement:
upper-panel controls are drawn 48 px above their configured centre, labels sit 3 px
below a control's box and, for knobs and faders, the value text 15 px below it.
Shared by the artwork script, the preview and the artwork test.
"""

import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE_PATH = os.path.join(HERE, "panel_controls.json")

# Film strip geometry the page draws from.
KNOB_FRAMES, KNOB_SIZE = 201, 256
FADER_FRAMES, FADER_W, FADER_H = 128, 128, 428
FADER_CROP = (29, 18, 98, 396)
MENU_H = 28

# Placement rule for the upper panels.
UPPER_LIMIT, UPPER_SHIFT, STRIP_LIMIT = 700, 48, 500

# Text boxes: 11 px condensed upper-case labels, 10 px monospace values. The widths are
# generous per-character estimates so that letter spacing on the page still fits.
LABEL_GAP, LABEL_H, LABEL_CHAR_W = 3, 14, 6.2
VALUE_GAP, VALUE_H, VALUE_CHAR_W = 15, 13, 6.2

ENV_TABLES = {
    ("a", True): [3.7, 31.6, 88.8, 174, 287, 431, 718, 1135, 1706, 2361, 3206],
    ("t", True): [0.8, 37, 59, 125, 356, 823, 1400, 2500, 4400, 7590, 13400],
    ("a", False): [2.2, 3.2, 11.3, 35, 86, 183, 323, 524, 940, 1538, 2792],
    ("t", False): [1.0, 3.6, 14.5, 46, 110, 216, 350, 564, 943, 1680, 3796],
}
BEAT_LABELS = ["1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2", "1/2D", "1/1", "2/1"]


def round_half_up(v):
    return math.floor(v + 0.5)


def load_table(path=TABLE_PATH):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class Rect:
    """Axis-aligned rectangle in stage pixels."""

    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = float(x), float(y), float(w), float(h)

    @property
    def right(self):
        return self.x + self.w

    @property
    def bottom(self):
        return self.y + self.h

    def intersects(self, o):
        return self.x < o.right and o.x < self.right and self.y < o.bottom and o.y < self.bottom

    def inside(self, o):
        return self.x >= o.x and self.y >= o.y and self.right <= o.right and self.bottom <= o.bottom

    def union(self, o):
        x, y = min(self.x, o.x), min(self.y, o.y)
        return Rect(x, y, max(self.right, o.right) - x, max(self.bottom, o.bottom) - y)

    def grown(self, d):
        return Rect(self.x - d, self.y - d, self.w + 2 * d, self.h + 2 * d)

    def as_list(self):
        return [round(v, 2) for v in (self.x, self.y, self.w, self.h)]

    def __repr__(self):
        return "Rect(%g, %g, %g, %g)" % (self.x, self.y, self.w, self.h)


def fader_size(h, max_w=None):
    """Fader box (width, height): the crop's aspect at the configured height, capped in width."""
    cw, ch = FADER_CROP[2], FADER_CROP[3]
    w = round_half_up(h * cw / ch)
    if max_w is not None and w > max_w:
        w, h = max_w, round_half_up(max_w * ch / cw)
    return w, h


def format_number(v, unit=None):
    if abs(v) >= 100:
        text = "%d" % round_half_up(v)
    elif v >= 10:
        text = "%.1f" % v
    else:
        text = "%.2f" % v
    return text + (" " + unit if unit else "")


def format_env_time(ms):
    if ms < 1000:
        return ("%.1f" % ms if ms < 10 else "%d" % round_half_up(ms)) + " ms"
    s = ms / 1000
    return ("%.2f" % s if s < 10 else "%.1f" % s) + " s"


def env_time_ms(table, x):
    x = min(max(x, 0.0), 10.0)
    i = min(9, int(math.floor(x)))
    f = x - i
    return math.exp(math.log(table[i]) + (math.log(table[i + 1]) - math.log(table[i])) * f)


def value_texts(c):
    """Every value text the control can show that matters for its width."""
    kind = c["kind"]
    if kind == "stepfader":
        return list(c["options"])
    if kind not in ("knob", "fader"):
        return []
    if "envTime" in c:
        return [format_env_time(env_time_ms(ENV_TABLES[(c["envTime"], fw)], i / 4))
                for fw in (False, True) for i in range(41)]
    lo, hi = c["min"], c["max"]
    samples = [lo, hi, c["default"]] + [lo + (hi - lo) * i / 20 for i in range(21)]
    if c.get("integer"):
        texts = ["%d" % round_half_up(v) for v in samples]
    else:
        texts = [format_number(v, c.get("unit")) for v in samples]
    if "beatSyncBy" in c:
        texts += BEAT_LABELS
    return texts


class PlacedControl:
    """One control as the page draws it: its box and the boxes of its label and value text."""

    def __init__(self, c, relabel_texts):
        self.entry = c
        self.kind = c["kind"]
        self.path = c["path"]
        self.section = c["section"]
        self.label = c["label"]
        if self.kind == "strip":
            x, y, w, h = c["rect"]
            if y < STRIP_LIMIT:
                y -= UPPER_SHIFT
            self.box = Rect(x, y, w, h)
        else:
            cx, cy = c["x"], c["y"]
            if cy < UPPER_LIMIT:
                cy -= UPPER_SHIFT
            if self.kind == "knob":
                w = h = c["size"]
            elif self.kind in ("fader", "stepfader"):
                w, h = fader_size(c["size"], c.get("maxWidth"))
            else:
                w, h = c["size"], MENU_H
            self.box = Rect(cx - w / 2, cy - h / 2, w, h)
        self.cx = self.box.x + self.box.w / 2

        labels = [self.label] + relabel_texts
        lw = max(len(t) for t in labels) * LABEL_CHAR_W
        self.label_rect = Rect(self.cx - lw / 2, self.box.bottom + LABEL_GAP, lw, LABEL_H)
        values = value_texts(c)
        self.value_rect = None
        if values:
            vw = max(len(t) for t in values) * VALUE_CHAR_W
            self.value_rect = Rect(self.cx - vw / 2, self.box.bottom + VALUE_GAP, vw, VALUE_H)

    def rects(self):
        """(what, rect) pairs that must stay clear of frame lines and titles."""
        out = [("box", self.box), ("label", self.label_rect)]
        if self.value_rect is not None:
            out.append(("value", self.value_rect))
        return out

    def extent(self):
        r = self.box
        for _, q in self.rects():
            r = r.union(q)
        return r

    def is_upper(self):
        return self.box.y < UPPER_LIMIT - UPPER_SHIFT


def placed_controls(table=None):
    table = table or load_table()
    relabels = {}
    for c in table["controls"]:
        rl = c.get("relabels")
        if rl:
            texts = list(rl["map"].values()) + ([rl["else"]] if "else" in rl else [])
            relabels.setdefault(rl["path"], []).extend(texts)
    return [PlacedControl(c, relabels.get(c["path"], [])) for c in table["controls"]]
