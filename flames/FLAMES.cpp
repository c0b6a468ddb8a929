// A classic fire: two rows under the burning field are seeded with hot and cold spots, every pixel
// takes the average of the four below it less a little, and the heat maps onto a colour table
// that runs from black through red and yellow to white. One step each vertical retrace, as such
// demos were paced, so it burns at the VGA's 70 Hz on any machine.
#include "flames/FLAMES.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/machine.h"
#include "pc/process.h"

namespace flames {

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
// The field burns a few rows deeper than the screen shows: the rows just over the seed still hold
// its hard-edged runs, and would stand as a striped line along the bottom.
constexpr int HIDDEN = 6;
constexpr int BURNT = HEIGHT + HIDDEN;
constexpr int ROWS = BURNT + 2;  // the seeded rows below the field

// The demo's data segment: the heat of every pixel and of the two seeded rows, the generator,
// and the cooling of the step under way.
struct DATA {
    std::array<std::uint8_t, WIDTH * ROWS> HEAT{};
    std::uint32_t SEED = 0x4B695621;
    std::array<std::uint8_t, WIDTH * BURNT> COOL{};
};

DATA& DS() { return pc::machine().process().data.get<DATA>(); }

// A fixed generator, so the fire burns the same on every run.
std::uint32_t RANDOM() {
    std::uint32_t& SEED = DS().SEED;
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
    auto& HEAT = DS().HEAT;
    // Hot spots come in runs of a few pixels, so the flames have bodies, not grain.
    for (int x = 0; x < WIDTH;) {
        const std::uint32_t r = RANDOM();
        const auto heat = static_cast<std::uint8_t>((r & 0x300) != 0 ? 255 : 0);
        const int run = 2 + static_cast<int>(r & 7);
        for (int k = 0; k < run && x < WIDTH; ++k, ++x) {
            HEAT[static_cast<std::size_t>(BURNT * WIDTH + x)] = heat;
            HEAT[static_cast<std::size_t>((BURNT + 1) * WIDTH + x)] = heat;
        }
    }
}

// The cooling of the next WIDTH * BURNT pixels, as RANDOM gives it one pixel after another.
// A pixel looks at bits 16 and 17 of the generator, and the generator's low 18 bits follow only
// their own past: on their own they run through all 2^18 values in one fixed cycle. So the
// cooling of every place in that cycle is worked out once, and each frame copies the stretch
// that starts where the generator stands; the generator itself then jumps the frame's steps at
// once.
constexpr std::uint32_t MULTIPLIER = 1103515245u;
constexpr std::uint32_t INCREMENT = 12345u;
constexpr std::uint32_t CYCLE_LENGTH = 1u << 18;
constexpr std::uint32_t CYCLE_MASK = CYCLE_LENGTH - 1;

struct CoolingCycle {
    // The cooling at each place of the cycle from state 0, and a frame's worth more, so that a
    // frame's stretch never wraps; the place of each state.
    std::vector<std::uint8_t> cooling = std::vector<std::uint8_t>(CYCLE_LENGTH + WIDTH * BURNT);
    std::vector<std::uint32_t> place = std::vector<std::uint32_t>(CYCLE_LENGTH);
    // WIDTH * BURNT steps of the generator as one multiply and add.
    std::uint32_t frame_mul = 1, frame_add = 0;

    CoolingCycle() {
        std::uint32_t state = 0;
        for (std::uint32_t at = 0; at < CYCLE_LENGTH; ++at) {
            place[state] = at;
            cooling[at] = static_cast<std::uint8_t>(((state >> 16) & 3) == 0 ? 2 : 1);
            state = (state * MULTIPLIER + INCREMENT) & CYCLE_MASK;
        }
        for (std::size_t at = CYCLE_LENGTH; at < cooling.size(); ++at)
            cooling[at] = cooling[at - CYCLE_LENGTH];
        for (int i = 0; i < WIDTH * BURNT; ++i) {
            frame_mul *= MULTIPLIER;
            frame_add = frame_add * MULTIPLIER + INCREMENT;
        }
    }
};

void COOLING() {
    static const CoolingCycle cycle;
    std::uint32_t& SEED = DS().SEED;
    auto& COOL = DS().COOL;
    // The first pixel takes the number after SEED, one place on in the cycle.
    const std::uint32_t first = (cycle.place[SEED & CYCLE_MASK] + 1) & CYCLE_MASK;
    std::memcpy(COOL.data(), cycle.cooling.data() + first, COOL.size());
    SEED = SEED * cycle.frame_mul + cycle.frame_add;
}

// One row from the two under it. The rows never overlap, which the compiler is told, so that it
// works many pixels at a time.
void BURNROW(std::uint8_t* __restrict out, const std::uint8_t* __restrict below,
             const std::uint8_t* __restrict under, const std::uint8_t* __restrict cool) {
    const auto burn = [&](int x, int left, int right) {
        const int sum = left + below[x] + right + under[x];
        // Cooling: a level a row on the way up, now and then a second, so the tongues break up
        // at different heights.
        int heat = sum / 4 - cool[x];
        heat = heat < 0 ? 0 : heat;
        out[x] = static_cast<std::uint8_t>(heat);
    };
    burn(0, below[0], below[1]);
    for (int x = 1; x < WIDTH - 1; ++x) burn(x, below[x - 1], below[x + 1]);
    burn(WIDTH - 1, below[WIDTH - 2], below[WIDTH - 1]);
}

void BURN() {
    SEEDROWS();
    COOLING();
    auto& HEAT = DS().HEAT;
    const auto& COOL = DS().COOL;
    // Every row takes the rows under it as they were before this step, so a row is worked at once.
    for (int y = 0; y < BURNT; ++y) {
        const std::size_t row = static_cast<std::size_t>(y * WIDTH);
        BURNROW(HEAT.data() + row, HEAT.data() + row + WIDTH, HEAT.data() + row + 2 * WIDTH,
                COOL.data() + row);
    }
}

void SHOW() {
    const auto& HEAT = DS().HEAT;
    pc::machine().memory.write_block(pc::graphics_segment, 0,
                                     std::span<const std::uint8_t>(HEAT.data(), WIDTH * HEIGHT));
}

}  // namespace

void MAIN() {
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

}  // namespace flames
