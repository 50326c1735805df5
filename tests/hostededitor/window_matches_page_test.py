#!/usr/bin/python3
"""The plug-in window as the hosted editor test captured it under Xvfb (the system's web view,
Init sound) against the page in headless Chromium on the Init sound at the same size: the
layout must agree, small rendering differences must not matter, and a broken window must fail."""

import json
import os
import subprocess
import sys
import unittest

from PIL import Image, ImageFilter, ImageStat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout_match  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CAPTURE = os.environ.get("ORVAN_WINDOW_CAPTURE", "")
NODE = os.environ.get("ORVAN_NODE", "node")
BACKGROUND = os.path.join(ROOT, "ui", "assets", "bg.jpg")
CONTROL_TABLE = os.path.join(ROOT, "scripts", "panel_controls.json")
CUTOFF = "/Orvandelium/VCF/Cutoff"
WAVE = "/Orvandelium/LFO/Wave"


def filled(size, colour):
    return Image.new("RGB", size, colour)


def mean_colour(img):
    return tuple(int(c) for c in ImageStat.Stat(img).mean)


def moved(img, dx, dy):
    out = filled(img.size, mean_colour(img))
    out.paste(img, (dx, dy))
    return out


def rescaled(img, factor):
    out = filled(img.size, mean_colour(img))
    small = img.resize((round(img.width * factor), round(img.height * factor)), Image.LANCZOS)
    out.paste(small, ((img.width - small.width) // 2, (img.height - small.height) // 2))
    return out


def without_controls(img, boxes, paths):
    """The window with the named controls painted over by the bare background picture."""
    out = img.copy()
    bg = Image.open(BACKGROUND).convert("RGB").resize(img.size)
    for path in paths:
        x, y, w, h = boxes[path]
        area = (round(x), round(y), round(x + w), round(y + h))
        out.paste(bg.crop(area), area[:2])
    return out


class WindowMatchesPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(CAPTURE):
            raise AssertionError("no window capture at '%s' (the hosted editor test writes it)" % CAPTURE)
        cls.window = Image.open(CAPTURE).convert("RGB")
        folder = os.path.dirname(CAPTURE)
        page_png, boxes_json = os.path.join(folder, "page.png"), os.path.join(folder, "page-controls.json")
        size = "%dx%d" % cls.window.size
        subprocess.run([NODE, os.path.join(ROOT, "scripts", "page-screenshot.js"), page_png,
                        "--size", size, "--boxes", boxes_json], check=True, timeout=300)
        cls.page = Image.open(page_png).convert("RGB")
        with open(boxes_json, encoding="utf-8") as f:
            cls.boxes = json.load(f)

    def test_every_control_has_a_place_to_check(self):
        with open(CONTROL_TABLE, encoding="utf-8") as f:
            self.assertEqual(len(self.boxes), len(json.load(f)["controls"]))

    def test_window_shows_the_page_layout(self):
        self.assertEqual(layout_match.layout_faults(self.window, self.page, self.boxes), [])

    def test_small_rendering_differences_are_tolerated(self):
        cases = [
            ("moved by two pixels", lambda w: moved(w, 2, -1)),
            ("softer smoothing", lambda w: w.filter(ImageFilter.GaussianBlur(0.8))),
            ("slightly brighter", lambda w: w.point(lambda v: min(255, int(v * 1.06) + 2))),
        ]
        for name, alter in cases:
            with self.subTest(name):
                self.assertEqual(layout_match.layout_faults(alter(self.window), self.page, self.boxes), [])

    def test_broken_windows_fail(self):
        # (case, altered window, a text the faults must contain)
        cases = [
            ("shifted by 40 px", moved(self.window, 40, 40), "shifted by (40, 40)"),
            ("blank", filled(self.window.size, mean_colour(self.window)), "block luminance"),
            ("drawn at 0.9 scale", rescaled(self.window, 0.9), "correlation"),
            ("other size", self.window.crop((0, 0, self.window.width - 40, self.window.height)), "window is"),
            ("no controls", without_controls(self.window, self.boxes, list(self.boxes)), "control " + WAVE),
            ("knob missing", without_controls(self.window, self.boxes, [CUTOFF]), "control " + CUTOFF),
            ("menu missing", without_controls(self.window, self.boxes, [WAVE]), "control " + WAVE),
        ]
        for name, window, expected in cases:
            with self.subTest(name):
                faults = layout_match.layout_faults(window, self.page, self.boxes)
                self.assertTrue(any(expected in f for f in faults), "%s: %s" % (name, faults))

    def test_a_single_missing_control_is_named_alone(self):
        faults = layout_match.layout_faults(without_controls(self.window, self.boxes, [CUTOFF]), self.page, self.boxes)
        self.assertEqual(len(faults), 1, faults)


if __name__ == "__main__":
    unittest.main(verbosity=2)
