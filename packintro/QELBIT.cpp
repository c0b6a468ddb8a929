#include "packintro/QELBIT.h"

#include <algorithm>

#include "packintro/TORKIV.h"
#include "pc/bios.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/pascal.h"

namespace packintro::QELBIT {

// The unit's part of the program's data segment.
DATA& DS() { return packintro::DS().QELBIT; }

namespace {

constexpr std::uint16_t DAC_READ = 0x3C7;
constexpr std::uint16_t DAC_WRITE = 0x3C8;
constexpr std::uint16_t DAC_DATA = 0x3C9;
constexpr std::uint16_t ATTRIBUTE = 0x3C0;
constexpr std::uint16_t STATUS = 0x3DA;

std::uint16_t add16(std::uint16_t offset, unsigned by) { return static_cast<std::uint16_t>(offset + by); }

}  // namespace

void SETBORDER(std::uint8_t colour) {
    if (!DS().BORDER) return;
    pc::inp(STATUS);            // resets the attribute controller's flip-flop to its index
    pc::outp(ATTRIBUTE, 0x31);  // overscan register, with the display kept on
    pc::outp(ATTRIBUTE, colour);
}

void MOV(pc::far_ptr source, pc::far_ptr destination, std::uint16_t count) {
    // Where neither side wraps its segment and the copy never reads what it has just written
    // (the target lies before the source or clear of it), the upward word copy moves exactly
    // what a memmove does.
    const std::uint32_t from = pc::linear(source.segment, source.offset);
    const std::uint32_t to = pc::linear(destination.segment, destination.offset);
    if (count <= 0x10000u - source.offset && count <= 0x10000u - destination.offset &&
        from + count <= pc::address_space_size && to + count <= pc::address_space_size) {
        pc::Memory& memory = pc::machine().memory;
        if (to <= from || to >= from + count) {
            memory.move_block(source, destination, count);
            return;
        }
        // The target starts inside the source, two bytes or more on: every word the copy reads
        // is whole before it is read, so the copy repeats the first `apart` bytes over and over.
        // That is a move of those bytes, then a move of each run just written to the next.
        const std::uint32_t apart = to - from;
        if (apart >= 2) {
            memory.move_block(source, destination, apart);
            for (std::uint32_t done = apart; done < count; done += apart) {
                const std::uint32_t run = std::min<std::uint32_t>(apart, count - done);
                memory.move_block(
                    {destination.segment, static_cast<std::uint16_t>(destination.offset + done - apart)},
                    {destination.segment, static_cast<std::uint16_t>(destination.offset + done)}, run);
            }
            return;
        }
    }
    const unsigned words = count / 2u;
    for (unsigned w = 0; w < words; ++w) {
        pc::pokew(destination.segment, add16(destination.offset, 2 * w),
                  pc::peekw(source.segment, add16(source.offset, 2 * w)));
    }
    if (count % 2 != 0) {
        pc::pokeb(destination.segment, add16(destination.offset, 2 * words),
                  pc::peekb(source.segment, add16(source.offset, 2 * words)));
    }
}

void VGACLRSCR(std::uint8_t colour, std::uint16_t segment) {
    pc::machine().memory.fill_block(segment, 0, SCREEN_BYTES, colour);
}

void WAITRETRACE() {
    while ((pc::inp(STATUS) & 0x08) != 0) {
    }
    while ((pc::inp(STATUS) & 0x08) == 0) {
    }
}

void VIDEOMODE(std::uint8_t mode) {
    pc::bios::set_video_mode(mode);
    VGACLRSCR(0, VGA_SEGMENT);
}

void PUTPIXEL(std::uint16_t x, std::uint16_t y, std::uint8_t colour, std::uint16_t segment) {
    pc::pokeb(segment, static_cast<std::uint16_t>(y * 320u + x), colour);
}

void GETPAL(std::uint8_t index, std::int16_t& r, std::int16_t& g, std::int16_t& b) {
    pc::outp(DAC_READ, index);
    r = pc::inp(DAC_DATA);
    g = pc::inp(DAC_DATA);
    b = pc::inp(DAC_DATA);
}

void SETCOLOR(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pc::outp(DAC_WRITE, index);
    pc::outp(DAC_DATA, r);
    pc::outp(DAC_DATA, g);
    pc::outp(DAC_DATA, b);
}

// Entries 1 to 255 first and 0 last in every step, one step a frame.
void VGAFADEOUT() {
    for (int step = 0; step < 64; ++step) {
        WAITRETRACE();
        for (int j = 1; j <= 256; ++j) {
            const auto e = static_cast<std::uint8_t>(j % 256);
            std::int16_t r = 0, g = 0, b = 0;
            GETPAL(e, r, g, b);
            if (r > 0) --r;
            if (g > 0) --g;
            if (b > 0) --b;
            SETCOLOR(e, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                     static_cast<std::uint8_t>(b));
        }
    }
}

void SHUTDOWN() {
    pc::machine().heap().release(DS().VIRSCR);
    DS().VIRSCR = {};
}

void FLIP(std::uint8_t direction) {
    pc::Memory& memory = pc::machine().memory;
    if (direction == 1) {
        memory.move_block(DS().VIRSCR, {VGA_SEGMENT, 0}, SCREEN_BYTES);
    } else if (direction == 2) {
        memory.move_block({VGA_SEGMENT, 0}, DS().VIRSCR, SCREEN_BYTES);
    }
}

bool KEYHIT() {
    pc::Keystroke key;
    return pc::bios::test_key(key);
}

void GETFONT() {
    std::uint16_t bytes_per_char = 0;
    std::uint8_t rows_less_1 = 0;
    const pc::far_ptr font = pc::bios::font_information(6, bytes_per_char, rows_less_1);
    DS().FSEG = font.segment;
    DS().FOFS = font.offset;
}

// A glyph pixel casts its shadow one down and one right before it is drawn, so within a
// character the glyph always wins; the next character overdraws the last column's shadow.
void WRITETXT(std::int16_t x, std::int16_t y, std::string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.size(), 255));
    for (std::size_t i = 1; i <= text.size(); ++i) {
        pc::pascal::Delay(45);
        const auto c = static_cast<std::uint8_t>(text[i - 1]);
        for (unsigned r = 0; r < 16; ++r) {
            const std::uint8_t bits =
                pc::peekb(DS().FSEG, static_cast<std::uint16_t>(DS().FOFS + 16u * c + r));
            for (unsigned k = 0; k < 8; ++k) {
                if ((bits & (1u << (7 - k))) == 0) continue;
                const auto shadow = static_cast<std::uint16_t>((y + r + 1) * 320u + 8u * i + x + k + 1);
                const auto pixel = static_cast<std::uint16_t>((y + r) * 320u + 8u * i + x + k);
                pc::pokeb(VGA_SEGMENT, shadow, 0);
                pc::pokeb(VGA_SEGMENT, pixel, static_cast<std::uint8_t>(0x90 + r));
            }
        }
    }
}

}  // namespace packintro::QELBIT
