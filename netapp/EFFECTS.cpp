// The text screen effects between netapp's screens: fades of the whole colour table through the
// video BIOS, the sliding and glowing credit, the cursor shapes and the two waiting prompts.
#include <cstdint>
#include <string>

#include "netapp/NETAPP.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/pascal.h"

namespace netapp {

using namespace pc::pascal;

namespace {

const std::string CreditLeft = "Fine Coding By:";
const std::string CreditRight = "Quorl <ZEFT.KiV>";
const std::string Credit = "Fine Coding By: Quorl <ZEFT.KiV>      ";
const std::string TouchPrompt = "\xFA\xF9\xFE ToUCH Me \xFE\xF9\xFA";
const std::string Spinner[4] = {"/\x08", "\xC4\x08", "\\\x08", "\xB3\x08"};

constexpr std::uint16_t TouchRowOffset = 23 * 80 * 2;  // row 24 of the text screen

// One cell of row 24 under the running light: lit, a wait, then grey again. True when a key
// ended the sweep; the cell then stays lit.
bool LightCell(int x) {
    const auto at = static_cast<std::uint16_t>(TouchRowOffset + (x - 1) * 2 + 1);
    if (pc::peekb(pc::text_segment, at) != 8) return false;
    pc::pokeb(pc::text_segment, at, 15);
    if (KeyPressed()) {
        ReadKey();
        return true;
    }
    Delay(60);
    pc::pokeb(pc::text_segment, at, 8);
    return false;
}

}  // namespace

void StartEffects() {
    ReadPalette(DS().StartPalette);
    DS().WorkPalette = DS().StartPalette;
    DS().StartSum = 0;
    for (const std::uint8_t level : DS().StartPalette)
        DS().StartSum = static_cast<std::uint16_t>(DS().StartSum + level);
}

void ReadPalette(PaletteTable& table) { pc::bios::get_dac_block(0, table); }

void WritePalette(const PaletteTable& table) { pc::bios::set_dac_block(0, table); }

// One level a step for every byte, until the table is black: as many steps as the highest
// level, and one even on a black table.
void FadeDown(std::uint16_t delay) {
    std::uint16_t Sum = 0;
    do {
        Sum = 0;
        for (std::uint8_t& level : DS().WorkPalette) {
            if (level > 0) --level;
            Sum = static_cast<std::uint16_t>(Sum + level);
        }
        WritePalette(DS().WorkPalette);
        Delay(delay);
    } while (Sum != 0);
}

// A waiting key cuts it short and stays waiting; the start colours are shown in any case, and
// WorkPalette keeps the levels it reached, where the next FadeDown starts.
void FadeUp(std::uint16_t delay) {
    std::uint16_t Sum = 0;
    do {
        Sum = 0;
        for (std::size_t i = 0; i < DS().WorkPalette.size(); ++i) {
            if (DS().WorkPalette[i] < DS().StartPalette[i]) ++DS().WorkPalette[i];
            Sum = static_cast<std::uint16_t>(Sum + DS().WorkPalette[i]);
        }
        WritePalette(DS().WorkPalette);
        Delay(delay);
    } while (Sum != DS().StartSum && !KeyPressed());
    WritePalette(DS().StartPalette);
}

void CursorHide() { pc::bios::set_cursor_shape(1, 0); }

void CursorUnderline() { pc::bios::set_cursor_shape(12, 13); }

void CursorBlock() { pc::bios::set_cursor_shape(1, 13); }

void SlideCredit() {
    TextColor(8);
    DS().LeftColumn = 1;
    DS().RightColumn = 61;
    DS().Frame = 1;
    do {
        ++DS().LeftColumn;
        --DS().RightColumn;
        ++DS().Frame;
        ClrScr();
        GotoXY(DS().LeftColumn, 1);
        Write(CreditLeft);
        GotoXY(DS().RightColumn, 1);
        Write(CreditRight);
        Delay(50);
    } while (DS().Frame != 23);
}

void GlowText(const std::string& text, std::uint16_t delay) {
    const int X = WhereX();
    const int Y = WhereY();
    TextColor(8);
    Write(text);
    Delay(delay);
    for (const std::uint8_t colour : {std::uint8_t{7}, std::uint8_t{15}, std::uint8_t{7}, std::uint8_t{8}}) {
        GotoXY(X, Y);
        TextColor(colour);
        Write(text);
        Delay(delay);
    }
    GotoXY(X, Y);
    TextColor(0);
    Write(text);
}

void CreditIntro() {
    CursorHide();
    SlideCredit();
    GotoXY(23, 1);
    GlowText(Credit, 150);
    GotoXY(5, 1);
}

void PressEnterWait() {
    const std::uint8_t Attr = TextAttr();
    TextColor(7);
    Write("Press ");
    TextColor(9);
    Write("[ ");
    TextColor(15);
    Write("ENTER ");
    TextColor(9);
    Write("] ");
    TextColor(9);
    do {
        for (const std::string& frame : Spinner) {
            Write(frame);
            Delay(50);
        }
    } while (!KeyPressed());
    ReadKey();
    SetTextAttr(Attr);
}

void TouchMeWait() {
    GotoXY(30, 24);
    TextColor(8);
    Write(TouchPrompt);
    GotoXY(60, 25);
    TextColor(0);
    Write(" ");
    // The cursor waits on the black blank, where it cannot be seen.
    GotoXY(60, 25);
    TextColor(8);
    for (;;) {
        if (KeyPressed()) return;
        for (int x = 1; x <= 80; ++x) {
            if (LightCell(x)) return;
        }
        for (int x = 80; x >= 1; --x) {
            if (LightCell(x)) return;
        }
    }
}

}  // namespace netapp
