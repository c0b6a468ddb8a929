#include "joinapp/TEXT.h"

#include "joinapp/APP.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/process.h"

namespace joinapp {

DATA& DS() { return pc::machine().process().data.get<DATA>(); }

void GETPAL(std::uint8_t NUM, std::uint8_t& RED, std::uint8_t& GREEN, std::uint8_t& BLUE) {
    pc::outp(0x3C7, NUM);
    RED = pc::inp(0x3C9);
    GREEN = pc::inp(0x3C9);
    BLUE = pc::inp(0x3C9);
}

void SETPAL(std::uint8_t NUM, std::uint8_t RED, std::uint8_t GREEN, std::uint8_t BLUE) {
    pc::outp(0x3C8, NUM);
    pc::outp(0x3C9, RED);
    pc::outp(0x3C9, GREEN);
    pc::outp(0x3C9, BLUE);
}

// Waits for the retrace to be under way, not for one to begin: inside a retrace it returns at once.
void WAITVERT() {
    while ((pc::inp(0x3DA) & 0x08) == 0) {
    }
}

void SETCURSPOS(std::uint8_t COL, std::uint8_t ROW) {
    DS().CURSPOS = static_cast<std::uint16_t>((ROW * 80 + COL) * 2);
}

void SETTXTCOLOR(std::uint8_t attribute) { DS().COLOR = attribute; }

// One word store: the character, then the colour in the byte after it, wherever CURSPOS points.
void PCHAR(std::uint8_t character) {
    pc::disable_interrupts();
    pc::pokew(DS().MONADD, DS().CURSPOS, static_cast<std::uint16_t>(character | DS().COLOR << 8));
    pc::enable_interrupts();
    DS().CURSPOS = static_cast<std::uint16_t>(DS().CURSPOS + 2);
}

void PUT(std::uint8_t CHAR) {
    pc::disable_interrupts();
    pc::pokeb(DS().MONADD, DS().CURSPOS, CHAR);
    pc::enable_interrupts();
    DS().CURSPOS = static_cast<std::uint16_t>(DS().CURSPOS + 1);
}

void MOV2COL() { DS().CURSPOS = static_cast<std::uint16_t>((DS().CURSPOS & 0xFFFE) + 1); }

void MOV2CHAR() { DS().CURSPOS = static_cast<std::uint16_t>(DS().CURSPOS & 0xFFFE); }

void CLRTXTSCR(std::uint8_t CHR, std::uint8_t COL) {
    for (std::uint16_t offset = 0; offset < 4000; offset = static_cast<std::uint16_t>(offset + 2)) {
        pc::pokew(DS().MONADD, offset, static_cast<std::uint16_t>(CHR | COL << 8));
    }
}

// Runs of WID cells follow one another without stepping to the next screen row, as the
// original routine did; CURSPOS stays where it was.
void BLOCK(std::uint8_t WID, std::uint8_t HEIGHT, std::uint8_t CHAR) {
    std::uint16_t offset = DS().CURSPOS;
    for (int row = 0; row < HEIGHT; ++row) {
        for (int column = 0; column < WID; ++column) {
            pc::pokew(DS().MONADD, offset, static_cast<std::uint16_t>(CHAR | DS().COLOR << 8));
            offset = static_cast<std::uint16_t>(offset + 2);
        }
    }
}

void SETCURS(std::uint8_t COL, std::uint8_t ROW) { pc::bios::set_cursor_position(0, COL, ROW); }

// The start line is masked to five bits, so the BIOS's cursor-off bit never gets through.
void DEFCURS(std::uint8_t START, std::uint8_t STOP) { pc::bios::set_cursor_shape(START & 0x1F, STOP); }

void BIOSMODE(std::uint8_t MODE) { pc::bios::set_video_mode(MODE); }

void SCANKEY(std::uint8_t& KEY, std::uint8_t& SCAN) {
    const pc::Keystroke key = pc::bios::read_key();
    KEY = key.character;
    SCAN = key.scan;
}

}  // namespace joinapp
