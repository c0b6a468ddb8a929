#include "packintro/PULLBARZ.h"

#include "pc/pascal.h"

namespace packintro::PULLBARZ {

namespace {

struct Call {
    std::uint8_t XPOS, YPOS, NORMFG, NORMBG, HIFG, HIBG, SHOWNAME;
    BARSREC& BARS;
    std::uint8_t CURRENT = 1;
    std::uint8_t PREVIOUS = 1;
    std::uint8_t KEY = 0;
    std::uint8_t SELKEY = 0;
};

void DRAWMENU(Call& c) {
    if (c.SHOWNAME != 0) {
        pc::pascal::GotoXY(c.XPOS, c.YPOS);
        pc::pascal::TextColor(15);
        pc::pascal::WriteLn(c.BARS.MENUNAME);
    }
    pc::pascal::TextColor(c.NORMFG);
    pc::pascal::TextBackground(c.NORMBG);
    for (int i = 1; i <= c.BARS.NUMCHOICES; ++i) {
        pc::pascal::GotoXY(c.XPOS, c.YPOS + i);
        c.BARS.MENUX[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pc::pascal::WhereX());
        c.BARS.MENUY[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pc::pascal::WhereY());
        pc::pascal::WriteLn(c.BARS.CHOICE[static_cast<std::size_t>(i)]);
    }
}

void DRAWBAR(Call& c) {
    pc::pascal::GotoXY(c.BARS.MENUX[c.PREVIOUS], c.BARS.MENUY[c.PREVIOUS]);
    pc::pascal::TextColor(c.NORMFG);
    pc::pascal::TextBackground(c.NORMBG);
    pc::pascal::Write(c.BARS.CHOICE[c.PREVIOUS]);
    pc::pascal::GotoXY(c.BARS.MENUX[c.CURRENT], c.BARS.MENUY[c.CURRENT]);
    pc::pascal::TextColor(c.HIFG);
    pc::pascal::TextBackground(c.HIBG);
    pc::pascal::Write(c.BARS.CHOICE[c.CURRENT]);
    pc::pascal::TextBackground(0);
}

void BARDOWN(Call& c) {
    c.PREVIOUS = c.CURRENT;
    c.CURRENT = static_cast<std::uint8_t>(c.CURRENT + 1);
    if (c.CURRENT > c.BARS.NUMCHOICES) c.CURRENT = 1;
}

void BARUP(Call& c) {
    c.PREVIOUS = c.CURRENT;
    c.CURRENT = static_cast<std::uint8_t>(c.CURRENT - 1);
    if (c.CURRENT < 1) c.CURRENT = c.BARS.NUMCHOICES;
}

std::uint8_t upcase(std::uint8_t ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch;
}

void READCMD(Call& c) {
    c.KEY = upcase(static_cast<std::uint8_t>(pc::pascal::ReadKey()));
    const std::string& keys = c.BARS.KEYCMDS;
    for (std::size_t i = 1; i <= keys.size(); ++i) {
        if (static_cast<std::uint8_t>(keys[i - 1]) == c.KEY) {
            c.PREVIOUS = c.CURRENT;
            c.CURRENT = static_cast<std::uint8_t>(i);
            c.SELKEY = c.KEY;
        }
    }
    bool extended = false;
    if (c.KEY == 0) {
        c.KEY = static_cast<std::uint8_t>(pc::pascal::ReadKey());
        extended = true;
    }
    if ((extended && c.KEY == 72) || c.KEY == 128) {
        BARUP(c);
    } else if ((extended && c.KEY == 80) || c.KEY == 129) {
        BARDOWN(c);
    } else if (c.KEY == 13 || c.KEY == 133) {
        // Enter takes the item under the bar; a menu without its hot key there has none to give.
        c.SELKEY = c.CURRENT <= keys.size() ? static_cast<std::uint8_t>(keys[c.CURRENT - 1u]) : 13;
    }
}

bool chosen(const Call& c) {
    return c.SELKEY == 13 ||
           (c.SELKEY != 0 && c.BARS.KEYCMDS.find(static_cast<char>(c.SELKEY)) != std::string::npos);
}

}  // namespace

std::uint8_t PULLBAR(std::uint8_t XPOS, std::uint8_t YPOS, std::uint8_t NORMFG, std::uint8_t NORMBG,
                     std::uint8_t HIFG, std::uint8_t HIBG, std::uint8_t SHOWNAME, BARSREC& BARS) {
    Call c{XPOS, YPOS, NORMFG, NORMBG, HIFG, HIBG, SHOWNAME, BARS};
    c.SELKEY = 0;
    c.CURRENT = c.PREVIOUS = BARS.DEFCHOICE;
    DRAWMENU(c);
    pc::pascal::GotoXY(BARS.MENUX[BARS.DEFCHOICE], BARS.MENUY[BARS.DEFCHOICE]);
    DRAWBAR(c);
    do {
        READCMD(c);
        DRAWBAR(c);
    } while (!chosen(c));
    return c.CURRENT;
}

}  // namespace packintro::PULLBARZ
