#!/usr/bin/env python3
"""joinapp's ten pictures, drawn as code and saved as BinaryText with SAUCE.

Run by hand from the top of the tree after changing a picture here:

    python3 tools/formart.py ANSI                  # redraws data/art/joinapp/ANSI.BIN
    python3 tools/formart.py --png /tmp/joinapp    # redraws all ten, with PNG previews

The pictures share one palette: cyan and light cyan shaded up to white through the three shade
characters, the light falling from the top left; grey for what a person reads, dark grey for
the fields' placeholders. Every word and logo is drawn here cell by cell for its own picture:
a whole block (or `#`) of a drawing takes its row's tone, a digit is a tone of its own (the ramp below), and the
half blocks take the colour of their row.

Most drawings go through `paint` instead: their cells are shaded down the ramp by row, a stroke's
right edge a tone darker, and they cast a drop shadow in dark grey to the lower right. The large
logo is drawn from its outline, so its slanted edges take half blocks and shades.

What joinapp relies on (see data/art/README.md) is drawn last, so no ornament can cover it: the
fields' placeholders, exactly as long as each answer, with their labels; the title on row 2 and
"KiV" and "APPLICATION GENERATOR" on row 22; the menu's entries; the comment page's blank area.

The .BIN files are what the build reads and what PabloDraw or Moebius users edit; this script is
only a convenient way to redraw them, and writes only the pictures named on its command line,
when any are named. A picture redrawn here keeps the title, author and group of the SAUCE record
of the file it replaces and takes the pack's date.

Columns and rows count from 0, top left, as joinapp counts them.
"""

import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import netart  # noqa: E402
from netart import BLACK, CYAN, GREY, DGREY, LCYAN, WHITE, attr  # noqa: E402

W, H = 80, 25
DATE = b"19941120"  # the pack's month: after netapp's screens, before the intro's closing one
FULL, UPPER, LOWER, LEFT, RIGHT = 0xDB, 0xDF, 0xDC, 0xDD, 0xDE
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2
DOT = 0xFA

# The palette every picture keeps.
PLACEHOLDER = attr(DGREY)  # 08h: the editor's empty-position colour
TEXT = attr(GREY)  # what a person reads
FAINT = attr(DGREY)
KEY = attr(WHITE)  # a key's name, a word to notice
RULE = attr(CYAN)  # frames and rules
HEAD = attr(LCYAN)  # headings on the frames
BAR = attr(WHITE, CYAN)  # the title bars

# The tones of a drawing, dark to light: each a (character, attribute).
TONES, HALF = netart.ramp(CYAN, LCYAN)


