#!/usr/bin/env python3
"""joinapp's six form pictures, drawn as code and saved as BinaryText with SAUCE.

Run by hand from the top of the tree after changing a form here:

    python3 tools/formart.py ANSI                  # redraws data/art/joinapp/ANSI.BIN
    python3 tools/formart.py --png /tmp/forms      # redraws all six, with PNG previews

Each form has a composition of its own; what they share is what joinapp relies on (see
data/art/README.md): the fields' placeholders and labels at their positions, the title on row 2,
"KiV" and "APPLICATION GENERATOR" on row 22. A form redrawn here keeps the SAUCE record of the
file it replaces (title, author, group, date), so only the screen changes.

The .BIN files are what the build reads and what PabloDraw or Moebius users edit; this script is
only a convenient way to redraw them, and writes only the forms named on its command line, when
any are named.

Columns and rows count from 0, top left, as joinapp counts them.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import netart  # noqa: E402
from netart import (  # noqa: E402
    BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY, DGREY, LBLUE, LGREEN, LCYAN, LRED,
    LMAGENTA, YELLOW, WHITE, attr, FULL, UPPER, LOWER, LIGHT, MEDIUM, DARK, DOT)

W = 80
PLACEHOLDER = attr(DGREY)  # 08h: the editor's empty-position colour


class Screen(netart.Screen):
    """netart's screen, addressed from (0, 0)."""

    def set(self, x, y, ch, a):
        super().set(x + 1, y + 1, ch, a)

    def text(self, x, y, s, a):
        """Characters below 256 are the code page's own bytes (so "\\xfe" is its square); any
        other is a Unicode box or block character, written as the code page has it."""
        for i, c in enumerate(s):
            self.set(x + i, y, ord(c) if ord(c) < 256 else netart.cp(c)[0], a)

    def vline(self, x, y, h, ch, a):
        self.fill(x, y, 1, h, ch, a)


# ---------------------------------------------------------------------------------------------
# The fields, as joinapp's editor finds them. Each: (x, y, template, label); a template's
# blanks are where the user types. The BBS name at (46, 7) is labelled on the row above.

PHONE = "[   ]   \xf9    "


def fields(form):
    common = [
        (16, 6, " " * 24, "Handle"),
        (16, 8, " " * 24, "REAL Name"),
        (16, 10, " " * 2, "Age"),
        (16, 12, PHONE, "Voice Phone"),
        (16, 14, " " * 34, "Address"),
        (16, 15, " " * 34, None),
        (16, 16, " " * 34, None),
        (16, 18, " " * 34, "Affiliations"),
        (46, 7, " " * 34, "Your BBS Name"),
        (63, 8, PHONE, "Your BBS Number"),
        (63, 9, " " * 13, "Your BBS Software"),
        (63, 10, " " * 13, "BBS NUP"),
    ]
    last = {
        "ANSI": [(63, 11, "  ", "Rate Your ANSIs"), (63, 12, "   ", "Longest ANSI"),
                 (63, 13, " " * 13, "ANSi Drawing Program")],
        "LIT": [(63, 11, "  ", "Rate Your LITs"), (63, 12, "   ", "Longest LIT"),
                (63, 13, " " * 13, "ANSi Drawing Program")],
        "VGA": [(63, 11, "  ", "Rate Your VGAs"), (63, 12, "    x    ", "Highest Resolution"),
                (63, 13, " " * 13, "VGA Drawing Program")],
        "CODE": [(63, 11, "  ", "Rate Your Code"), (63, 12, " " * 9, "Largest Program"),
                 (63, 13, " " * 13, "Language")],
        "COUR": [(63, 11, "   ", "Do You Call LD"), (63, 12, " " * 13, "How Often")],
        "SITE": [(63, 11, " " * 18, "BBS Affiliations")],
    }[form]
    return common + last


def placeholders(s, form):
    """Every field's template in 08h: 0xFA where the user types, the fixed characters between."""
    for x, y, templ, _ in fields(form):
        for i, c in enumerate(templ):
            if x + i < W:
                s.set(x + i, y, DOT if c == " " else ord(c), PLACEHOLDER)


