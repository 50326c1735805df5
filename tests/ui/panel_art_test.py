#!/usr/bin/python3
"""The committed panel pictures: their geometry, their film strips, and the section frames
drawn on the background against the places where the page puts every control."""

import json
import math
import os
import re
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = os.path.join(ROOT, "ui", "assets")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import panel_layout as L  # noqa: E402
from PIL import Image  # noqa: E402

# Anti-aliasing spreads a drawn line about a pixel beyond its nominal width.
LINE_BLEED = 1.0


def read(name):
    with open(os.path.join(ASSETS, name), "rb") as f:
        return f.read()


def jpeg_frame_markers(data):
    """(marker, height, width, components) for every start-of-frame segment."""
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    out, i = [], 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            raise AssertionError("JPEG segment expected at byte %d" % i)
        marker = data[i + 1]
        if marker == 0xD9 or marker == 0xDA:
            break
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            h, w, n = struct.unpack(">HHB", data[i + 5:i + 10])
            out.append((marker, h, w, n))
        i += 2 + length
    return out


def png_header(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    assert data[12:16] == b"IHDR"
    w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
    return w, h, depth, colour


class PictureGeometry(unittest.TestCase):
    def test_background_is_a_baseline_jpeg_of_the_stage_size(self):
        markers = jpeg_frame_markers(read("bg.jpg"))
        self.assertEqual(markers, [(0xC0, 922, 1651, 3)])

    def test_film_strips_are_rgba_pngs_of_whole_frames(self):
        cases = [("knob.png", L.KNOB_SIZE, L.KNOB_SIZE, L.KNOB_FRAMES),
                 ("slider02.png", L.FADER_W, L.FADER_H, L.FADER_FRAMES)]
        for name, fw, fh, count in cases:
            with self.subTest(name=name):
                self.assertEqual(png_header(read(name)), (fw, fh * count, 8, 6))


def frame(strip, i, w, h):
    return strip.crop((0, i * h, w, (i + 1) * h))


class KnobStrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.strip = Image.open(os.path.join(ASSETS, "knob.png"))
        cls.strip.load()
        cls.frames = [frame(cls.strip, i, L.KNOB_SIZE, L.KNOB_SIZE) for i in range(L.KNOB_FRAMES)]

    def test_transparent_outside_the_knob(self):
        n = L.KNOB_SIZE
        corners = [(0, 0), (n - 1, 0), (0, n - 1), (n - 1, n - 1), (6, 6), (n - 7, n - 7)]
        for i, f in enumerate(self.frames):
            alpha = f.getchannel("A")
            for xy in corners:
                self.assertEqual(alpha.getpixel(xy), 0, "frame %d at %s" % (i, xy))

    def pointer_angle(self, f):
        """Clockwise angle from straight up of the bright pointer on a ring across the cap."""
        c, r = L.KNOB_SIZE / 2, 55
        samples = []
        for tenth in range(0, 3600, 5):
            a = math.radians(tenth / 10)
            px = f.getpixel((int(c + r * math.sin(a)), int(c - r * math.cos(a))))
            samples.append((px[0] + px[1] + px[2], a))
        top = max(lum for lum, _ in samples)
        bright = [a for lum, a in samples if lum >= 0.8 * top]
        mean = math.atan2(sum(map(math.sin, bright)), sum(map(math.cos, bright)))
        return math.degrees(mean)

    def test_pointer_turns_from_minus_to_plus_150_degrees(self):
        for i in range(0, L.KNOB_FRAMES, 10):
            expected = -150 + 300 * i / (L.KNOB_FRAMES - 1)
            self.assertAlmostEqual(self.pointer_angle(self.frames[i]), expected, delta=2.0,
                                   msg="frame %d" % i)

    def test_shading_and_scale_do_not_turn(self):
        # The pointer never passes straight down: that part of the knob is the same in
        # every frame, so the light stays put while the pointer turns.
        n = L.KNOB_SIZE
        below = (n // 2 - 14, n // 2 + 50, n // 2 + 14, n - 4)
        first = self.frames[0].crop(below).tobytes()
        for i, f in enumerate(self.frames):
            self.assertEqual(f.crop(below).tobytes(), first, "frame %d" % i)


class FaderStrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        strip = Image.open(os.path.join(ASSETS, "slider02.png"))
        strip.load()
        cls.frames = [frame(strip, i, L.FADER_W, L.FADER_H) for i in range(L.FADER_FRAMES)]

    def test_everything_is_drawn_inside_the_crop(self):
        x, y, w, h = L.FADER_CROP
        for i, f in enumerate(self.frames):
            box = f.getchannel("A").getbbox()
            self.assertIsNotNone(box, "frame %d is empty" % i)
            self.assertTrue(box[0] >= x and box[1] >= y and box[2] <= x + w and box[3] <= y + h,
                            "frame %d draws at %s" % (i, box))

    def index_line_y(self, f):
        """Row of the brightest pixel in a column through the cap, left of the slot."""
        x = L.FADER_CROP[0] + 14
        rows = [sum(f.getpixel((x, y))[:3]) for y in range(L.FADER_H)]
        return max(range(L.FADER_H), key=lambda y: rows[y])

    def test_cap_climbs_from_the_bottom_to_the_top_of_the_crop(self):
        ys = [self.index_line_y(f) for f in self.frames]
        _, top, _, height = L.FADER_CROP
        self.assertGreater(ys[0], top + height * 0.8)
        self.assertLess(ys[-1], top + height * 0.2)
        for i in range(1, len(ys)):
            self.assertLessEqual(ys[i], ys[i - 1], "frame %d" % i)
        self.assertGreater(len(set(ys)), L.FADER_FRAMES // 2)


def edge_bands(rect, width):
    """The four drawn edges of a frame as thin rectangles."""
    x, y, w, h = rect
    t = width / 2 + LINE_BLEED
    return [L.Rect(x - t, y - t, w + 2 * t, 2 * t), L.Rect(x - t, y + h - t, w + 2 * t, 2 * t),
            L.Rect(x - t, y - t, 2 * t, h + 2 * t), L.Rect(x + w - t, y - t, 2 * t, h + 2 * t)]


class PanelLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(ASSETS, "panel-frames.json"), encoding="utf-8") as f:
            cls.doc = json.load(f)
        cls.table = L.load_table()
        cls.placed = L.placed_controls(cls.table)

    def test_every_section_has_one_frame(self):
        sections = sorted(s["id"] for s in self.table["sections"])
        self.assertEqual(sorted(f["id"] for f in self.doc["frames"]), sections)
        self.assertEqual(len(self.placed), 89)

    def test_controls_labels_and_values_stay_clear_of_lines_and_lettering(self):
        obstacles = []
        for f in self.doc["frames"]:
            obstacles += [("%s frame line" % f["id"], r)
                          for r in edge_bands(f["rect"], self.doc["frameLineWidth"])]
            obstacles.append(("%s title" % f["id"], L.Rect(*f["titleRect"])))
        obstacles += [(t["what"], L.Rect(*t["rect"])) for t in self.doc["texts"]]
        for p in self.placed:
            for what, r in p.rects():
                for name, o in obstacles:
                    self.assertFalse(r.intersects(o), "%s %s %s crosses the %s %s"
                                     % (p.path, what, r, name, o))

    def test_each_control_sits_inside_its_own_section(self):
        frames = {f["id"]: f for f in self.doc["frames"]}
        t = self.doc["frameLineWidth"] / 2 + LINE_BLEED
        for p in self.placed:
            f = frames[p.section]
            x, y, w, h = f["rect"]
            inner = L.Rect(x + t, f["titleRect"][1] + f["titleRect"][3], w - 2 * t,
                           y + h - t - (f["titleRect"][1] + f["titleRect"][3]))
            for what, r in p.rects():
                self.assertTrue(r.inside(inner), "%s %s %s is outside %s %s"
                                % (p.path, what, r, p.section, inner))

    def test_preset_strip_band_is_clear(self):
        band = L.Rect(*self.doc["presetStrip"])
        self.assertEqual(self.doc["presetStrip"], [16, 12, 1619, 100])
        drawn = [L.Rect(*f["rect"]).grown(self.doc["frameLineWidth"] / 2 + LINE_BLEED)
                 for f in self.doc["frames"]] + [L.Rect(*t["rect"]) for t in self.doc["texts"]]
        for r in drawn:
            self.assertFalse(r.intersects(band), "%s reaches into the preset strip" % r)


PAGE = os.path.join(ROOT, "ui", "Orvandelium.dc.html")
PAGE_ROW = re.compile(r"\{ label: '[^']*', path: '(?P<path>[^']+)', kind: '(?P<kind>\w+)'[^{}]*?"
                      r"(?:x: (?P<x>[-\d.]+), y: (?P<y>[-\d.]+), size: (?P<size>[\d.]+)"
                      r"(?:, maxW: (?P<maxw>[\d.]+))?|rect: \[(?P<rect>[^\]]+)\])")


class PageAgreesWithArtwork(unittest.TestCase):
    """The page's own control rows put every control where the artwork framed it."""

    def test_page_rows_match_the_control_table(self):
        if not os.path.isfile(PAGE):
            self.skipTest("no page yet")
        with open(PAGE, encoding="utf-8") as f:
            rows = {m["path"]: m for m in PAGE_ROW.finditer(f.read())}
        table = {c["path"]: c for c in L.load_table()["controls"]}
        self.assertEqual(sorted(rows), sorted(table), "page rows (format changed?) vs table")
        kinds = {"step": "stepfader"}
        for path, m in rows.items():
            c = table[path]
            with self.subTest(path=path):
                self.assertEqual(kinds.get(m["kind"], m["kind"]), c["kind"])
                if m["rect"] is not None:
                    self.assertEqual([float(v) for v in m["rect"].split(",")], c["rect"])
                else:
                    page = (float(m["x"]), float(m["y"]), float(m["size"]),
                            float(m["maxw"]) if m["maxw"] else None)
                    self.assertEqual(page, (c["x"], c["y"], c["size"], c.get("maxWidth")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