class Screen(netart.Screen):
    """netart's screen, addressed from (0, 0)."""

    def set(self, x, y, ch, a):
        super().set(x + 1, y + 1, ch, a)

    def get(self, x, y):
        return self.cells[y][x]

    def text(self, x, y, s, a):
        """Characters below 256 are the code page's own bytes (so "\\xfe" is its square); any
        other is a Unicode box or block character, written as the code page has it."""
        for i, c in enumerate(s):
            self.set(x + i, y, ord(c) if ord(c) < 256 else netart.cp(c)[0], a)
        return x + len(s)

    def spans(self, x, y, parts):
        for s_, a in parts:
            x = self.text(x, y, s_, a)
        return x

    def centre(self, y, s, a, x0=0, x1=W - 1):
        return self.text(x0 + (x1 - x0 + 1 - len(s)) // 2, y, s, a)

    def vline(self, x, y, h, ch, a):
        self.fill(x, y, 1, h, ch, a)

    def draw(self, x, y, rows, tones):
        """A drawing: rows of cells, tones the tone of each row's `#` and half blocks. A blank
        leaves the cell as it is; a dot paints it black."""
        for r, line in enumerate(rows):
            tone = tones[r]
            for c, ch in enumerate(line):
                if ch == " ":
                    continue
                if ch == ".":
                    self.set(x + c, y + r, 0x20, attr(BLACK))
                elif ch in "#█":
                    self.set(x + c, y + r, *TONES[tone])
                elif ch in TONES:
                    self.set(x + c, y + r, *TONES[ch])
                else:
                    self.text(x + c, y + r, ch, attr(HALF[tone]))


# ---------------------------------------------------------------------------------------------
# Shaded drawing. A shape is a set of half-cell "pixels" (two to a cell, top and bottom) or a
# set of polygons sampled finely; either way each cell becomes a whole block in a tone of the
# ramp, a half block in its row's colour, or a shade character where an edge crosses the cell,
# and a drop shadow in dark grey falls to the lower right, away from the light.

RAMP = "3456789"  # the tones a shape's body runs through, dark to light
SOLID = {"1": CYAN, "2": CYAN, "3": CYAN, "4": CYAN, "5": CYAN, "6": LCYAN, "7": LCYAN, "8": LCYAN,
         "9": WHITE}
SHADOW = attr(DGREY)


def tone_at(level):
    """The ramp's tone for a level from 0 (dark) to 1 (light)."""
    return RAMP[max(0, min(len(RAMP) - 1, round(level * (len(RAMP) - 1))))]


def paint(s, x0, y0, cover, light, shadow=True, rims=True):
    """cover(cx, cy) gives a cell's coverage of its four quarters (tl, tr, bl, br, each 0-1);
    light(cx, cy) the level of a whole cell there. cx, cy count cells from (x0, y0)."""
    cells = cover
    full = {k for k, q in cells.items() if min(q) > 0.75 or sum(q) > 3.2}

    def kind(q):
        tl, tr, bl, br = q
        t, b, l, r = (tl + tr) / 2, (bl + br) / 2, (tl + bl) / 2, (tr + br) / 2
        tot = (t + b) / 2
        if min(q) > 0.75:
            return FULL
        if tot < 0.3:
            return None
        if t > 0.6 and b < 0.4:
            return UPPER
        if b > 0.6 and t < 0.4:
            return LOWER
        if l > 0.6 and r < 0.4:
            return LEFT
        if r > 0.6 and l < 0.4:
            return RIGHT
        if tot > 0.8:
            return FULL
        return LIGHT if tot < 0.45 else MEDIUM if tot < 0.65 else DARK

    drawn = {}
    for (cx, cy), q in cells.items():
        k = kind(q)
        if k is None:
            continue
        level = light(cx, cy)
        if k == FULL:
            # Rims, on strokes wide enough to carry them: the left edge catches the light, the
            # right one is in shade.
            left = next(i for i in range(99) if (cx - i - 1, cy) not in full)
            right = next(i for i in range(99) if (cx + i + 1, cy) not in full)
            run = left + right + 1
            if rims and run >= 4 and left == 0:
                level += 0.17
            if rims and run >= 3 and right == 0:
                level -= 0.17
            drawn[(cx, cy)] = TONES[tone_at(level)]
        else:
            drawn[(cx, cy)] = (k, attr(SOLID[tone_at(level)]))
    if shadow:
        # Half-cell dots of what is drawn, moved one column right and half a row down.
        dots = set()
        for (cx, cy), (k, _) in drawn.items():
            if k in (FULL, UPPER, DARK, LEFT, RIGHT):
                dots.add((cx + 1, 2 * cy + 1))
            if k in (FULL, LOWER, DARK, LEFT, RIGHT):
                dots.add((cx + 1, 2 * cy + 2))
        for cx, hy in {(cx, hy // 2) for cx, hy in dots}:
            if (cx, hy) in drawn:
                continue
            top, bottom = (cx, 2 * hy) in dots, (cx, 2 * hy + 1) in dots
            drawn[(cx, hy)] = (FULL if top and bottom else UPPER if top else LOWER, SHADOW)
    for (cx, cy), (ch, a) in drawn.items():
        s.set(x0 + cx, y0 + cy, ch, a)


def pixels_cover(rows):
    """Coverage from a drawing of cells: whole and half blocks, blanks."""
    cover = {}
    for cy, line in enumerate(rows):
        for cx, ch in enumerate(line):
            q = {"█": (1, 1, 1, 1), "▀": (1, 1, 0, 0), "▄": (0, 0, 1, 1), "▌": (1, 0, 1, 0),
                 "▐": (0, 1, 0, 1)}.get(ch)
            if q:
                cover[(cx, cy)] = q
    return cover


def inside(polys, px, py):
    for poly in polys:
        n, hit = len(poly), False
        for i in range(n):
            (ax, ay), (bx, by) = poly[i], poly[(i + 1) % n]
            if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                hit = not hit
        if hit:
            return True
    return False


def polys_cover(polys, scale, cols, rows, n=4):
    """Coverage of cells 9 x 16 dots from polygons given in dots, scaled."""
    polys = [[(x * scale, y * scale) for x, y in p] for p in polys]
    cover = {}
    for cy in range(rows):
        for cx in range(cols):
            q = []
            for qy in range(2):
                for qx in range(2):
                    hits = 0
                    for sy in range(n):
                        for sx in range(n):
                            px = cx * 9 + qx * 4.5 + (sx + 0.5) * 4.5 / n
                            py = cy * 16 + qy * 8 + (sy + 0.5) * 8 / n
                            hits += inside(polys, px, py)
                    q.append(hits / (n * n))
            if max(q) > 0:
                cover[(cx, cy)] = tuple(q)
    return cover


def box(s, x, y, w, h, a=RULE, style="single"):
    s.box(x, y, w, h, a, style)


def caption(s, x, y, text, a=HEAD):
    """A heading set into a frame's top rule, the rule ending on a square each side of it."""
    s.spans(x, y, [("\xfe", RULE), (" " + text + " ", a), ("\xfe", RULE)])


def rule(s, x0, x1, y, text, text_attr=KEY):
    """A rule across a row with a text in the middle, each end on a square."""
    s.hline(x0, y, x1 - x0 + 1, 0xC4, RULE)
    s.set(x0, y, 0xFE, HEAD)
    s.set(x1, y, 0xFE, HEAD)
    start = x0 + (x1 - x0 + 1 - len(text) - 4) // 2
    s.spans(start, y, [("\xfe ", RULE), (text, text_attr), (" \xfe", RULE)])


def footer(s):
    s.set(13, 22, 0xFE, HEAD)
    s.hline(14, 22, 14, 0xC4, RULE)
    s.spans(28, 22, [("\xfe KiV ", HEAD), ("\xf9", RULE), (" APPLICATION GENERATOR ", KEY), ("\xfe", HEAD)])
    s.hline(59, 22, 8, 0xC4, RULE)
    s.set(67, 22, 0xFE, HEAD)


def sign(s, x, y):
    s.spans(x, y, [("-", FAINT), ("vDL", TEXT), ("/", FAINT), ("KiV", HEAD)])


# ---------------------------------------------------------------------------------------------
# The fields, as joinapp's editor finds them. Each: (x, y, template, length, label); a
# template's blanks are where the user types. The BBS name at (46, 7) is labelled on the row
# above.

PHONE = "[   ]   \xf9    "


def fields(form):
    common = [
        (16, 6, " " * 24, 23, "Handle"),
        (16, 8, " " * 24, 23, "REAL Name"),
        (16, 10, " " * 2, 2, "Age"),
        (16, 12, PHONE, 13, "Voice Phone"),
        (16, 14, " " * 34, 30, "Address"),
        (16, 15, " " * 34, 30, None),
        (16, 16, " " * 34, 30, None),
        (16, 18, " " * 34, 30, "Affiliations"),
        (46, 7, " " * 34, 30, "Your BBS Name"),
        (63, 8, PHONE, 13, "Your BBS Number"),
        (63, 9, " " * 13, 13, "Your BBS Software"),
        (63, 10, " " * 13, 13, "BBS NUP"),
    ]
    last = {
        "ANSI": [(63, 11, "  ", 2, "Rate Your ANSIs"), (63, 12, "   ", 3, "Longest ANSI"),
                 (63, 13, " " * 13, 13, "ANSi Drawing Program")],
        "LIT": [(63, 11, "  ", 2, "Rate Your LITs"), (63, 12, "   ", 3, "Longest LIT"),
                (63, 13, " " * 13, 13, "ANSi Drawing Program")],
        "VGA": [(63, 11, "  ", 2, "Rate Your VGAs"), (63, 12, "    x    ", 9, "Highest Resolution"),
                (63, 13, " " * 13, 13, "VGA Drawing Program")],
        "CODE": [(63, 11, "  ", 2, "Rate Your Code"), (63, 12, " " * 9, 9, "Largest Program"),
                 (63, 13, " " * 13, 13, "Language")],
        "COUR": [(63, 11, "   ", 3, "Do You Call LD"), (63, 12, " " * 13, 13, "How Often")],
        "SITE": [(63, 11, " " * 18, 16, "BBS Affiliations")],
    }[form]
    return common + last


def placeholders(s, form):
    """Each field's template up to the answer's length, in 08h: 0xFA where the user types, the
    fixed characters between. The template's tail past the length is never reached."""
    for x, y, templ, length, _ in fields(form):
        for i, c in enumerate(templ[:length]):
            s.set(x + i, y, DOT if c == " " else ord(c), PLACEHOLDER)


def labels(s, form):
    """Labels flush right against their fields, a colon and a blank between; the BBS name's on
    the row above it, from its first column."""
    for x, y, _, _, text in fields(form):
        if text is None:
            continue
        if (x, y) == (46, 7):
            s.text(x, y - 1, text, TEXT)
        else:
            s.text(x - 2 - len(text), y, text, TEXT)
            s.set(x - 2, y, ord(":"), RULE)


# ---------------------------------------------------------------------------------------------
# The forms share their frame: one double-lined panel round both columns, a rule between them
# as far as the right column goes, a note in the corner the fields leave free, the title on a
# bar of its own to the right of the form's word.


def form(name, title, word, word_x, tagline, trade, panel):
    s = Screen()
    paint(s, word_x, 0, pixels_cover([r.replace("7", "█").replace("3", "█") for r in word]),
          lambda cx, cy: [1.0, 0.84, 0.67, 0.2][cy], rims=False)
    # The title bar from the word to the right edge, half a row thick above and below the text.
    bar = word_x + max(len(r.rstrip()) for r in word) + 2
    s.hline(bar, 1, 79 - bar, LOWER, RULE)
    s.fill(bar, 2, 79 - bar, 1, 0x20, BAR)
    s.centre(2, title, BAR, bar, 78)
    s.hline(bar, 3, 79 - bar, UPPER, RULE)
    s.text(78 - len(tagline), 4, tagline, TEXT)
    s.text(78 - 12, 0, "KiV pack #16", FAINT)

    box(s, 0, 5, 80, 15, style="double")
    caption(s, 3, 5, "you")
    caption(s, 43, 5, "your board")
    s.set(39, 5, 0xD1, RULE)  # the double rule with a single one down
    s.vline(39, 6, 7, 0xB3, RULE)
    s.set(39, 13, 0xFE, RULE)
    labels(s, name)
    if name in ("ANSI", "LIT", "VGA", "CODE"):
        s.text(66, 11, "/10", FAINT)

    panel(s)
    # What each form shows of its trade along the foot of its frame.
    s.spans(3, 19, [("\xfe ", RULE), (trade, FAINT), (" \xfe", RULE)])

    s.spans(2, 20, [("Enter", KEY), (" or ", FAINT), ("Esc", KEY), (" next field", TEXT), ("   ", 0),
                    ("Ins", KEY), (" insert or overwrite", TEXT), ("   ", 0), ("Del \x1b \x1a Home End", KEY),
                    (" edit", TEXT)])
    footer(s)
    sign(s, 71, 24)
    placeholders(s, name)
    return s


# The forms' words: four rows each, lit from the top left, their right edges a tone darker.
FORM_TONES = ["9", "8", "7", "4"]

ANSI_WORD = [
    "▄██████▄   ███▄    ███  ▄███████▄  ▀▀▀",
    "███  ██7  ████▄   ██7  ██7▄▄▄▄▄   ███",
    "███▀▀██7  ███ ▀█▄ ██7   ▀▀▀▀▀██7  ██7",
    "███  ██3  ███   ▀███3  ▀██████▀   ██3",
]

LIT_WORD = [
    "███        ▀▀▀  ████████████  ",
    "██7        ███      ████    ",
    "██7        ██7      ██7     ",
    "████████3  ██3      ██3     ",
]

VGA_WORD = [
    "███     ███  ▄███████▄   ▄██████▄ ",
    "▀██7   ██7▀  ███    ▀▀  ███  ██7 ",
    " ▀██7 ██7▀   ███  ▀██7  ███▀▀██7 ",
    "   ▀███▀     ▀██████▀   ███  ██3 ",
]

CODER_WORD = [
    "▄██████▄ ▄██████▄ ███████▄ ████████ ███████▄",
    "██7   ▀▀ ██7  ██7 ██7  ██7 ██7▄▄▄   ██7  ██7",
    "██7   ▄▄ ██7  ██7 ██7  ██7 ██7▀▀▀   ██7▀██▀ ",
    "▀█████▀  ▀█████▀  ███████▀ ████████ ██3  ▀█3",
]

COURIER_WORD = [
    "▄█████▄ ▄█████▄ ███  ███ ██████▄ ▀▀▀ ██████ ██████▄",
    "██7  ▀▀ ██7 ██7 ██7  ██7 ██7 ██7 ███ ██7▄▄  ██7 ██7",
    "██7  ▄▄ ██7 ██7 ██7  ██7 ██7▀██▀ ██7 ██7▀▀  ██7▀██▀",
    "▀████▀  ▀████▀  ▀█████▀  ██3  ▀█ ██3 ██████ ██3  ▀█",
]

DISTRO_WORD = [
    "██████▄  ▀▀▀  ▄██████ ████████ ██████▄  ▄█████▄ ",
    "██7  ██7 ███  ███▄▄▄▄    ██7   ██7 ██7  ██7 ██7 ",
    "██7  ██7 ██7   ▀▀▀▀██7   ██7   ██7▀██▀  ██7 ██7 ",
    "██████▀  ██3  ██████▀    ██3   ██3  ▀█3 ▀████▀  ",
]


def note_box(s, y, title, lines, w=29):
    """A panel in the corner under the board's column, from row y to row 18."""
    box(s, 49, y, w, 19 - y)
    caption(s, 51, y, title)
    for k, line in enumerate(lines):
        s.text(51, y + 1 + k, line, TEXT)


def ansi_panel(s):
    # The drawing program's character bar: each key and the block it lays.
    note_box(s, 14, "ansi", ["Rate yourself honestly:", "we look at the work."])
    x = 51
    for k, ch in enumerate("░▒▓█▀▄▌▐"):
        x = s.spans(x, 17, [(str(k + 1), FAINT), (ch, attr(LCYAN if k % 2 else WHITE)), (" ", 0)])
    s.spans(x, 17, [("F", FAINT), ("\x18", KEY)])


def lit_panel(s):
    # A sheet of paper with its corner folded down.
    s.fill(50, 14, 27, 4, 0x20, attr(BLACK, GREY))
    for k, line in enumerate(["Poems, stories, reviews:", "say which program you lay", "your pages out in.", "             - page 1 -"]):
        s.text(51, 14 + k, line, attr(BLACK, GREY))
    s.fill(77, 14, 1, 1, LOWER, SHADOW)
    s.fill(77, 15, 1, 3, FULL, SHADOW)
    s.fill(51, 18, 27, 1, UPPER, SHADOW)


def vga_panel(s):
    # A monitor showing a lit ball over the palette's ramp.
    note_box(s, 14, "vga", ["Highest mode:", "width x height"], w=20)
    box(s, 69, 14, 9, 5)
    paint(s, 71, 15, pixels_cover(["▄███▄", "█████", "▀███▀"]), lambda cx, cy: 1.0 - (cx + cy) / 6, shadow=False)
    for k, t in enumerate("123456789"):
        s.set(51 + k, 17, *TONES[t])
    s.text(61, 17, "256", FAINT)


def code_panel(s):
    # An editor's listing, with its scroll bar down the frame's edge.
    box(s, 49, 14, 29, 5)
    caption(s, 51, 14, "join.asm")
    for k, (op, arg, note) in enumerate([("mov", "ax,13h", "; size or"), ("int", "10h", "; lines, as"),
                                         ("ret", "", "; you count")]):
        s.spans(50, 15 + k, [(f"{k + 1:2} ", FAINT), (op.ljust(4), KEY), (arg.ljust(7), HEAD), (note, TEXT)])
    s.spans(60, 18, [("\xfe ", RULE), ("1:1", TEXT), (" \xfe", RULE)])
    s.set(78, 6, 0x1E, RULE)
    s.fill(78, 7, 1, 11, LIGHT, RULE)
    s.set(78, 8, FULL, HEAD)
    s.set(78, 18, 0x1F, RULE)


def cour_panel(s):
    # The modem's front panel: its lights, lit where a call is up.
    note_box(s, 13, "courier", [])
    lights = [("HS", 1), ("AA", 0), ("CD", 1), ("OH", 1), ("RD", 1), ("SD", 0), ("TR", 1), ("MR", 1)]
    for k, (name, on) in enumerate(lights):
        s.text(51 + 3 * k, 14, name, FAINT)
        s.set(51 + 3 * k, 15, 0xFE, attr(WHITE) if on else SHADOW)
        s.set(52 + 3 * k, 15, 0xFE, attr(LCYAN) if on else SHADOW)
    s.spans(51, 16, [("CONNECT ", KEY), ("16800/ARQ/HST", HEAD)])
    s.text(51, 17, "LD: yes or no; how often?", TEXT)


def site_panel(s):
    # The board's file area, the packs listed as a caller sees them.
    note_box(s, 12, "file area 16", [])
    for k, (name, size, date) in enumerate([("kiv-16.zip", "1204k", "11-20"), ("kiv-15.zip", " 986k", "08-02"),
                                            ("kivjoin.zip", "  41k", "11-20")]):
        s.spans(51, 13 + k, [(name.ljust(12), KEY), (size, HEAD), (" ", 0), (date + "-94", FAINT)])
    s.text(51, 16, "Affiliations: the groups", TEXT)
    s.text(51, 17, "and nets you carry.", TEXT)


def ansi():
    return form("ANSI", "ANSi Artist Application", ANSI_WORD, 1, "for those who draw in the codes",
                "80 x 25 \xf9 16 colours \xf9 the codes", ansi_panel)


def lit():
    return form("LIT", "Literature Application", LIT_WORD, 3, "for those who write for the packs",
                "poems \xf9 stories \xf9 reviews \xf9 the word", lit_panel)


def vga():
    return form("VGA", "VGA Artist Application", VGA_WORD, 2, "for those who paint in 256 colours",
                "mode 13h \xf9 320 x 200 \xf9 256 colours", vga_panel)


def code():
    return form("CODE", "Coder Application", CODER_WORD, 0, "for those who write intros and tools",
                "asm \xf9 pascal \xf9 c \xf9 the tools and the intros", code_panel)


def cour():
    return form("COUR", "Courier Application", COURIER_WORD, 0, "for those who carry the packs",
                "14k4 \xf9 16k8 \xf9 the packs, board to board", cour_panel)


def site():
    return form("SITE", "Distro Site Application", DISTRO_WORD, 0, "for boards that carry every pack",
                "every pack \xf9 every month \xf9 on line", site_panel)


# ---------------------------------------------------------------------------------------------
# The comments page: a lower, wider word over the writing area, which stays bare.

COMMENTS_WORD = [
    "▄██▀▀▀▀ ▄██▀▀██▄ ██▄  ▄██ ██▄  ▄██ ██▀▀▀▀ ██▄   ██ ▀▀██▀▀ ▄██▀▀▀▀",
    "██      ██    ██ ██▀██▀██ ██▀██▀██ ██▀▀▀  ██▀█▄ ██   ██   ▀▀████▄",
    "▀██▄▄▄▄ ▀██▄▄██▀ ██    ██ ██    ██ ██▄▄▄▄ ██  ▀███   ██   ▄▄▄▄██▀",
]


def comment():
    s = Screen()
    paint(s, 1, 0, pixels_cover(COMMENTS_WORD), lambda cx, cy: [1.0, 0.84, 0.5][cy], rims=False)
    s.text(67, 0, "tell us about", KEY)
    s.text(67, 1, "what you do,", TEXT)
    s.text(67, 2, "and why KiV.", TEXT)
    box(s, 1, 3, 78, 17)
    caption(s, 4, 3, "your words")
    s.spans(2, 20, [("up to 15 lines", TEXT), ("    ", 0), ("Enter", KEY), (" next line", TEXT), ("    ", 0),
                    ("Esc ends the comments", KEY), ("    ", 0), ("Ins", KEY), (" insert", TEXT)])
    footer(s)
    sign(s, 71, 24)
    s.fill(3, 4, 74, 15, 0x20, attr(WHITE))  # the lines are typed in 0Fh
    return s


# ---------------------------------------------------------------------------------------------
# The group's logo, three times: large for the intro, on the menu, small on the closing picture.

# The logo as polygons in dots of the large one (9 x 16 a cell, 13 rows high), drawn at three
# sizes: the K's arms, the i's dot and the V's strokes lean, so their edges fall between cells
# and take half blocks and shades there.
KIV_POLYS = [
    [(0, 0), (58, 0), (58, 208), (0, 208)],  # K: the stem
    [(58, 100), (156, 0), (232, 0), (58, 176)],  # the upper arm
    [(100, 122), (146, 84), (234, 208), (158, 208)],  # the lower arm
    [(264, 0), (322, 0), (322, 44), (264, 44)],  # i: the dot
    [(264, 66), (322, 66), (322, 208), (264, 208)],  # the stem
    [(356, 0), (420, 0), (494, 208), (446, 208)],  # V: the left stroke
    [(542, 0), (606, 0), (516, 208), (446, 208)],  # the right stroke
]
KIV_WIDTH = 606


def logo(s, x, y, rows):
    """The logo, rows high, its top left at (x, y); light from the top left."""
    scale = rows / 13
    cols = int(KIV_WIDTH * scale / 9) + 2
    cover = polys_cover(KIV_POLYS, scale, cols, rows)
    paint(s, x, y, cover, lambda cx, cy: 1.0 - cy / max(1, rows - 1) * 0.9 - cx / cols * 0.15)
    return cols


def kiv_logo():
    s = Screen()
    logo(s, 6, 1, 13)
    s.centre(15, "K N i G H T S    i N    V i S i O N", KEY)
    s.set(20, 15, 0xFE, RULE)
    s.set(59, 15, 0xFE, RULE)
    s.centre(17, "ansi \xf9 vga \xf9 literature \xf9 code \xf9 courier \xf9 distro", TEXT)
    s.centre(19, "the KiV application generator", FAINT)
    return s


MENU_KIV = [
    "▄▄▄▄▄      ▄▄▄▄▄▄  ▄▄▄▄▄  ▄▄▄▄▄       ▄▄▄▄▄",
    "████7    ▄████▀▀   ████7  ████7       ████7",
    "████7  ▄████▀      ▀▀▀▀▀  ▀████7     ████7▀",
    "████7▄████▀        ▄▄▄▄▄   ████7     ████7 ",
    "█████████▄         ████7   ▀████7   ████7▀ ",
    "████7▀▀████▄       ████7    ████7   ████7  ",
    "████7   ▀████▄     ████7    ▀████7 ████7▀  ",
    "████3     ▀████▄   ████3     ▀████████3▀   ",
    "▀▀▀▀▀       ▀▀▀▀▀  ▀▀▀▀▀       ▀▀▀▀▀▀▀     ",
]
MENU_TONES = ["9", "9", "8", "8", "7", "6", "5", "4", "3"]

MENU_ENTRIES = [" ANSi Artist Application ", "  Literature Application ", "  VGA Artist Application ",
                "    Coder Application    ", "   Courier Application   ", " Distro Site Application ",
                "       Exit to DOS       "]


def menu():
    s = Screen()
    paint(s, 18, 1, pixels_cover([r.replace("7", "█").replace("3", "█") for r in MENU_KIV]),
          lambda cx, cy: 1.0 - cy / 8 * 0.85)
    s.centre(11, "K N i G H T S    i N    V i S i O N", HEAD)
    rule(s, 2, 77, 13, "APPLiCATiON GENERATOR", KEY)

    box(s, 25, 15, 29, 9, style="double")
    for k, entry in enumerate(MENU_ENTRIES):
        s.text(26, 16 + k, " " + entry + " ", attr(WHITE))

    box(s, 1, 15, 22, 9)
    caption(s, 3, 15, "how to join")
    for k, (n, text) in enumerate([("1", "pick a form"), ("2", "fill it in"), ("3", "send the .APP"),
                                   ("", "file it writes"), ("", "to a KiV member"), ("", "or a KiV board")]):
        s.spans(3, 16 + k, [(n, KEY), ("  " if n else "   ", 0), (text, TEXT)])
    box(s, 56, 15, 23, 9)
    caption(s, 58, 15, "keys")
    for k, (keys, text) in enumerate([("\x18 \x19", "choose"), ("Enter", "opens the form"), ("Esc", "back to DOS")]):
        s.spans(58, 17 + 2 * k, [(keys.ljust(6), KEY), (text, TEXT)])
    sign(s, 71, 24)
    return s


END_KIV = [
    "████7   ▄███▀  ▄▄▄▄  ████7    ████7",
    "████7 ▄███▀    ▀▀▀▀  ▀████7  ████7▀",
    "████7███▀      ████7  ████7  ████7 ",
    "███████▄       ████7  ▀████7████7▀ ",
    "████7▀███▄     ████7   ▀████████▀  ",
    "████3  ▀███▄   ████3    ▀██████▀   ",
    "▀▀▀▀▀    ▀▀▀▀  ▀▀▀▀▀      ▀▀▀▀     ",
]


def end():
    s = Screen()
    paint(s, 5, 1, pixels_cover([r.replace("7", "█").replace("3", "█") for r in END_KIV]),
          lambda cx, cy: 1.0 - cy / 6 * 0.85)
    s.text(4, 9, "K N i G H T S  i N  V i S i O N", HEAD)
    box(s, 44, 1, 32, 10, style="double")
    caption(s, 47, 1, "KiV pack #16")
    for k, (what, who) in enumerate([("code", "Tarnwick"), ("art", "Vondrel"), ("music", "Saffire")]):
        s.spans(48, 3 + k, [(what.ljust(7), HEAD), ("\xfa" * 7, FAINT), ("  " + who, KEY)])
    s.text(48, 7, "the application generator", TEXT)
    s.text(48, 8, "is free to spread", TEXT)

    s.centre(13, "Thanks for running the KiV application generator.", KEY)
    s.centre(15, "Filled in a form? Your answers are in the .APP file named", TEXT)
    s.centre(16, "after your handle: send it to a KiV member or upload it", TEXT)
    s.centre(17, "to a KiV board. Every application gets read.", TEXT)
    rule(s, 13, 66, 20, "KiV \xf9 APPLICATION GENERATOR", KEY)
    return s


PICTURES = {
    "ANSI": ansi,
    "LIT": lit,
    "VGA": vga,
    "CODE": code,
    "COUR": cour,
    "SITE": site,
    "COMMENT": comment,
    "MENU": menu,
    "KIV_LOGO": kiv_logo,
    "END": end,
}


def with_date(sauce):
    """The SAUCE record with the pack's date and the picture's true size."""
    head = sauce[:-128]
    rec = bytearray(sauce[-128:])
    rec[82:90] = DATE
    rec[90:94] = struct.pack("<I", 4000)
    return head + bytes(rec)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("pictures", nargs="*", help="pictures to write (default: all)")
    ap.add_argument("--out", default=os.path.join(top, "data", "art", "joinapp"))
    ap.add_argument("--png", help="folder for PNG previews of the written .BIN files")
    ap.add_argument("--fonts", default=os.path.join(top, "build", "generated", "fonts.cpp"))
    args = ap.parse_args()
    names = [n.upper() for n in args.pictures] or list(PICTURES)
    for n in names:
        if n not in PICTURES:
            sys.exit(f"formart: no picture {n}; the pictures are {', '.join(PICTURES)}")
    fonts = netart.load_fonts(args.fonts) if args.png else None
    if args.png:
        os.makedirs(args.png, exist_ok=True)
    for n in names:
        path = os.path.join(args.out, n + ".BIN")
        try:
            with open(path, "rb") as f:
                old = f.read()
        except OSError as e:
            sys.exit(f"formart: cannot read {path} for its SAUCE record: {e.strerror}")
        if len(old) < 4000 + 129 or old[4000] != 0x1A or old[-128:-121] != b"SAUCE00":
            sys.exit(f"formart: {path} is not a 4000-byte picture with a SAUCE record")
        screen = bytes(b for row in PICTURES[n]().cells for ch, a in row for b in (ch, a))
        with open(path, "wb") as f:
            f.write(screen + with_date(old[4000:]))
        if args.png:
            netart.write_png(os.path.join(args.png, n + ".png"), screen, 25, fonts, True)


if __name__ == "__main__":
    main()
