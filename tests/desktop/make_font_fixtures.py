#!/usr/bin/python3
"""Writes the font folders the font list tests read: make_font_fixtures.py <folder>.

<folder>/system and <folder>/user are two font roots."""
import os
import shutil
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection


def font(names, weight=400, fs_selection=0, italic_angle=0):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef"])
    fb.setupCharacterMap({})
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable(names, mac=False)
    fb.setupOS2(usWeightClass=weight, fsSelection=fs_selection)
    fb.setupPost(italicAngle=italic_angle)
    return fb.font


def save(f, *parts):
    path = os.path.join(*parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    f.save(path)
    return path


def collection(fonts, path):
    c = TTCollection()
    c.fonts = fonts
    c.save(path)


def main(root):
    system = os.path.join(root, "system")
    user = os.path.join(root, "user")
    save(font({1: "Alpha", 2: "Bold"}, weight=700, fs_selection=0x20), system, "alpha-bold.ttf")
    alpha = save(font({1: "Alpha", 2: "Regular"}), system, "sub", "alpha.ttf")
    os.makedirs(user, exist_ok=True)
    shutil.copy(alpha, os.path.join(user, "alpha.TTF"))
    save(font({1: "Delta Light", 2: "Regular", 16: "Delta", 17: "Light"}, weight=300), system, "delta-light.otf")
    save(font({1: "Delta", 2: "Regular"}), system, "delta.ttf")
    save(font({1: "epsilon", 2: "Oblique"}, italic_angle=-12), system, "epsilon.ttf")
    save(font({1: ".Hidden", 2: "Regular"}), system, "hidden.ttf")
    save(font({1: {"de": "Schrift", "en": "Script"}, 2: "Regular"}), system, "script.ttf")
    save(font({1: "Eta"}), system, "a", "b", "c", "eta.ttf")
    save(font({1: "Theta"}), system, "a", "b", "c", "d", "theta.ttf")
    with open(os.path.join(system, "broken.ttf"), "wb") as out:
        out.write(b"no font at all")
    with open(os.path.join(system, "tiny.ttc"), "wb") as out:
        out.write(b"ttcf")
    collection([font({1: "Gamma", 2: "Bold Italic"}, weight=700, fs_selection=1),
                font({1: "Gamma", 2: "Italic"}, fs_selection=1),
                font({1: "Gamma", 2: "Regular"})], os.path.join(system, "gamma.ttc"))
    save(font({1: "Omega"}), root, "spare", "omega.ttf")
    huge = os.path.join(system, "zeta.ttc")
    collection([font({1: "Zeta", 2: "Regular"})], huge)
    with open(huge, "r+b") as f:
        f.seek(8)
        f.write(struct.pack(">I", 0xFFFFFFFF))


if __name__ == "__main__":
    main(sys.argv[1])
