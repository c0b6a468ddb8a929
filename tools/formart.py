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
TONES = {
    "1": (LIGHT, attr(CYAN)),
    "2": (MEDIUM, attr(CYAN)),
    "3": (DARK, attr(CYAN)),
    "4": (FULL, attr(CYAN)),
    "5": (LIGHT, attr(LCYAN, CYAN)),
    "6": (MEDIUM, attr(LCYAN, CYAN)),
    "7": (DARK, attr(LCYAN, CYAN)),
    "8": (FULL, attr(LCYAN)),
    "9": (FULL, attr(WHITE)),
}
# The colour of a half block on a row of a given tone.
HALF = {"1": CYAN, "2": CYAN, "3": CYAN, "4": CYAN, "5": CYAN, "6": LCYAN, "7": LCYAN, "8": LCYAN,
        "9": WHITE}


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


def form(name, title, word, word_x, tones, tagline, note):
    s = Screen()
    s.draw(word_x, 0, word, tones)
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

    # The note, in the corner under the board's column.
    box(s, 49, 14, 29, 5)
    caption(s, 51, 14, note[0])
    for k, line in enumerate(note[1:]):
        s.text(51, 15 + k, line, TEXT)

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


def ansi():
    return form("ANSI", "ANSi Artist Application", ANSI_WORD, 1, FORM_TONES, "for those who draw in the codes",
                ["ansi", "Rate yourself honestly:", "the group looks at the", "work, not the number."])


def lit():
    return form("LIT", "Literature Application", LIT_WORD, 3, FORM_TONES, "for those who write for the packs",
                ["lit", "Poems, stories, reviews:", "say which program you", "lay your pages out in."])


def vga():
    return form("VGA", "VGA Artist Application", VGA_WORD, 2, FORM_TONES, "for those who paint in 256 colours",
                ["vga", "Give the highest mode", "you draw in, as width", "x height in pixels."])


def code():
    return form("CODE", "Coder Application", CODER_WORD, 0, FORM_TONES, "for those who write intros and tools",
                ["code", "Largest program: its", "size or its lines, as", "you like to count it."])


def cour():
    s = form("COUR", "Courier Application", COURIER_WORD, 0, FORM_TONES, "for those who carry the packs",
             ["courier", "Long distance: yes or no,", "how often: a day, a week,", "whenever a pack is out."])
    return s


def site():
    return form("SITE", "Distro Site Application", DISTRO_WORD, 0, FORM_TONES, "for boards that carry every pack",
                ["distro site", "Affiliations: the groups", "and nets your board is", "already a site for."])


# ---------------------------------------------------------------------------------------------
# The comments page: a lower, wider word over the writing area, which stays bare.

COMMENTS_WORD = [
    "▄▀▀▀▀▄ ▄▀▀▀▀▄ █▄  ▄█ █▄  ▄█ █▀▀▀▀ █▄  █ ▀▀█▀▀ ▄▀▀▀▀",
    "█    ▄ █    █ █ ▀▀ █ █ ▀▀ █ █▀▀   █ ▀▄█   █   ▀▀▀▀▄",
    " ▀▀▀▀   ▀▀▀▀  ▀    ▀ ▀    ▀ ▀▀▀▀▀ ▀   ▀   ▀   ▀▀▀▀ ",
]


def comment():
    s = Screen()
    s.draw(2, 0, COMMENTS_WORD, ["9", "8", "4"])
    s.text(55, 0, "tell us about yourself:", KEY)
    s.text(55, 1, "what you do, who you", TEXT)
    s.text(55, 2, "know, and why KiV.", TEXT)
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

BIG_KIV = [
    "▄▄▄▄▄▄           ▄▄▄▄▄▄▄▄   ▄▄▄▄▄▄   ▄▄▄▄▄▄           ▄▄▄▄▄▄",
    "█████7        ▄██████▀▀    █████7   █████7           █████7",
    "█████7      ▄██████▀       ▀▀▀▀▀▀   ▀█████7         █████7▀",
    "█████7    ▄██████▀         ▄▄▄▄▄▄    █████7         █████7 ",
    "█████7  ▄██████▀           █████7    ▀█████7       █████7▀ ",
    "█████7▄██████▀             █████7     █████7       █████7  ",
    "████████████▄              █████7     ▀█████7     █████7▀  ",
    "█████7▀▀██████▄            █████7      █████7     █████7   ",
    "█████7   ▀██████▄          █████7      ▀█████7   █████7▀   ",
    "█████7     ▀██████▄        █████7       █████7   █████7    ",
    "█████3       ▀██████▄      █████3       ▀█████7▄█████3▀    ",
    "█████3         ▀█████3     █████3        ▀█████████3▀      ",
    "▀▀▀▀▀▀           ▀▀▀▀▀▀    ▀▀▀▀▀▀          ▀▀▀▀▀▀▀▀        ",
]
BIG_TONES = ["9", "9", "8", "8", "8", "7", "7", "6", "6", "5", "4", "4", "3"]


def kiv_logo():
    s = Screen()
    s.draw(9, 1, BIG_KIV, BIG_TONES)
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
    s.draw(18, 1, MENU_KIV, MENU_TONES)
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
    s.draw(5, 1, END_KIV, ["9", "8", "8", "7", "6", "4", "3"])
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
