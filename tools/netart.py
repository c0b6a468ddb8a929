#!/usr/bin/env python3
"""The seven netapp screens, drawn as code and saved as BinaryText with SAUCE.

Run by hand from the top of the tree after changing a screen here:

    python3 tools/netart.py                      # writes data/art/netapp/*.BIN
    python3 tools/netart.py --png /tmp/netart    # also renders each screen to a PNG
    python3 tools/netart.py FORM                 # redraws only the form

The previews use the PC fonts of a build (build/generated/fonts.cpp) and show the title twice:
as the file, and as netapp shows it, the top half of an 80 x 50 screen in the 8 x 8 font.

The screens keep one palette: magenta and light magenta shaded up to white through the three
shade characters, the light falling from the top left and the shadows to the lower right in dark
grey; grey for what a person reads, dark grey for the fields' placeholders. Every logo is drawn
here cell by cell for its own screen.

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

    def bar_box(self, x, y, w, text, colour, text_attr=None):
        """A heading on a bar of colour, three rows high: half blocks above and below the text
        row, so the bar looks half a row thick at each edge, and a dark shadow to the right."""
        self.hline(x, y, w, LOWER, attr(colour))
        self.hline(x, y + 1, w, 0x20, attr(WHITE, colour))
        self.hline(x, y + 2, w, UPPER, attr(colour))
        self.set(x + w, y + 1, FULL, attr(DGREY))
        self.set(x + w, y + 2, UPPER, attr(DGREY))
        self.set(x + w, y, LOWER, attr(DGREY))
        self.centre(y + 1, text, text_attr if text_attr is not None else attr(WHITE, colour), x, x + w - 1)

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

    def to_bin(self, title, author, group, font="IBM VGA"):
        pic = bytes(b for row in self.cells for ch, a in row for b in (ch, a))
        sauce = bytearray(b"\x1aSAUCE00")
        for value, size in ((title, 35), (author, 20), (group, 20)):
            sauce += value.encode("ascii")[:size].ljust(size, b" ")
        sauce += DATE.encode("ascii")
        sauce += struct.pack("<IBBHHHHBB", len(pic), 5, 40, 0, 0, 0, 0, 0, 0x04)  # 9 px, blink
        sauce += font.encode("ascii").ljust(22, b"\0")
        return pic + bytes(sauce)


# ---------------------------------------------------------------------------------------------
# Drawing. A drawing is rows of cells: "#" takes its row's tone, a digit is a tone of its own,
# the half blocks take the colour of their row's tone, and a blank leaves the cell alone. The
# light comes from the top left: rows darken downwards, and whole cells cast a dark grey shadow
# one cell down and to the right.

def ramp(dark, light):
    """The nine tones a drawing shades through, dark to light, in one colour family: each a
    (character, attribute), and the colour of a half block on a row of that tone."""
    tones = {
        "1": (LIGHT, attr(dark)),
        "2": (MEDIUM, attr(dark)),
        "3": (DARK, attr(dark)),
        "4": (FULL, attr(dark)),
        "5": (LIGHT, attr(light, dark)),
        "6": (MEDIUM, attr(light, dark)),
        "7": (DARK, attr(light, dark)),
        "8": (FULL, attr(light)),
        "9": (FULL, attr(WHITE)),
    }
    half = {t: dark if t <= "5" else light for t in "12345678"}
    half["9"] = WHITE
    return tones, half


TONES, HALF = ramp(MAGENTA, LMAGENTA)
SHADOW = (LIGHT, attr(DGREY))


def draw(s, x, y, rows, tones, shadow=True):
    solid = set()
    for r, line in enumerate(rows):
        for c, ch in enumerate(line):
            if ch == "#" or ch in TONES:
                solid.add((c, r))
    if shadow:
        for c, r in sorted(solid):
            line = rows[r + 1] if r + 1 < len(rows) else ""
            below = line[c + 1] if c + 1 < len(line) else " "
            if below == " ":
                s.set(x + c + 1, y + r + 1, *SHADOW)
    for r, line in enumerate(rows):
        tone = tones[min(r, len(tones) - 1)]
        for c, ch in enumerate(line):
            if ch == " ":
                continue
            if ch == "#":
                s.set(x + c, y + r, *TONES[tone])
            elif ch in TONES:
                s.set(x + c, y + r, *TONES[ch])
            else:
                s.set(x + c, y + r, ch, attr(HALF[tone]))


def width(rows):
    return max(len(r) for r in rows)


# A rule from dark grey dots at its ends to a bright middle, and the squares that close it.
RULE = [
    (0xFA, attr(DGREY)),
    (0xC4, attr(DGREY)),
    (0xC4, attr(DGREY)),
    (0xC4, attr(MAGENTA)),
    (0xC4, attr(MAGENTA)),
    (0xC4, attr(LMAGENTA)),
]


def rule(s, y, w, ramp=RULE):
    """A rule of w cells centred on the screen's 80 columns (w even, so it sits exactly)."""
    s.ramp_line(1 + (W - w) // 2, y, w, ramp)


def tag(s, x, y):
    """The network's small signature: "VurNet" in the house colours."""
    s.spans(x, y, [("V", attr(WHITE)), ("u", attr(LMAGENTA)), ("r", attr(MAGENTA)),
                   ("N", attr(WHITE)), ("e", attr(LMAGENTA)), ("t", attr(MAGENTA))])


def side_bars(s, y0, y1, x_left=1, x_right=80):
    """Half-block bars down both sides, lit at the top and darkening downwards."""
    n = y1 - y0 + 1
    shades = [(0xDD, WHITE), (0xDD, LMAGENTA), (0xDD, LMAGENTA), (0xDD, MAGENTA), (0xDD, MAGENTA),
              (0xDD, DGREY)]
    for i in range(n):
        _, c = shades[min(i * len(shades) // n, len(shades) - 1)]
        s.set(x_left, y0 + i, 0xDD, attr(c))
        s.set(x_right, y0 + i, 0xDE, attr(c))


def bar(s, x, y, w, text):
    """A heading on a magenta bar three rows high, closed by squares, its shadow to the right."""
    s.bar_box(x, y, w, text, MAGENTA)
    s.set(x + 2, y + 1, 0xFE, attr(LMAGENTA, MAGENTA))
    s.set(x + w - 3, y + 1, 0xFE, attr(LMAGENTA, MAGENTA))


# ---------------------------------------------------------------------------------------------
# The screens.


def opening():
    """White text on black: Esc leaves any demo, and a welcome. The top rows stay free: the Enter
    prompt and the music kit's device list are written from the cursor, which the DOS prompt left
    on row 2."""
    s = Screen()
    grey, white, dark = attr(GREY), attr(WHITE), attr(DGREY)
    fade = [(0xFA, dark), (0xC4, dark), (0xC4, dark), (0xC4, grey), (0xC4, grey), (0xC4, white)]
    rule(s, 14, 80, fade)
    s.box(14, 16, 54, 5, grey, "single")
    s.set(14, 18, 0xC3, grey)
    s.set(67, 18, 0xB4, grey)
    s.hline(15, 18, 52, 0xC4, dark)
    s.centre(17, " N O T E ", white, 14, 67)
    s.centre(18, " the ESC key will exit any demo ", white, 14, 67)
    s.centre(19, "\u00b7 at any time \u00b7", grey, 14, 67)
    s.centre(22, "Welcome to the VuR Network Application Generator", white)
    rule(s, 24, 80, fade)
    return s


# The title's logo, for the 8 x 8 font of the 80 x 50 mode, where a whole block is square.
TITLE_LOGO = [
    "######      ######                      ##############\u2584  ",
    "######      ######                      ################ ",
    " ######    ######                       #####      ######",
    " ######    ######    #####   #####      #####      ######",
    "  ######  ######     #####   #####      #####\u2584\u2584\u2584\u2584\u2584\u2584######",
    "  ######  ######     #####   #####      ###############\u2580 ",
    "   ############      #####   #####      #####  \u2580######\u2584 ",
    "   ############      #####   #####      #####    ######  ",
    "    ##########       #####\u2584\u2584\u2584#####      #####     ###### ",
    "     ########         ############      #####      ######",
    "      \u2580####\u2580           \u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580      \u2580\u2580\u2580\u2580\u2580      \u2580\u2580\u2580\u2580\u2580\u2580",
]
TITLE_TONES = ["9", "9", "8", "8", "7", "7", "6", "5", "4", "3", "3"]


def title():
    """Shown in 80 x 50 mode: these 25 rows fill the top half, each cell 8 x 8 dots. Row 1 from
    column 1 takes the Enter prompt."""
    s = Screen()
    draw(s, 1 + (W - width(TITLE_LOGO)) // 2, 3, TITLE_LOGO, TITLE_TONES)
    rule(s, 16, 64)
    s.centre(17, "T H E   V u R   N E T W O R K", attr(WHITE))
    s.centre(19, "echomail for the scene \u00b7 est. 1994", attr(MAGENTA))
    rule(s, 20, 64)
    s.spans(18, 23, [("Application Generator coded by ", attr(GREY)), ("Quorl", attr(WHITE)),
                     (" <ZEFT.KiV>", attr(LMAGENTA))])
    return s


# The form's small logo, three rows high.
FORM_LOGO = [
    "##   ## ##  ## #####\u2584",
    " ## ##  ##  ## ##\u2584\u2584#\u2580",
    "  \u2580#\u2580   \u2580##\u2580  ##  \u2580#",
]


def form():
    s = Screen()
    draw(s, 3, 1, FORM_LOGO, ["9", "8", "4"])
    bar(s, 28, 1, 50, "Thank You For Choosing VurNet!")
    labels = ["Handle", "Full Name", "Voice Phone", "City / State", "Board Phone", "Board Name",
              "BBS Software", "Front End Mailer", "When did you open", "Number Of Users",
              "Other Networks", None, "Group Affiliations", None]
    for k, label in enumerate(labels):
        y = 4 + k
        if label:
            s.text(27 - len(label), y, label, attr(LMAGENTA))
            s.set(27, y, ":", attr(MAGENTA))
        else:
            s.set(27, y, "\u00b7", attr(DGREY))
        s.field(30, y, 46)
    side_bars(s, 4, 17)
    # Row 18, where the Enter prompt appears, stays free.
    s.box(4, 20, 74, 3, attr(MAGENTA), "single")
    s.spans(6, 21, [("Rename your app to fit your name: ", attr(GREY)),
                    ("first two letters of handle", attr(WHITE)), ("-VUR.APP", attr(LMAGENTA))])
    rule(s, 24, 80)
    tag(s, 74, 25)
    return s


# The statement page's mark: "3 lines" as a stack of three bars.
STATEMENT_LOGO = [
    "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584  \u2584\u2584\u2584\u2584\u2584\u2584\u2584",
    "\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580  \u2580\u2580\u2580\u2580\u2580\u2580\u2580",
    "\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580  \u2580\u2580\u2580",
]


def statement():
    s = Screen()
    draw(s, 4, 1, STATEMENT_LOGO, ["9", "8", "4"])
    bar(s, 28, 1, 50, "Closing Statements: 3 Lines Or Less")
    s.centre(6, "Tell us about your board, your users, and why your node belongs in VurNet.",
             attr(GREY))
    s.centre(8, "Enter ends a line.", attr(DGREY))
    s.box(4, 10, 74, 9, attr(MAGENTA), "single")
    s.centre(10, " \u25a0 STATEMENTS \u25a0 ", attr(LMAGENTA), 4, 77)
    for k, y in enumerate((12, 14, 16)):
        s.text(6, y, str(k + 1), attr(WHITE))
        s.set(7, y, 0xF9, attr(MAGENTA))
        s.field(10, y, 64)
    rule(s, 20, 80)
    tag(s, 74, 21)
    # Rows 24 and 25 stay blank: the touch prompt and its running light are drawn there.
    return s


# Where the code writes the configured phone numbers: (column, row, cells). The art holds a
# placeholder there, left-aligned and padded with blanks in the same attribute.
HQ_PHONE = (30, 13, 20)
AUTHOR_PHONE = (38, 14, 20)
PHONE_ATTR = attr(WHITE)


def phone_slot(s, slot, placeholder, after):
    x, y, n = slot
    assert after == x, f"the phone number's slot moved: it now starts at column {after}"
    s.text(x, y, placeholder.ljust(n), PHONE_ATTR)


# The upload page's logo: the network's initials, seven rows.
UPLOAD_LOGO = [
    "####    ####           ########\u2584 ",
    "####    ####           #########\u2584",
    " ####  ####  ###  ###  ###   ####",
    " ####  ####  ###  ###  ########\u2580 ",
    "  ########   ###  ###  ###  ###\u2584 ",
    "   ######    ###\u2584\u2584###  ###   ### ",
    "    \u2580##\u2580      \u2580######  \u2580\u2580\u2580   \u2580\u2580\u2580",
]


def upload():
    s = Screen()
    draw(s, 4, 1, UPLOAD_LOGO, ["9", "8", "7", "6", "5", "4", "3"])
    bar(s, 44, 1, 34, "U P L O A D")
    s.centre(5, "your application to", attr(GREY), 44, 77)
    s.centre(6, "Quillmarsh", attr(WHITE), 44, 77)
    s.centre(7, "\u2500 VurNet headquarters \u2500", attr(MAGENTA), 44, 77)
    s.box(10, 11, 62, 5, attr(MAGENTA), "single")
    s.spans(13, 12, [("Your app is saved as you leave. Upload it to ", attr(GREY)),
                     ("Quillmarsh", attr(WHITE))])
    x = s.spans(13, 13, [("Phone", attr(LMAGENTA)), (" \u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7 ", attr(DGREY))])
    phone_slot(s, HQ_PHONE, "1-555-555-0142", x)
    s.spans(13, 14, [("Login", attr(LMAGENTA)), (" \u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7 ", attr(DGREY)), ("NEW", attr(WHITE)),
                     (", then upload to ", attr(GREY)), ("VurNet Apps", attr(WHITE))])
    s.centre(18, "Don't sit on it! Nodes are handed out in the order the apps come in,", attr(GREY))
    s.centre(19, "and a sysop who waits may find his area code already taken.", attr(GREY))
    s.spans(47, 21, [("\u2500\u2500 ", attr(DGREY)), ("Quorl", attr(WHITE)),
                     (" <ZEFT.KiV>", attr(LMAGENTA))])
    s.text(50, 22, "VurNet Node Coordinator", attr(MAGENTA))
    # Row 25 from column 60 takes the Enter prompt: the touch prompt left the cursor there.
    return s


def credit():
    s = Screen()
    bar(s, 5, 1, 72, "C R E D I T S")
    s.centre(5, "VuR Network Application Generator v1.0", attr(WHITE))
    s.centre(6, "Fine Coding By: Quorl <ZEFT.KiV>", attr(LMAGENTA))
    s.text(41, 6, "Quorl <ZEFT.KiV>", attr(WHITE))
    s.centre(7, "VurNet Node Coordinator", attr(MAGENTA))
    rule(s, 9, 60)
    s.centre(10, "Need an application generator for your own group?", attr(GREY))
    s.centre(11, "I'll code one for you. Call my BBS and leave me a note:", attr(GREY))
    s.box(21, 13, 40, 3, attr(MAGENTA), "single")
    x = s.spans(24, 14, [("Dunvasket", attr(LMAGENTA)), (" \u00b7\u00b7\u00b7 ", attr(DGREY))])
    phone_slot(s, AUTHOR_PHONE, "1-555-555-0187", x)
    rule(s, 17, 60)
    s.centre(18, "G R E E T I N G S", attr(WHITE))
    s.centre(19, "every VurNet node and hub \u00b7 the KiV crew \u00b7 ZEFT", attr(LMAGENTA))
    s.centre(20, "all the sysops who keep the lines open at night", attr(MAGENTA))
    s.centre(21, "and you, for applying", attr(GREY))
    side_bars(s, 5, 21)
    # Rows 24 and 25 stay blank: the touch prompt and its running light are drawn there.
    return s


# The closing logo: the network's whole name, eight rows.
FINAL_LOGO = [
    "####    ####                  ####    ###               ##    ",
    "####    ####                  #####   ###               ##    ",
    " ####  ####  ###  ###  ##\u2584### ######  ###  \u2584######\u2584  ######",
    " ####  ####  ###  ###  ####\u2580  ### ### ###  ###  ###    ##    ",
    "  ########   ###  ###  ###    ###  ######  ########    ##    ",
    "   ######    ###  ###  ###    ###   #####  ###         ##  \u2584 ",
    "    ####     ###\u2584\u2584###  ###    ###    ####  \u2580##\u2584\u2584\u2584#\u2580    \u2580###\u2580",
    "     \u2580\u2580       \u2580\u2580\u2580\u2580\u2580   \u2580\u2580\u2580    \u2580\u2580\u2580     \u2580\u2580\u2580    \u2580\u2580\u2580\u2580              ",
]


def final():
    s = Screen()
    # Rows 1 and 2 stay free for what DOS writes after the program, from the top left.
    draw(s, 1 + (W - width(FINAL_LOGO)) // 2, 3, FINAL_LOGO, ["9", "9", "8", "7", "6", "5", "4", "4"])
    rule(s, 13, 70)
    s.centre(15, "T H E   V u R   N E T W O R K", attr(WHITE))
    s.centre(17, "- where the scene's boards talk to each other -", attr(LMAGENTA))
    rule(s, 19, 70)
    s.spans(55, 22, [("ansi ", attr(DGREY)), ("\u00b7 ", attr(MAGENTA)), ("Ashgrove", attr(LMAGENTA)),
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
SCREENS_DRAW = {n: d for n, (d, _) in SCREENS.items()}
# The title is shown in the 50-line mode's 8 x 8 font, and says so to an editor.
FONTS = {"TITLE": "IBM VGA50"}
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
        _, sauce_title = SCREENS[n]
        data = SCREENS_DRAW[n]().to_bin(sauce_title, AUTHOR, GROUP, FONTS.get(n, "IBM VGA"))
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