def labels(s, form, style):
    """The labels, drawn by style(s, x, y, text, right_column) for each field with one; x is the
    field's first column. Field 8's label goes on the row above, from the field's column."""
    for x, y, _, text in fields(form):
        if text is None:
            continue
        if (x, y) == (46, 7):
            style(s, x, y - 1, text, "above")
        else:
            style(s, x, y, text, "right" if x == 63 else "left")


def colon_labels(s, form, left, right, above, colon, mark=":"):
    """Labels set flush right against their fields, a mark and a blank between: left, right and
    above are the colours of the left column's, the right column's and the BBS name's labels."""

    def style(s_, x, y, text, where):
        if where == "above":
            s_.text(x, y, text, above)
        else:
            s_.text(x - 2 - len(text), y, text, left if where == "left" else right)
            s_.set(x - 2, y, mark if isinstance(mark, int) else ord(mark), colon)

    labels(s, form, style)


def rating_marks(s, form, a):
    """"/10" after a rating field: the file says it, so the picture does too."""
    if form in ("ANSI", "LIT", "VGA", "CODE"):
        s.text(66, 11, "/10", a)


def finish(s, form):
    """The placeholders last, so that no ornament can cover a field."""
    placeholders(s, form)
    return s


# ---------------------------------------------------------------------------------------------
# Block letters: 10 pixel rows of half a cell each, two columns to a stem.

LETTERS = {
    "A": [" ##### ", "#######", "##   ##", "##   ##", "#######", "#######", "##   ##", "##   ##",
          "##   ##", "##   ##"],
    "N": ["##   ##", "###  ##", "#### ##", "#######", "## ####", "##  ###", "##   ##", "##   ##",
          "##   ##", "##   ##"],
    "S": [" ######", "#######", "##     ", "##     ", "###### ", " ######", "     ##", "     ##",
          "#######", "###### "],
    "i": ["##", "##", "  ", "##", "##", "##", "##", "##", "##", "##"],
    "I": ["##"] * 10,
    "L": ["##    "] * 8 + ["######"] * 2,
    "T": ["######", "######"] + ["  ##  "] * 8,
    "V": ["##   ##"] * 5 + ["### ###", " ##### ", " ##### ", "  ###  ", "   #   "],
    "G": [" ######", "#######", "##     ", "##     ", "## ####", "## ####", "##   ##", "##   ##",
          "#######", " ##### "],
    "C": [" ######", "#######"] + ["##     "] * 6 + ["#######", " ######"],
    "O": [" ##### ", "#######"] + ["##   ##"] * 6 + ["#######", " ##### "],
    "D": ["###### ", "#######"] + ["##   ##"] * 6 + ["#######", "###### "],
    "E": ["#######", "#######", "##     ", "##     ", "#####  ", "#####  ", "##     ", "##     ",
          "#######", "#######"],
    "U": ["##   ##"] * 8 + ["#######", " ##### "],
    "R": ["###### ", "#######", "##   ##", "##   ##", "#######", "###### ", "## ### ", "##  ###",
          "##   ##", "##   ##"],
}

# Heavier letters, three columns to a stem, for a short word.
HEAVY = {
    "L": ["###    "] * 8 + ["#######"] * 2,
    "I": ["###"] * 10,
    "T": ["########", "########"] + ["  ###   "] * 8,
}


def word(s, text, x, y, tones, shadow=DGREY, gap=1, shade=MEDIUM, font=LETTERS):
    """A big word with its top left at (x, y): five text rows, and its drop shadow a column to
    the right and half a row down. Returns the columns it takes, shadow included."""
    rows = netart.bitmap(text, font, gap)
    netart.logo(s, x, y, rows, tones, shadow=shadow, drop=(1, 1), shade=shade)
    return max(len(r) for r in rows) + 1


def tones(*bands):
    """The (char, attribute) of a word's whole cells, text row by text row."""
    return list(bands)


def tag(s, x, y, name_attr, mark_attr):
    s.spans(x, y, [("-", mark_attr), ("v", name_attr), ("DL", name_attr), ("/", mark_attr),
                   ("KiV", name_attr)])


