#!/usr/bin/env python3
"""The intro's closing screen, drawn as code and saved as BinaryText with SAUCE.

    python3 tools/endart.py                  # writes data/art/packintro/ENDSCREEN.BIN
    python3 tools/endart.py --png /tmp/end   # also renders it to a PNG

The art fills rows 5 to 21; rows 1 to 4 and 22 to 25 stay blank in 07h, since the intro slides
its credits line over row 1 and pulses its slogan on row 24. The colours are the intro's own:
cyan and light cyan shaded up to white, the light from the top left. As with netapp's screens,
an editor's changes to the .BIN are the picture from then on.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import netart  # noqa: E402
from netart import BLUE, CYAN, GREY, DGREY, LCYAN, WHITE, attr  # noqa: E402

FULL, UPPER, LOWER = 0xDB, 0xDF, 0xDC
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2

TONES, HALF = netart.ramp(CYAN, LCYAN)

LOGO = [
    "#####   #####         #####      #####",
    "#####  #####    ##    #####      #####",
    "##### #####           #####      #####",
    "##########     ####    #####    ##### ",
    "#########      ####    #####    ##### ",
    "##########     ####     #####  #####  ",
    "##### #####    ####      ##########   ",
    "#####  #####   ####       ########    ",
    "#####   #####  ####        ######     ",
    "\u2580\u2580\u2580\u2580\u2580    \u2580\u2580\u2580\u2580 \u2580\u2580\u2580\u2580         \u2580\u2580\u2580\u2580      ",
]
LOGO_TONES = ["9", "9", "8", "8", "7", "6", "5", "4", "3", "3"]


def endscreen():
    s = netart.Screen()
    x0 = 1 + (80 - netart.width(LOGO)) // 2
    for r, line in enumerate(LOGO):
        for c, ch in enumerate(line):
            if ch == "#" and (r + 1 >= len(LOGO) or c + 1 >= len(LOGO[r + 1]) or LOGO[r + 1][c + 1] == " "):
                s.set(x0 + c + 1, 5 + r + 1, LIGHT, attr(DGREY))
    for r, line in enumerate(LOGO):
        tone = LOGO_TONES[r]
        for c, ch in enumerate(line):
            if ch == "#":
                s.set(x0 + c, 5 + r, *TONES[tone])
            elif ch != " ":
                s.set(x0 + c, 5 + r, ch, attr(HALF[tone]))
    ramp = [(0xFA, attr(BLUE)), (0xC4, attr(BLUE)), (0xC4, attr(CYAN)), (0xC4, attr(CYAN)),
            (0xC4, attr(LCYAN)), (0xC4, attr(WHITE))]
    s.ramp_line(11, 16, 60, ramp)
    s.centre(17, "P A C K   1 6", attr(WHITE))
    s.spans(22, 18, [("ansi", attr(LCYAN)), (" \u00b7 ", attr(DGREY)), ("vga", attr(LCYAN)),
                     (" \u00b7 ", attr(DGREY)), ("literature", attr(LCYAN)), (" \u00b7 ", attr(DGREY)),
                     ("code", attr(LCYAN)), (" \u00b7 ", attr(DGREY)), ("music", attr(LCYAN))])
    s.ramp_line(11, 19, 60, ramp)
    s.centre(21, "call Quillmarsh BBS \u00b7 spread the pack \u00b7 keep the scene alive", attr(CYAN))
    return s


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(top, "data", "art", "packintro"))
    ap.add_argument("--png", help="folder for a PNG preview")
    ap.add_argument("--fonts", default=os.path.join(top, "build", "generated", "fonts.cpp"))
    args = ap.parse_args()
    netart.DATE = "19941231"  # the pack's release, after both programs' screens
    data = endscreen().to_bin("KiV Pack 16 Intro Closing Screen", "Vondrel", "KiV")
    with open(os.path.join(args.out, "ENDSCREEN.BIN"), "wb") as f:
        f.write(data)
    if args.png:
        os.makedirs(args.png, exist_ok=True)
        netart.write_png(os.path.join(args.png, "ENDSCREEN.png"), data, 25, netart.load_fonts(args.fonts), True)


if __name__ == "__main__":
    main()
