// A classic fire: the two rows under the screen are seeded with hot and cold spots, every pixel
// takes the average of the four below it less a little, and the heat maps onto a colour table
// that runs from black through red and yellow to white. One step each vertical retrace, as such
// demos were paced, so it burns at the VGA's 70 Hz on any machine.
#include "flames/FLAMES.h"

#include <array>
#include <cstdint>
#include <span>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/machine.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr int ROWS = HEIGHT + 2;  // the seeded rows below the picture

// The heat of every pixel and of the two seeded rows; the demo's own data segment.
std::array<std::uint8_t, WIDTH * ROWS> HEAT{};
std::uint32_t SEED = 0x4B695621;

// A fixed generator, so the fire burns the same on every run.
std::uint32_t RANDOM() {
    SEED = SEED * 1103515245u + 12345u;
    return SEED >> 16;
}

void SETPALETTE() {
    pc::outp(0x3C8, 0);
    for (int i = 0; i < 256; ++i) {
        int r = 63, g = 63, b = 63;
        if (i < 64) {
            r = i;
            g = 0;
            b = 0;
        } else if (i < 128) {
            g = i - 64;
            b = 0;
        } else if (i < 192) {
            b = i - 128;
        }
        pc::outp(0x3C9, static_cast<std::uint8_t>(r));
        pc::outp(0x3C9, static_cast<std::uint8_t>(g));
        pc::outp(0x3C9, static_cast<std::uint8_t>(b));
    }
}

// To the start of the next retrace: out of the one under way first, then into the next.
void WAITRETRACE() {
    while ((pc::inp(0x3DA) & 0x08) != 0) {
    }
    while ((pc::inp(0x3DA) & 0x08) == 0) {
    }
}

void SEEDROWS() {
    // Hot spots come in runs of a few pixels, so the flames have bodies, not grain.
    for (int x = 0; x < WIDTH;) {
        const std::uint32_t r = RANDOM();
        const auto heat = static_cast<std::uint8_t>((r & 0x300) != 0 ? 255 : 0);
        const int run = 2 + static_cast<int>(r & 7);
        for (int k = 0; k < run && x < WIDTH; ++k, ++x) {
            HEAT[static_cast<std::size_t>(HEIGHT * WIDTH + x)] = heat;
            HEAT[static_cast<std::size_t>((HEIGHT + 1) * WIDTH + x)] = heat;
        }
    }
}

void BURN() {
    SEEDROWS();
    for (int y = 0; y < HEIGHT; ++y) {
        const std::size_t row = static_cast<std::size_t>(y * WIDTH);
        for (int x = 0; x < WIDTH; ++x) {
            const std::size_t below = row + WIDTH + static_cast<std::size_t>(x);
            const int left = x > 0 ? HEAT[below - 1] : HEAT[below];
            const int right = x < WIDTH - 1 ? HEAT[below + 1] : HEAT[below];
            const int sum = left + HEAT[below] + right + HEAT[below + WIDTH];
            int heat = sum / 4;
            // Cooling: a level a row on the way up, now and then a second, so the tongues
            // break up at different heights.
            heat -= 1 + static_cast<int>((RANDOM() & 3) == 0);
            if (heat < 0) heat = 0;
            HEAT[row + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(heat);
        }
    }
}

void SHOW() {
    pc::machine().memory.write_block(pc::graphics_segment, 0,
                                     std::span<const std::uint8_t>(HEAT.data(), WIDTH * HEIGHT));
}

}  // namespace

void MAIN_FLAMES() {
    HEAT.fill(0);
    SEED = 0x4B695621;
    pc::bios::set_video_mode(0x13);
    SETPALETTE();
    while (pc::crt::kbhit() == 0) {
        WAITRETRACE();
        SHOW();
        BURN();
    }
    // Any key leaves; an extended key is taken whole.
    if (pc::crt::getch() == 0) pc::crt::getch();
    pc::bios::set_video_mode(0x03);
}