def hints(s, x, y, key_attr, text_attr, sep=" "):
    """The editor's keys, as the forms tell them."""
    return s.spans(x, y, [("Enter", key_attr), (sep + "or" + sep, text_attr), ("Esc", key_attr),
                          (sep + "next field", text_attr)])


# ---------------------------------------------------------------------------------------------
# The forms.


def ansi():
    """All sixteen colours: the word top left in white and cyan, a rainbow over the title, grey
    single-line panels with coloured corners, a palette card where other forms keep their word."""
    s = Screen()
    form = "ANSI"
    white, grey, dark = attr(WHITE), attr(GREY), attr(DGREY)
    ansi_tones = tones((FULL, attr(WHITE)), (FULL, attr(LCYAN)), (DARK, attr(LCYAN, CYAN)),
                       (FULL, attr(CYAN)), (DARK, attr(CYAN, BLUE)))
    # The sixteen colours over the title, each two cells of half blocks.
    for k in range(16):
        s.hline(31 + 3 * k, 0, 3, LOWER, attr(k if k else DGREY))
    s.hline(31, 1, 48, UPPER, attr(DGREY))
    s.spans(31, 2, [("\xb0\xb1\xb2", attr(CYAN))])
    s.fill(34, 2, 40, 1, 0x20, attr(WHITE, BLUE))
    s.centre(2, "ANSi Artist Application", attr(WHITE, BLUE), 34, 73)
    s.set(35, 2, 0xFE, attr(LCYAN, BLUE))
    s.set(72, 2, 0xFE, attr(LCYAN, BLUE))
    s.text(74, 2, " \xb2\xb1\xb0", attr(CYAN))
    s.hline(31, 3, 48, LOWER, attr(DGREY))
    s.spans(31, 4, [("\x1b", attr(LCYAN)), ("[0;1;37;44m", attr(CYAN)), ("  the codes are the brush", grey)])

    # Two panels of single lines whose corners take the colours in turn.
    def corner(x, y, ch, k):
        s.set(x, y, ch, attr([LRED, YELLOW, LGREEN, LCYAN, LBLUE, LMAGENTA][k % 6]))

    corner(0, 5, 0xDA, 0)
    s.vline(0, 6, 13, 0xB3, dark)
    corner(0, 19, 0xC0, 1)
    s.hline(1, 19, 49, 0xC4, dark)
    corner(50, 19, 0xD9, 2)
    s.vline(50, 15, 4, 0xB3, dark)
    corner(50, 14, 0xBF, 3)
    s.hline(41, 5, 38, 0xC4, dark)
    corner(40, 5, 0xDA, 4)
    corner(79, 5, 0xBF, 5)
    s.text(43, 5, " your board ", white)
    s.vline(40, 6, 8, 0xB3, dark)
    corner(40, 14, 0xC0, 0)
    s.hline(51, 14, 28, 0xC4, dark)
    corner(79, 14, 0xD9, 1)
    s.vline(79, 8, 6, 0xB3, dark)

    colon_labels(s, form, attr(WHITE), attr(LCYAN), attr(LCYAN), attr(CYAN))
    rating_marks(s, form, grey)

    # The palette card: the sixteen colours as an editor shows them, with their numbers.
    s.text(53, 15, "p a l e t t e", grey)
    for k in range(8):
        s.hline(53 + 3 * k, 16, 3, FULL if k else LIGHT, attr(k if k else DGREY))
        s.hline(53 + 3 * k, 17, 3, FULL, attr(8 + k))
    s.text(53, 18, " 0  1  2  3  4  5  6  7", dark)
    s.text(69, 15, "fg \x1a bg", dark)

    hints(s, 2, 20, white, dark)
    s.spans(55, 20, [("Ins", white), (" insert mode", dark)])
    # The footer: the sixteen colours again, under and over the generator's name.
    for k in range(16):
        s.hline(8 + 4 * k, 21, 4, LOWER, attr(k if k else DGREY))
        s.hline(8 + 4 * k, 23, 4, UPPER, attr(15 - k if k < 15 else DGREY))
    s.fill(26, 22, 29, 1, 0x20, grey)
    s.centre(22, "KiV APPLICATION GENERATOR", attr(WHITE), 26, 54)
    s.text(8, 22, "\xfa\xf9\xfe", attr(LCYAN))
    s.text(69, 22, "\xfe\xf9\xfa", attr(LCYAN))
    tag(s, 71, 24, attr(GREY), dark)
    # The word last: its shadow falls on row 5, over the panel's top.
    word(s, "ANSi", 0, 0, ansi_tones, gap=2)
    return finish(s, form)


