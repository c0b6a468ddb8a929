#!/usr/bin/env python3
"""The seven netapp screens, drawn as code and saved as BinaryText with SAUCE.

Run by hand from the top of the tree after changing a screen here:

    python3 tools/netart.py                      # writes data/art/netapp/*.BIN
    python3 tools/netart.py --png /tmp/netart    # also renders each screen to a PNG

The .BIN files are what the build reads and what PabloDraw or Moebius users edit; this script is
only a convenient way to redraw them. A screen touched up in an editor can be kept as it is: the
script writes only the screens named on its command line, when any are named.

Columns and rows count from 1, top left, as netapp counts them.
"""

import argparse
import datetime
import os
import re
import struct
import sys
import zlib

W, H = 80, 25

# Text colours
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DGREY, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)


def attr(fg, bg=BLACK):
    return (bg << 4) | fg


FULL, UPPER, LOWER = 0xDB, 0xDF, 0xDC
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2
DOT = 0xFA


def cp(text):
    """Code page 437 bytes of a text written with the Unicode box and block characters."""
    return text.encode("cp437")


class Screen:
    def __init__(self):
        self.cells = [[(0x20, 0x07) for _ in range(W)] for _ in range(H)]

    def set(self, x, y, ch, a):
        if 1 <= x <= W and 1 <= y <= H:
            self.cells[y - 1][x - 1] = (ch if isinstance(ch, int) else cp(ch)[0], a)

    def get(self, x, y):
        return self.cells[y - 1][x - 1]

    def text(self, x, y, s, a):
        for i, b in enumerate(cp(s)):
            self.set(x + i, y, b, a)

    def centre(self, y, s, a, x0=1, x1=W):
        self.text(x0 + (x1 - x0 + 1 - len(s)) // 2, y, s, a)

    def spans(self, x, y, parts):
        """Text in several colours on one row: parts is a list of (text, attribute)."""
        for s, a in parts:
            self.text(x, y, s, a)
            x += len(s)
        return x

    def fill(self, x, y, w, h, ch, a):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.set(xx, yy, ch, a)

    def hline(self, x, y, w, ch, a):
        self.fill(x, y, w, 1, ch, a)

    def box(self, x, y, w, h, a, style="single", title=None, title_attr=None):
        c = {"single": "┌┐└┘─│", "double": "╔╗╚╝═║", "mixed": "╒╕╘╛═│"}[style]
        self.set(x, y, c[0], a)
        self.set(x + w - 1, y, c[1], a)
        self.set(x, y + h - 1, c[2], a)
        self.set(x + w - 1, y + h - 1, c[3], a)
        self.hline(x + 1, y, w - 2, c[4], a)
        self.hline(x + 1, y + h - 1, w - 2, c[4], a)
        for yy in range(y + 1, y + h - 1):
            self.set(x, yy, c[5], a)
            self.set(x + w - 1, yy, c[5], a)
        if title:
            self.centre(y, title, title_attr if title_attr is not None else a, x, x + w - 1)

    def ramp_line(self, x, y, w, ramp):
        """A rule that fades out towards both ends: ramp lists (char, attribute) from the ends in."""
        for i in range(w):
            k = min(i, w - 1 - i)
            ch, a = ramp[min(k, len(ramp) - 1)]
            self.set(x + i, y, ch, a)

    def field(self, x, y, length, bracket=attr(DGREY), dots=attr(DGREY)):
        """A bracketed dotted field whose first dot is at (x, y)."""
        self.set(x - 1, y, "[", bracket)
        self.hline(x, y, length, DOT, dots)
        self.set(x + length, y, "]", bracket)

    def to_bin(self, title, author, group):
        pic = bytes(b for row in self.cells for ch, a in row for b in (ch, a))
        sauce = bytearray(b"\x1aSAUCE00")
        for value, size in ((title, 35), (author, 20), (group, 20)):
            sauce += value.encode("ascii")[:size].ljust(size, b" ")
        sauce += DATE.encode("ascii")
        sauce += struct.pack("<IBBHHHHBB", len(pic), 5, 40, 0, 0, 0, 0, 0, 0x04)  # 9 px, blink
        sauce += b"IBM VGA".ljust(22, b"\0")
        return pic + bytes(sauce)


# ---------------------------------------------------------------------------------------------
# Block letters. Each glyph is drawn in "pixels" of half a cell's height ('#' set), so that two
# glyph rows make one text row, and the drawing uses full and half blocks.

GLYPHS = {
    "V": [
        "###    ###",
        "###    ###",
        "###    ###",
        "###    ###",
        "###    ###",
        " ###  ### ",
        " ###  ### ",
        "  ######  ",
        "   ####   ",
        "    ##    ",
    ],
    "u": [
        "         ",
        "         ",
        "         ",
        "###   ###",
        "###   ###",
        "###   ###",
        "###   ###",
        "###  ####",
        " ########",
        "  ### ###",
    ],
    "R": [
        "######## ",
        "#########",
        "###   ###",
        "###   ###",
        "######## ",
        "#######  ",
        "###  ### ",
        "###   ###",
        "###   ###",
        "###   ###",
    ],
    "r": [
        "        ",
        "        ",
        "        ",
        "### ####",
        "########",
        "####    ",
        "###     ",
        "###     ",
        "###     ",
        "###     ",
    ],
    "N": [
        "###    ###",
        "####   ###",
        "#####  ###",
        "###### ###",
        "### ######",
        "###  #####",
        "###   ####",
        "###    ###",
        "###    ###",
        "###    ###",
    ],
    "e": [
        "         ",
        "         ",
        "         ",
        " ####### ",
        "###   ###",
        "#########",
        "###      ",
        "###    ##",
        " ########",
        "  ###### ",
    ],
    "t": [
        " ###    ",
        " ###    ",
        " ###    ",
        "########",
        " ###    ",
        " ###    ",
        " ###    ",
        " ###  ##",
        " #######",
        "  ##### ",
    ],
}

# The small letters for headings: three text rows, six glyph rows.
SMALL = {
    "V": ["##  ##", "##  ##", "##  ##", " #### ", "  ##  ", "      "],
    "u": ["     ", "##  ##", "##  ##", "##  ##", " #####", "      "],
    "R": ["##### ", "##  ##", "##### ", "## ## ", "##  ##", "      "],
    "r": ["     ", "## ###", "###   ", "##    ", "##    ", "      "],
    "N": ["##  ##", "### ##", "######", "## ###", "##  ##", "      "],
    "e": ["     ", " #### ", "##  ##", "######", "##    ", " #### "],
    "t": [" ##   ", "######", " ##   ", " ##   ", "  ### ", "      "],
}


def bitmap(word, font, gap=1):
    height = len(next(iter(font.values())))
    rows = ["" for _ in range(height)]
    for i, letter in enumerate(word):
        g = font[letter]
        width = max(len(r) for r in g)
        for y in range(height):
            rows[y] += g[y].ljust(width) + (" " * gap if i + 1 < len(word) else "")
    return rows


def logo(s, x, y, rows, tones, shadow=attr(DGREY), half=True):
    """Draws a bitmap at (x, y). tones[k] is the (char, attribute) of a full cell on text row k of
    the logo; edges use half blocks in the tone's foreground. A dark drop shadow falls one cell
    to the right and half a cell down, drawn in shades where the logo leaves it room."""
    hgt = len(rows)
    wid = max(len(r) for r in rows)

    def on(px, py):
        return 0 <= py < hgt and 0 <= px < len(rows[py]) and rows[py][px] == "#"

    def shade(px, py):
        return not on(px, py) and on(px - 1, py - 1)

    step = 2 if half else 1
    for ty in range(0, (hgt + step - 1) // step + 1):
        for px in range(0, wid + 1):
            top, bot = (ty * step, ty * step + 1) if half else (ty, ty)
            t, b = on(px, top), on(px, bot)
            tone = tones[min(ty, len(tones) - 1)]
            fg = tone[1] & 0x0F
            cx, cy = x + px, y + ty
            if t and b:
                s.set(cx, cy, tone[0], tone[1])
            elif t:
                s.set(cx, cy, UPPER, attr(fg) if not shade(px, bot) else attr(fg, BLACK))
            elif b:
                s.set(cx, cy, LOWER, attr(fg))
            else:
                st, sb = shade(px, top), shade(px, bot)
                if st and sb:
                    s.set(cx, cy, MEDIUM, shadow)
                elif st:
                    s.set(cx, cy, UPPER, shadow)
                elif sb:
                    s.set(cx, cy, LOWER, shadow)


# Colour ramps, brightest first: (char, attribute) for each text row of a logo.
VIOLET = [
    (FULL, attr(WHITE)),
    (DARK, attr(WHITE, MAGENTA)),
    (FULL, attr(LMAGENTA)),
    (DARK, attr(LMAGENTA, MAGENTA)),
    (MEDIUM, attr(LMAGENTA, MAGENTA)),
    (FULL, attr(MAGENTA)),
    (DARK, attr(MAGENTA, BLUE)),
    (MEDIUM, attr(MAGENTA, BLUE)),
    (FULL, attr(BLUE)),
]
ICE = [
    (FULL, attr(WHITE)),
    (DARK, attr(WHITE, CYAN)),
    (FULL, attr(LCYAN)),
    (DARK, attr(LCYAN, CYAN)),
    (FULL, attr(CYAN)),
    (DARK, attr(CYAN, BLUE)),
    (FULL, attr(BLUE)),
]
# A rule from grey dots at its ends to a bright middle.
RULE = [
    (0xFA, attr(DGREY)),
    (0xC4, attr(DGREY)),
    (0xC4, attr(DGREY)),
    (0xC4, attr(MAGENTA)),
    (0xC4, attr(MAGENTA)),
    (0xC4, attr(LMAGENTA)),
]


def stretch(ramp, n):
    """n tones spread evenly over a ramp, top to bottom."""
    if n == 1:
        return [ramp[0]]
    return [ramp[round(i * (len(ramp) - 1) / (n - 1))] for i in range(n)]


def tag(s, x, y):
    """The network's small signature: "VurNet" in lower and upper case, in the house colours."""
    s.spans(x, y, [("V", attr(WHITE)), ("u", attr(LMAGENTA)), ("r", attr(MAGENTA)),
                   ("N", attr(WHITE)), ("e", attr(LMAGENTA)), ("t", attr(MAGENTA))])


def side_bars(s, y0, y1, x_left=1, x_right=80):
    """Half-block bars down both sides, bright in the middle and dark at the ends."""
    n = y1 - y0 + 1
    shades = [BLUE, MAGENTA, LMAGENTA, WHITE, LMAGENTA, MAGENTA, BLUE]
    for i in range(n):
        c = shades[round(i * (len(shades) - 1) / max(n - 1, 1))]
        s.set(x_left, y0 + i, 0xDD, attr(c))
        s.set(x_right, y0 + i, 0xDE, attr(c))


# ---------------------------------------------------------------------------------------------
# The screens.


def opening():
    """White text on black: Esc leaves any demo, and a welcome."""
    s = Screen()
    grey, white, dark = attr(GREY), attr(WHITE), attr(DGREY)
    s.ramp_line(1, 1, 80, [(0xFA, dark), (0xC4, dark), (0xC4, grey), (0xC4, white)])
    s.box(14, 3, 53, 5, grey, "single")
    s.centre(4, "N O T E", white, 14, 66)
    s.centre(5, "the ESC key will exit any demo at any time", white, 14, 66)
    s.centre(6, "· · ·", dark, 14, 66)
    s.centre(9, "Welcome to the VuR Network Application Generator", white)
    s.centre(10, "\u2500" * 20, dark)
    s.ramp_line(1, 12, 80, [(0xFA, dark), (0xC4, dark), (0xC4, grey), (0xC4, white)])
    return s


def title():
    """80 x 50 mode: the 25 rows here fill the top half, each cell 8 x 8 pixels, so the logo is
    drawn with whole cells as pixels. Row 1 from column 1 takes the Enter prompt."""
    s = Screen()
    rows = bitmap("VuR", GLYPHS, gap=2)
    # Whole cells as pixels: the 8 x 8 font makes them square.
    tones = stretch(VIOLET, len(rows))
    x0 = (W - max(len(r) for r in rows) * 2) // 2 + 1
    hgt = len(rows)
    # Each glyph pixel becomes two cells across, one row down: square at 9 x 8 dots a cell.
    wide = ["".join(ch * 2 for ch in r) for r in rows]
    logo(s, x0, 4, wide, tones, half=False)
    s.ramp_line(8, 4 + hgt + 2, 66, RULE)
    s.centre(4 + hgt + 4, "T H E   V u R   N E T W O R K", attr(WHITE))
    s.centre(4 + hgt + 6, "VurNet · echomail for the scene · est. 1994", attr(MAGENTA))
    s.ramp_line(8, 4 + hgt + 8, 66, RULE)
    s.centre(4 + hgt + 10, "Application Generator coded by Quorl <ZEFT.KiV>", attr(LMAGENTA))
    return s


def form():
    s = Screen()
    # Heading: a small logo at the left and a box thanking the user.
    small = bitmap("VuR", SMALL)
    logo(s, 3, 1, small, [(FULL, attr(WHITE)), (FULL, attr(LMAGENTA)), (FULL, attr(MAGENTA))])
    s.box(25, 1, 54, 3, attr(MAGENTA), "double")
    s.centre(2, "Thank You For Choosing VurNet!", attr(WHITE), 25, 78)
    s.set(27, 2, 0xFE, attr(LMAGENTA))
    s.set(76, 2, 0xFE, attr(LMAGENTA))
    labels = ["Handle", "Full Name", "Voice Phone", "City / State", "Board Phone", "Board Name",
              "BBS Software", "Front End Mailer", "When did you open", "Number Of Users",
              "Other Networks", None, "Group Affiliations", None]
    for k, label in enumerate(labels):
        y = 4 + k
        if label:
            s.text(27 - len(label), y, label, attr(LMAGENTA))
            s.set(27, y, ":", attr(MAGENTA))
        s.field(30, y, 46)
    side_bars(s, 4, 17)
    # Row 18, where the Enter prompt appears, stays free.
    s.box(4, 20, 73, 3, attr(MAGENTA), "single")
    s.centre(21, "Rename the app to fit your name: first two letters of handle-VUR.APP",
             attr(WHITE), 4, 76)
    s.ramp_line(1, 24, 80, RULE)
    tag(s, 72, 25)
    return s


def statement():
    s = Screen()
    small = bitmap("VurNet", SMALL)
    width = max(len(r) for r in small)
    logo(s, (W - width) // 2 + 1, 1, small,
         [(FULL, attr(WHITE)), (FULL, attr(LMAGENTA)), (FULL, attr(MAGENTA))])
    s.ramp_line(1, 5, 80, RULE)
    s.centre(7, "C L O S I N G   S T A T E M E N T S", attr(WHITE))
    s.centre(8, "Tell us why your board belongs in VurNet, in three lines or less.", attr(LMAGENTA))
    s.box(4, 10, 73, 9, attr(MAGENTA), "single")
    for k, y in enumerate((12, 14, 16)):
        s.text(6, y, str(k + 1) + ".", attr(LMAGENTA))
        s.field(10, y, 64)
    s.ramp_line(1, 21, 80, RULE)
    return s


# Where the code writes the configured phone numbers: (column, row, cells).
HQ_PHONE = (36, 11, 20)
AUTHOR_PHONE = (38, 11, 20)


def phone_slot(s, slot, placeholder, a):
    x, y, n = slot
    s.text(x, y, placeholder.ljust(n), a)


def upload():
    s = Screen()
    small = bitmap("VurNet", SMALL)
    width = max(len(r) for r in small)
    logo(s, (W - width) // 2 + 1, 1, small,
         [(FULL, attr(WHITE)), (FULL, attr(LMAGENTA)), (FULL, attr(MAGENTA))])
    s.ramp_line(1, 5, 80, RULE)
    s.centre(7, "U P L O A D I N G   Y O U R   A P P L I C A T I O N", attr(WHITE))
    s.box(10, 9, 61, 6, attr(MAGENTA), "double")
    s.spans(13, 10, [("Send your app file to ", attr(GREY)), ("Quillmarsh", attr(WHITE)),
                     (", VurNet HQ", attr(GREY))])
    s.spans(13, 11, [("Phone", attr(LMAGENTA)), (" ········· ", attr(DGREY))])
    phone_slot(s, HQ_PHONE, "1-555-555-0142", attr(WHITE))
    s.spans(13, 12, [("Login", attr(LMAGENTA)), (" ········· ", attr(DGREY)),
                     ("NEW", attr(WHITE)), (" · log on as a new user", attr(GREY))])
    s.spans(13, 13, [("Upload", attr(LMAGENTA)), (" ········ ", attr(DGREY)),
                     ("to the ", attr(GREY)), ("VurNet Apps", attr(WHITE)), (" file area", attr(GREY))])
    s.centre(16, "Don't sit on it! Nodes are handed out in the order the apps come in,", attr(GREY))
    s.centre(17, "and a sysop who waits may find his area code already taken.", attr(GREY))
    s.spans(44, 19, [("\u2500\u2500 ", attr(DGREY)), ("Quorl", attr(WHITE)),
                     (" <ZEFT.KiV>", attr(LMAGENTA))])
    s.text(47, 20, "VurNet Node Coordinator", attr(MAGENTA))
    s.ramp_line(1, 22, 80, RULE)
    # Row 25 from column 60 takes the Enter prompt.
    return s


def credit():
    s = Screen()
    s.box(3, 2, 75, 5, attr(MAGENTA), "double")
    s.centre(3, "VuR Network Application Generator v1.0", attr(WHITE), 3, 77)
    s.spans(21, 5, [("Fine Coding By: ", attr(LMAGENTA)), ("Quorl <ZEFT.KiV>", attr(WHITE)),
                    (" Node Coordinator", attr(MAGENTA))])
    s.centre(8, "Need an application generator for your own group?", attr(GREY))
    s.centre(9, "I'll make one for you. Call my BBS and leave me a note:", attr(GREY))
    s.spans(23, 11, [("Dunvasket", attr(WHITE)), (" ···· ", attr(DGREY))])
    phone_slot(s, AUTHOR_PHONE, "1-555-555-0187", attr(WHITE))
    s.ramp_line(1, 13, 80, RULE)
    s.centre(15, "G R E E T I N G S", attr(WHITE))
    s.centre(17, "every VurNet node and hub · the KiV crew · ZEFT", attr(LMAGENTA))
    s.centre(18, "all the sysops who keep the lines open at night", attr(MAGENTA))
    s.centre(19, "and you, for applying", attr(GREY))
    s.ramp_line(1, 21, 80, RULE)
    # Rows 24 and 25 stay blank: the touch prompt and its running light are drawn there.
    return s


def final():
    s = Screen()
    rows = bitmap("VurNet", GLYPHS)
    width = max(len(r) for r in rows)
    tones = stretch(VIOLET, (len(rows) + 1) // 2)
    logo(s, (W - width) // 2, 3, rows, tones)
    s.ramp_line(6, 10, 70, RULE)
    s.centre(12, "T H E   V u R   N E T W O R K", attr(WHITE))
    s.centre(14, "- where the scene's boards talk to each other -", attr(LMAGENTA))
    s.ramp_line(6, 16, 70, RULE)
    s.spans(52, 20, [("ansi ", attr(DGREY)), ("· ", attr(MAGENTA)), ("Ashgrove", attr(LMAGENTA)),
                     ("/", attr(DGREY)), ("KiV", attr(WHITE))])
    return s


SCREENS = {
    "OPENING": (opening, "VurNet App Generator - Opening"),
    "TITLE": (title, "VurNet App Generator - Title 80x50"),
    "FORM": (form, "VurNet App Generator - Form"),
    "STATEMENT": (statement, "VurNet App Generator - Statements"),
    "UPLOAD": (upload, "VurNet App Generator - Upload"),
    "CREDIT": (credit, "VurNet App Generator - Credits"),
    "FINAL": (final, "VurNet App Generator - Final"),
}
AUTHOR, GROUP = "Ashgrove", "KiV"
DATE = datetime.date(1994, 11, 5).strftime("%Y%m%d")


# ---------------------------------------------------------------------------------------------
# PNG previews through the build's fonts.


def load_fonts(path):
    src = open(path).read()
    fonts = {}
    for name in ("vga_9x16", "bios_8x8"):
        i = src.index(name + "{{") + len(name) + 2
        j = src.index("}};", i)
        fonts[name] = [[int(v, 16) for v in r.split(",")] for r in re.findall(r"\{\{([^}]*)\}\}", src[i:j])]
    return fonts


def vga_rgb(i):
    if i == BROWN:
        return (0xAA, 0x55, 0x00)
    b = 0x55 if i & 8 else 0
    return tuple(b + (0xAA if i & m else 0) for m in (4, 2, 1))


def write_png(path, cells, rows, fonts, tall):
    ch_h = 16 if tall else 8
    w, h = 720, rows * ch_h
    px = bytearray(w * h * 3)
    for r in range(rows):
        for c in range(80):
            code, a = cells[(r * 80 + c) * 2], cells[(r * 80 + c) * 2 + 1]
            fg, bg = vga_rgb(a & 15), vga_rgb((a >> 4) & 7)
            for y in range(ch_h):
                if tall:
                    bits = fonts["vga_9x16"][code][y]
                else:
                    b8 = fonts["bios_8x8"][code][y]
                    bits = (b8 << 1) | ((b8 & 1) if 0xC0 <= code <= 0xDF else 0)
                o = ((r * ch_h + y) * w + c * 9) * 3
                for x in range(9):
                    px[o + x * 3:o + x * 3 + 3] = bytes(fg if bits & (1 << (8 - x)) else bg)
    raw = b"".join(b"\0" + bytes(px[y * w * 3:(y + 1) * w * 3]) for y in range(h))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("screens", nargs="*", help="screens to write (default: all)")
    ap.add_argument("--out", default=os.path.join(top, "data", "art", "netapp"))
    ap.add_argument("--png", help="folder for PNG previews of the written .BIN files")
    ap.add_argument("--fonts", default=os.path.join(top, "build", "generated", "fonts.cpp"))
    args = ap.parse_args()
    names = [n.upper() for n in args.screens] or list(SCREENS)
    for n in names:
        if n not in SCREENS:
            sys.exit(f"netart: no screen {n}; the screens are {', '.join(SCREENS)}")
    os.makedirs(args.out, exist_ok=True)
    fonts = load_fonts(args.fonts) if args.png else None
    if args.png:
        os.makedirs(args.png, exist_ok=True)
    for n in names:
        draw, sauce_title = SCREENS[n]
        data = draw().to_bin(sauce_title, AUTHOR, GROUP)
        with open(os.path.join(args.out, n + ".BIN"), "wb") as f:
            f.write(data)
        if args.png:
            write_png(os.path.join(args.png, n + ".png"), data, 25, fonts, True)
            if n == "TITLE":
                # As netapp shows it: the top half of an 80 x 50 screen in the 8 x 8 font.
                full = data[:4000] + bytes([0x20, 0x07]) * 2000
                write_png(os.path.join(args.png, "TITLE_80x50.png"), full, 50, fonts, False)


if __name__ == "__main__":
    main()
