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

// The cooling of the next WIDTH * HEIGHT pixels, as RANDOM gives it one pixel after another.
// Eight steps of the generator are again a multiply and an add, so eight run side by side instead
// of each waiting on the last; SEED ends where the last pixel's number left it.
std::array<std::uint8_t, WIDTH * HEIGHT> COOL{};

void COOLING() {
    constexpr int LANES = 8;
    std::uint32_t step_mul = 1, step_add = 0;  // LANES steps at once
    std::array<std::uint32_t, LANES> lane{};
    std::uint32_t seed = SEED;
    for (int i = 0; i < LANES; ++i) {
        seed = seed * 1103515245u + 12345u;
        lane[static_cast<std::size_t>(i)] = seed;
        step_mul *= 1103515245u;
        step_add = step_add * 1103515245u + 12345u;
    }
    for (std::size_t at = 0; at < COOL.size(); at += LANES) {
        seed = lane[LANES - 1];  // the last number drawn so far
        for (std::size_t i = 0; i < LANES; ++i) {
            const std::uint32_t value = lane[i];
            // A level now and then a second: when the number's two lowest bits are clear.
            COOL[at + i] = static_cast<std::uint8_t>(((value >> 16) & 3) == 0 ? 2 : 1);
            lane[i] = value * step_mul + step_add;
        }
    }
    SEED = seed;
}

void BURN() {
    SEEDROWS();
    COOLING();
    // Every row takes the rows under it as they were before this step, so a row is worked at once.
    for (int y = 0; y < HEIGHT; ++y) {
        const std::size_t row = static_cast<std::size_t>(y * WIDTH);
        const std::uint8_t* below = HEAT.data() + row + WIDTH;
        const std::uint8_t* cool = COOL.data() + row;
        std::uint8_t* out = HEAT.data() + row;
        const auto burn = [&](int x, int left, int right) {
            const int sum = left + below[x] + right + below[x + WIDTH];
            // Cooling: a level a row on the way up, now and then a second, so the tongues
            // break up at different heights.
            int heat = sum / 4 - cool[x];
            if (heat < 0) heat = 0;
            out[x] = static_cast<std::uint8_t>(heat);
        };
        burn(0, below[0], below[1]);
        for (int x = 1; x < WIDTH - 1; ++x) burn(x, below[x - 1], below[x + 1]);
        burn(WIDTH - 1, below[WIDTH - 2], below[WIDTH - 1]);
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