def lit():
    """A page of a book in ink and paper colours: the word top right, the title on a rule at the
    left, double-lined pages with a gutter, labels as a table of contents with dotted leaders, a
    verse on a card where other forms keep their word."""
    s = Screen()
    form = "LIT"
    ink, paper, rule, faint = attr(YELLOW), attr(WHITE), attr(BROWN), attr(DGREY)
    s.text(3, 0, "c h a p t e r   s i x t e e n", faint)
    s.spans(1, 1, [("\x04", rule), ("\xc4" * 48, rule), ("\x04", rule)])
    s.fill(1, 2, 50, 1, 0x20, ink)
    s.spans(1, 2, [("\xcd\xcd\xcd\xb5", rule)])
    s.text(5, 2, " Literature Application ", attr(WHITE))
    s.spans(29, 2, [("\xc6", rule), ("\xcd" * 21, rule)])
    s.spans(1, 3, [("\x04", rule), ("\xc4" * 48, rule), ("\x04", rule)])
    s.spans(3, 4, [("~ ", rule), ("words are art too", ink), (" ~", rule)])

    # An open book: two pages of double lines, the gutter between them.
    s.set(0, 5, 0xC9, rule)
    s.hline(1, 5, 38, 0xCD, rule)
    s.set(39, 5, 0xCB, rule)
    s.hline(40, 5, 39, 0xCD, rule)
    s.set(79, 5, 0xBB, rule)
    s.vline(0, 6, 13, 0xBA, rule)
    for y in (7, 9, 10, 11, 12, 13):  # rows 6 and 8 hold the left page's longest fields
        s.set(39, y, 0xBA, rule)
    for y in (6, 8, 9, 10, 11, 12, 13):  # row 7: the BBS name runs to the last column
        s.set(79, y, 0xBA, rule)
    s.set(0, 19, 0xC8, rule)
    s.hline(1, 19, 50, 0xCD, rule)
    s.set(51, 19, 0xBC, rule)
    s.set(51, 14, 0x04, ink)
    s.vline(51, 15, 4, 0xBA, rule)
    s.text(24, 19, " i ", ink)

    def label(s_, x, y, text, where):
        if where == "above":
            s_.text(x, y, text, ink)
            return
        start = 2 if where == "left" else 41
        s_.text(start, y, text, ink)
        s_.hline(start + len(text) + 1, y, x - start - len(text) - 2, ord("."), rule)

    labels(s, form, label)
    rating_marks(s, form, rule)

    # A card with a verse, its top right corner folded.
    s.box(54, 14, 26, 6, rule, "single")
    s.text(56, 15, "ink on a black page,", paper)
    s.text(56, 16, "a story in sixteen", paper)
    s.text(56, 17, "colours: tell us yours", paper)
    s.text(71, 18, "- ii -", rule)

    s.spans(41, 21, [("Enter", paper), (" or ", rule), ("Esc", paper), (" next field", rule),
                     ("   Ins", paper), (" insert", rule)])
    s.text(14, 22, "\xfa\xc4\xc4\xc4\xcd\xcd\xcd\xb5", rule)
    s.text(22, 22, " KiV APPLICATION GENERATOR ", ink)
    s.text(49, 22, "\xc6\xcd\xcd\xcd\xc4\xc4\xc4\xfa", rule)
    tag(s, 1, 24, rule, faint)
    word(s, "LIT", 56, 0, tones((FULL, attr(WHITE)), (FULL, attr(YELLOW)), (FULL, attr(YELLOW)),
                                (FULL, attr(YELLOW)), (DARK, attr(YELLOW, BROWN))), gap=2, font=HEAVY)
    return finish(s, form)


def ramp(colours):
    """The cells of a smooth run through colours, dithered from each to the next: each but the
    last must be one of the eight a background can take."""
    cells = []
    for a, b in zip(colours, colours[1:]):
        cells += [(FULL, attr(a)), (LIGHT, attr(b, a)), (MEDIUM, attr(b, a)), (DARK, attr(b, a))]
    return cells + [(FULL, attr(colours[-1]))]


def draw_run(s, x, y, cells, mirror=False):
    for i, (ch, a) in enumerate(reversed(cells) if mirror else cells):
        s.set(x + i, y, ch, a)


def vga():
    """Colours in runs of shades: copper bars through the title, a monitor showing a gradient
    where other forms keep their word, thick violet brackets round the columns, and the word low
    in the middle with the generator's name split to both sides of it."""
    s = Screen()
    form = "VGA"
    pale, mid, deep, dark = attr(LMAGENTA), attr(MAGENTA), attr(BLUE), attr(DGREY)
    run = ramp([BLACK, BLUE, MAGENTA, LMAGENTA])  # 13 cells, dark to light
    # Copper bars: thin ones above and below, a thick one through the title.
    for i in range(80):
        k = min(i, 79 - i)
        c = [BLUE, MAGENTA, LMAGENTA, WHITE][min(k // 7, 3)]
        s.set(i, 1, LOWER, attr(c))
        s.set(i, 3, UPPER, attr(c))
    draw_run(s, 0, 2, run)
    draw_run(s, 67, 2, run, mirror=True)
    s.fill(13, 2, 54, 1, 0x20, attr(WHITE, MAGENTA))
    s.centre(2, "VGA Artist Application", attr(WHITE, MAGENTA), 13, 66)
    s.text(16, 2, "\xfe", attr(LMAGENTA, MAGENTA))
    s.text(63, 2, "\xfe", attr(LMAGENTA, MAGENTA))
    s.spans(1, 0, [("256 of 262144", dark)])
    s.centre(4, "320x200 \xfa 640x480 \xfa 800x600 \xfa 1024x768", mid)

    # A thin copper line over the columns, and shaded edges down their sides.
    for i in range(80):
        k = min(i, 79 - i)
        s.set(i, 5, LOWER, attr([BLUE, MAGENTA, LMAGENTA, WHITE][min(k // 9, 3)]))
    for y in range(6, 20):
        c = [BLUE, MAGENTA, LMAGENTA, WHITE, LMAGENTA, MAGENTA, BLUE][min((y - 6) // 2, 6)]
        s.set(0, y, 0xDD, attr(c))
    for y in (6, 8, 9, 10, 11, 12, 13):  # row 7: the BBS name runs to the last column
        c = [BLUE, BLUE, MAGENTA, LMAGENTA, WHITE, LMAGENTA, MAGENTA, BLUE][y - 6]
        s.set(79, y, 0xDE, attr(c))

    colon_labels(s, form, attr(WHITE), pale, pale, mid, mark=0xAF)
    rating_marks(s, form, mid)

    # A monitor with a picture of shades on it.
    s.hline(56, 14, 21, LOWER, attr(GREY))
    for y in (15, 16, 17):
        s.set(56, y, FULL, attr(GREY))
        s.set(76, y, FULL, attr(GREY))
    sky = ramp([BLUE, MAGENTA, LMAGENTA])[:9]
    for y, shift in ((15, 0), (16, 3), (17, 6)):
        for i in range(19):
            ch, a = (sky + list(reversed(sky)))[(i + shift) % 18]
            s.set(57 + i, y, ch, a)
    s.hline(56, 18, 21, UPPER, attr(GREY))
    s.hline(62, 19, 9, UPPER, dark)
    s.set(73, 18, 0xDF, attr(LGREEN))

    hints(s, 1, 20, attr(WHITE), mid)
    s.spans(58, 20, [("Ins", attr(WHITE)), (" insert mode", mid)])
    # The generator's name to both sides of the word.
    draw_run(s, 0, 22, ramp([BLACK, BLUE, MAGENTA])[:8])
    s.text(9, 22, "KiV", attr(WHITE))
    s.text(13, 22, "\xfa\xf9", pale)
    s.text(55, 22, "APPLICATION GENERATOR", attr(WHITE))
    s.hline(1, 23, 26, 0xC4, deep)
    s.hline(54, 23, 25, 0xC4, deep)
    tag(s, 71, 24, pale, dark)
    word(s, "VGA", 28, 19, tones((FULL, attr(WHITE)), (FULL, attr(LMAGENTA)), (FULL, attr(LMAGENTA)),
                                 (FULL, attr(MAGENTA)), (FULL, attr(BLUE))), shade=FULL)
    return finish(s, form)


def code():
    """A green screen of source: an editor's bar on top, the title as a comment, the columns as
    two records in braces, a few lines of assembler where other forms keep their word, the word
    low at the right and the generator's name on a status bar."""
    s = Screen()
    form = "CODE"
    bright, mid, dark, bar = attr(LGREEN), attr(GREEN), attr(DGREY), attr(BLACK, GREEN)
    s.fill(0, 0, 80, 1, 0x20, bar)
    s.text(1, 0, "\xfe APPLY.ASM", bar)
    s.text(26, 0, "ln 6   col 16   ins", bar)
    tag(s, 71, 0, bar, bar)
    s.spans(1, 2, [(";", mid), (" \xcd\xcd\xcd\xcd ", mid)])
    s.text(9, 2, "Coder Application", bright)
    s.spans(27, 2, [(" " + "\xcd" * 38, mid)])
    s.spans(1, 3, [(";", mid), (" 01001011 01101001 01010110", dark), ("  K i V in bits", mid)])
    s.spans(0, 5, [("struct", mid), (" applicant ", bright), ("{", attr(WHITE))])
    s.spans(40, 5, [("struct", mid), (" board ", bright), ("{", attr(WHITE))])
    s.text(0, 19, "};", attr(WHITE))
    s.text(51, 14, "};", attr(WHITE))
    s.vline(0, 6, 13, 0xB3, attr(DGREY))
    s.vline(40, 6, 8, 0xB3, attr(DGREY))

    colon_labels(s, form, bright, bright, bright, mid)
    rating_marks(s, form, mid)

    # A few lines of assembler: the mode every demo of the day began with.
    listing = [("mov", "ax,13h", "; 320x200"), ("int", "10h", ""), ("les", "di,[vga]", "; a000:0"),
               ("rep", "stosb", "")]
    for k, (op, arg, note) in enumerate(listing):
        s.spans(55, 15 + k, [(op.ljust(5), bright), (arg.ljust(10), mid), (note, dark)])

    hints(s, 1, 20, attr(WHITE), mid)
    s.spans(1, 21, [("Ins", attr(WHITE)), (" insert mode", mid)])
    s.fill(0, 22, 42, 1, 0x20, bar)
    s.text(2, 22, "KiV APPLICATION GENERATOR", bar)
    s.text(29, 22, "\xb3 pack #16", bar)
    s.text(1, 24, "; end of listing", dark)
    word(s, "CODE", 44, 19, tones((FULL, attr(WHITE)), (FULL, attr(LGREEN)), (FULL, attr(LGREEN)),
                                  (DARK, attr(LGREEN, GREEN)), (FULL, attr(GREEN))), gap=2, shade=FULL)
    return finish(s, form)


def cour():
    """A modem at work in reds and yellow: the dial string, the title on a red bar between
    lights, a transfer's progress, lines with packets on them round the columns, the modem's
    front where other forms keep their word, the word low at the left."""
    s = Screen()
    form = "COUR"
    hot, warm, cold, dark = attr(YELLOW), attr(LRED), attr(RED), attr(DGREY)
    s.spans(1, 0, [("ATDT 1-555-555-0116", attr(GREY)), (" ... ", dark), ("CONNECT 14400/ARQ", hot)])
    s.hline(0, 1, 80, LOWER, cold)
    s.fill(0, 2, 80, 1, 0x20, attr(WHITE, RED))
    s.centre(2, "Courier Application", attr(WHITE, RED))
    for k, c in enumerate([YELLOW, LRED, LGREEN, LRED, YELLOW]):
        s.set(3 + 2 * k, 2, 0xFE, attr(c, RED))
        s.set(68 + 2 * k, 2, 0xFE, attr([YELLOW, LRED, LGREEN, LRED, YELLOW][4 - k], RED))
    s.hline(0, 3, 80, UPPER, cold)
    s.spans(1, 4, [("Zmodem ", attr(GREY)), ("\xdb" * 12, hot), ("\xb0" * 6, cold),
                   (" 66%", warm), ("  KIVPK16.ZIP  ", attr(GREY)), ("cps 1638", dark)])

    # Lines round the columns, with packets travelling on them.
    def line(x0, y0, x1, y1, ch):
        for x in range(x0, x1 + 1):
            for y in range(y0, y1 + 1):
                s.set(x, y, ch, dark)

    line(1, 5, 38, 5, 0xC4)
    line(0, 6, 0, 18, 0xB3)
    s.set(0, 5, 0xDA, dark)
    line(41, 5, 78, 5, 0xC4)
    s.set(40, 5, 0xDA, dark)
    s.set(79, 5, 0xBF, dark)
    line(40, 6, 40, 13, 0xB3)
    line(79, 8, 79, 13, 0xB3)
    s.set(79, 6, 0xB3, dark)
    for x, y in ((6, 5), (7, 5), (9, 5), (30, 5), (52, 5), (53, 5), (55, 5), (71, 5), (0, 9), (0, 10),
                 (0, 15), (40, 11), (79, 9)):
        s.set(x, y, 0xFE, [hot, warm, warm, cold][(x + y) % 4])
    s.text(3, 5, "TX", warm)
    s.text(43, 5, "RX", warm)

    colon_labels(s, form, attr(WHITE), warm, hot, cold)

    # The modem's front: its lights, lit as in a call.
    face = attr(BLACK, GREY)
    s.hline(53, 14, 26, LOWER, attr(GREY))
    s.fill(53, 15, 26, 3, 0x20, face)
    s.hline(53, 18, 26, UPPER, attr(GREY))
    s.text(55, 15, "HS AA CD OH RD SD TR MR", attr(DGREY, GREY))
    for k, c in enumerate([LRED, RED, LGREEN, LRED, YELLOW, YELLOW, LGREEN, LGREEN]):
        s.set(55 + 3 * k, 16, 0xFE, attr(c, GREY))
    s.text(55, 17, "courier 14400  v.32bis", attr(RED, GREY))
    s.hline(54, 19, 3, UPPER, dark)
    s.hline(75, 19, 3, UPPER, dark)

    s.spans(40, 20, [("Enter", attr(WHITE)), (" or ", cold), ("Esc", attr(WHITE)), (" next field", cold),
                     ("   Ins", attr(WHITE)), (" insert", cold)])
    s.spans(40, 22, [("\xcd" * 3, cold), ("\xfe ", warm)])
    s.text(45, 22, "KiV APPLICATION GENERATOR", hot)
    s.spans(70, 22, [(" \xfe", warm), ("\xcd" * 8, cold)])
    tag(s, 71, 24, warm, dark)
    word(s, "COUR", 1, 19, tones((FULL, attr(WHITE)), (FULL, attr(YELLOW)), (DARK, attr(YELLOW, RED)),
                                 (FULL, attr(LRED)), (FULL, attr(RED))), gap=2, shade=FULL)
    return finish(s, form)


def site():
    """A board's own screens in blue: the nodes on top, the title on a status bar, the columns
    on blue panels in double lines with the fields sunk into them, the word in the free corner
    under the board's panel, and the generator's name on a sysop's status line."""
    s = Screen()
    form = "SITE"
    panel, edge, dark = attr(WHITE, BLUE), attr(LCYAN, BLUE), attr(DGREY)
    for k in range(4):
        s.spans(1 + 11 * k, 0, [(f"node {k + 1} ", attr(GREY)), ("\xfe", attr(LGREEN if k != 2 else YELLOW))])
    s.text(66, 0, "open 24 hours", attr(GREY))
    s.hline(0, 1, 80, LOWER, attr(BLUE))
    s.fill(0, 2, 80, 1, 0x20, panel)
    s.text(2, 2, "\xf0", edge)
    s.centre(2, "Distro Site Application", panel)
    s.text(62, 2, "ONLiNE \xb3 1 of 4", edge)
    s.hline(0, 3, 80, UPPER, attr(BLUE))
    s.spans(1, 4, [("\xc4 ", dark), ("files", attr(LCYAN)), (" \xfa ", dark), ("messages", attr(LCYAN)),
                   (" \xfa ", dark), ("doors", attr(LCYAN)), (" \xfa ", dark), ("the pack first", attr(WHITE)),
                   (" \xc4", dark)])

    # The applicant's panel: a step where it widens under the board's panel.
    for y in range(5, 20):
        s.fill(0, y, 41 if y < 13 else 52, 1, 0x20, panel)
    s.set(0, 5, 0xC9, edge)
    s.hline(1, 5, 39, 0xCD, edge)
    s.set(40, 5, 0xBB, edge)
    s.vline(0, 6, 13, 0xBA, edge)
    s.vline(40, 6, 7, 0xBA, edge)
    s.set(40, 13, 0xC8, edge)
    s.hline(41, 13, 10, 0xCD, edge)
    s.set(51, 13, 0xBB, edge)
    s.vline(51, 14, 5, 0xBA, edge)
    s.set(0, 19, 0xC8, edge)
    s.hline(1, 19, 50, 0xCD, edge)
    s.set(51, 19, 0xBC, edge)
    s.text(3, 5, " the sysop ", attr(YELLOW, BLUE))
    # The board's panel, open to the right where the longest fields reach the last column.
    for y in range(5, 13):
        s.fill(42, y, 38, 1, 0x20, panel)
    s.set(42, 5, 0xC9, edge)
    s.hline(43, 5, 37, 0xCD, edge)
    s.vline(42, 6, 6, 0xBA, edge)
    s.set(42, 12, 0xC8, edge)
    s.hline(43, 12, 37, 0xCD, edge)
    s.text(65, 5, " the board ", attr(YELLOW, BLUE))

    colon_labels(s, form, panel, panel, panel, edge)

    s.spans(1, 20, [("Enter", attr(WHITE)), (" or ", attr(CYAN)), ("Esc", attr(WHITE)),
                    (" next field", attr(CYAN)), ("  \xb3  ", dark), ("Ins", attr(WHITE)),
                    (" insert mode", attr(CYAN))])
    bar = attr(BLACK, CYAN)
    s.fill(0, 22, 80, 1, 0x20, bar)
    s.text(1, 22, "KiV APPLICATION GENERATOR", attr(WHITE, CYAN))
    s.text(27, 22, "\xb3 node 1 \xb3 14400 \xb3 time left 60 \xb3 F1 help off \xb3", bar)
    s.hline(0, 21, 80, LOWER, attr(CYAN))
    s.hline(0, 23, 80, UPPER, attr(CYAN))
    tag(s, 1, 24, attr(LCYAN), dark)
    word(s, "SITE", 53, 14, tones((FULL, attr(WHITE)), (FULL, attr(LCYAN)), (FULL, attr(CYAN)),
                                  (FULL, attr(LBLUE)), (DARK, attr(LBLUE, BLUE))), shade=FULL,
         font=dict(LETTERS, I=HEAVY["I"]))
    return finish(s, form)


FORMS = {
    "ANSI": ansi,
    "LIT": lit,
    "VGA": vga,
    "CODE": code,
    "COUR": cour,
    "SITE": site,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("forms", nargs="*", help="forms to write (default: all)")
    ap.add_argument("--out", default=os.path.join(top, "data", "art", "joinapp"))
    ap.add_argument("--png", help="folder for PNG previews of the written .BIN files")
    ap.add_argument("--fonts", default=os.path.join(top, "build", "generated", "fonts.cpp"))
    args = ap.parse_args()
    names = [n.upper() for n in args.forms] or list(FORMS)
    for n in names:
        if n not in FORMS:
            sys.exit(f"formart: no form {n}; the forms are {', '.join(FORMS)}")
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
        screen = bytes(b for row in FORMS[n]().cells for ch, a in row for b in (ch, a))
        with open(path, "wb") as f:
            f.write(screen + old[4000:])
        if args.png:
            netart.write_png(os.path.join(args.png, n + ".png"), screen, 25, fonts, True)


if __name__ == "__main__":
    main()
