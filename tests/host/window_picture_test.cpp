// The window's pixels over the scenes the programs show: a still screen with its cursor, typing,
// a fade, one colour pulsing, 50 rows, a scroller, the fire, a change of mode, the border and the
// lights, at the window sizes people use and mixed for slower displays. Each case's canvas after
// every frame is folded into one figure, taken from the presenter as it first drew these scenes:
// drawing less or faster must never change a pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/compose.h"
#include "host/presenter.h"
#include "host/render.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"
#include "tests/support/vga_screens.h"

namespace {

using kiv_test::set_border;
using kiv_test::text_screen;

using Step = void (*)(pc::Machine&, int frame);

void graphics_screen(pc::Machine& m) {
    m.vga.set_mode(0x13, m.memory);
    for (std::uint16_t i = 0; i < 64000; ++i)
        m.memory.pokeb(pc::graphics_segment, i, static_cast<std::uint8_t>(i * 13 + i / 320));
}

void still(pc::Machine& m, int frame) {
    if (frame == 0) text_screen(m, 12 * 80 + 5);
}

void typing(pc::Machine& m, int frame) {
    if (frame == 0) text_screen(m, 12 * 80 + 5);
    const auto cell = static_cast<std::uint16_t>(12 * 80 + frame % 40);
    m.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2),
                   static_cast<std::uint8_t>('A' + frame % 26));
    m.vga.set_cursor_cell(static_cast<std::uint16_t>(cell + 1));
    if (frame % 9 == 4)
        m.memory.pokeb(pc::text_segment, 3999, static_cast<std::uint8_t>(0x80 | frame));  // blinks
}

void fade_all(pc::Machine& m) {
    for (int i = 0; i < 256; ++i) {
        const pc::Rgb6 c = m.vga.dac()[static_cast<std::size_t>(i)];
        const auto down = [](std::uint8_t v) { return static_cast<std::uint8_t>(v > 2 ? v - 3 : 0); };
        m.vga.set_dac(i, {down(c.r), down(c.g), down(c.b)});
    }
}

void text_fade(pc::Machine& m, int frame) {
    if (frame == 0) text_screen(m, 12 * 80 + 5);
    fade_all(m);
}

// One DAC entry through the greys, the rest of the screen as it is.
void pulse(pc::Machine& m, int frame) {
    if (frame == 0) text_screen(m, 12 * 80 + 5);
    const auto v = static_cast<std::uint8_t>((frame * 5) % 64);
    m.vga.set_dac(m.vga.text_colour_dac(1), {v, v, v});
}

void rows_50(pc::Machine& m, int frame) {
    if (frame == 0) {
        text_screen(m, 12 * 80 + 5);
        m.vga.use_8x8_font(m.memory);
        for (std::uint16_t cell = 2000; cell < 4000; ++cell) {
            m.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2),
                           static_cast<std::uint8_t>(cell));
            m.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2 + 1),
                           static_cast<std::uint8_t>(cell * 3));
        }
    }
    const auto cell = static_cast<std::uint16_t>(40 * 80 + frame);
    m.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2), static_cast<std::uint8_t>(frame));
    if (frame % 7 == 3)
        m.vga.set_dac(m.vga.text_colour_dac(frame % 16), {63, 0, static_cast<std::uint8_t>(frame)});
}

void scroller(pc::Machine& m, int frame) {
    if (frame == 0) graphics_screen(m);
    for (std::uint16_t row = 150; row < 158; ++row) {
        const auto at = static_cast<std::uint16_t>(row * 320);
        for (std::uint16_t x = 0; x < 319; ++x) {
            m.memory.pokeb(pc::graphics_segment, static_cast<std::uint16_t>(at + x),
                           m.memory.peekb(pc::graphics_segment, static_cast<std::uint16_t>(at + x + 1)));
        }
        m.memory.pokeb(pc::graphics_segment, static_cast<std::uint16_t>(at + 319),
                       static_cast<std::uint8_t>(frame + row));
    }
    if (frame % 5 == 0) set_border(m, static_cast<std::uint8_t>(frame));  // the beat flashes
}

void fire(pc::Machine& m, int frame) {
    if (frame == 0) graphics_screen(m);
    for (std::uint16_t i = 20 * 320; i < 64000; ++i) {
        const std::uint8_t v = m.memory.peekb(pc::graphics_segment, i);
        m.memory.pokeb(pc::graphics_segment, i,
                       static_cast<std::uint8_t>(v + 1 + (frame & 1) + (i % 7 == 0)));
    }
}

void graphics_fade(pc::Machine& m, int frame) {
    if (frame == 0) graphics_screen(m);
    if (frame % 3 != 2) fade_all(m);  // and a frame now and then that stays
}

// Text, then 13h, then text again; lights on and off; the border changing.
void modes(pc::Machine& m, int frame) {
    if (frame == 0) text_screen(m, 12 * 80 + 5);
    if (frame == 10) graphics_screen(m);
    if (frame == 25) text_screen(m, 12 * 80 + 5);
    if (frame % 4 == 1) m.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(frame * 2), 0xDB);
    if (frame % 6 == 0) m.memory.pokeb(pc::graphics_segment, static_cast<std::uint16_t>(frame * 331), 0x28);
    if (frame % 8 == 3)
        m.memory.pokeb(pc::bios_data_segment, 0x17, static_cast<std::uint8_t>((frame / 8) << 4));
    if (frame % 11 == 7) set_border(m, static_cast<std::uint8_t>(frame * 3));
}

std::uint64_t fold(std::uint64_t hash, const std::vector<std::uint32_t>& pixels) {
    for (const std::uint32_t p : pixels) {
        hash ^= p;
        hash *= 1099511628211u;
    }
    return hash;
}

// How far each frame is shown from the one before: 256 for a display as fast as the VGA; for a
// slower one a varying weight, and now and then a frame not shown at all (0 here).
int weight_of(bool blending, int frame) {
    if (!blending) return 256;
    if (frame % 7 == 6) return 0;
    return (frame * 97) % 257;
}

// The scene run for `frames` frames through the presenter as the window takes and shows them,
// `taken` straight from the machine or rendered whole by the caller.
std::uint64_t run(Step step, int width, int height, bool blending, bool taken, int frames = 40) {
    auto machine = std::make_unique<pc::Machine>();
    pc::Machine& m = *machine;
    host::ScreenWatch watch;
    host::Presenter presenter;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                      0x5A5A5A);
    const host::Canvas canvas{pixels.data(), width, height, width};
    std::uint64_t hash = 14695981039346656037u;
    for (int frame = 0; frame < frames; ++frame) {
        step(m, frame);
        const auto number = static_cast<std::uint64_t>(frame);
        if (taken) {
            presenter.take(m, number);
        } else if (watch.changed(m, number)) {
            host::render(m, number, presenter.begin_frame());
            presenter.end_frame(host::border_rgb(m), host::lights_of(m));
        } else {
            presenter.same_frame();
        }
        const int weight = weight_of(blending, frame);
        if (weight == 0) continue;
        presenter.present(canvas, weight);
        hash = fold(hash, pixels);
    }
    return hash;
}

struct Case {
    const char* scene;
    Step step;
    int width, height;
    bool blending;
    std::uint64_t expected;
};

TEST(WindowPicture, ScenesLookAsTheyAlwaysDid) {
    const Case cases[] = {
        {"still", still, 1133, 866, false, 0x103e1c450178e705u},
        {"still", still, 1920, 1080, false, 0x067d6801871bdca5u},
        {"typing", typing, 1133, 866, false, 0x2ea58b41c1b0cdc3u},
        {"typing", typing, 1000, 700, true, 0xfd0481fcd7863410u},
        {"text fade", text_fade, 1133, 866, false, 0x36786525089ba4bbu},
        {"text fade", text_fade, 640, 480, true, 0x2a810aac155bc47eu},
        {"pulse", pulse, 1133, 866, false, 0x770cb8b852f7a15du},
        {"pulse", pulse, 1000, 700, false, 0xdb67b9c0f6e0877au},
        {"pulse", pulse, 1133, 866, true, 0xfdf04f2f3bd8da4du},
        {"50 rows", rows_50, 1133, 866, false, 0xa92e8e50fc7a3fa1u},
        {"50 rows", rows_50, 500, 330, false, 0x8acfb5a524183860u},
        {"scroller", scroller, 1133, 866, false, 0xd10778787843bc0du},
        {"scroller", scroller, 1000, 700, true, 0x3718e7db24970039u},
        {"fire", fire, 1133, 866, false, 0xc170d8557d4aae95u},
        {"fire", fire, 800, 600, false, 0x889d894e444809ceu},
        {"fire", fire, 1133, 866, true, 0x6069ebd36e67cbc5u},
        {"13h fade", graphics_fade, 1133, 866, false, 0x7fd3075a4e8d12e5u},
        {"13h fade", graphics_fade, 300, 200, true, 0x1c29755f06177ee1u},
        {"modes", modes, 1133, 866, false, 0x725597376cd02b9du},
        {"modes", modes, 1000, 700, true, 0x3e8aa83e758f2635u},
        {"modes", modes, 161, 121, false, 0x2a0395d565c67de1u},
    };
    for (const Case& c : cases) {
        // A picture rendered whole each time it changes, and one rendered where the machine's
        // state changed.
        for (const bool taken : {false, true}) {
            EXPECT_EQ(run(c.step, c.width, c.height, c.blending, taken), c.expected)
                << c.scene << " at " << c.width << " x " << c.height << (c.blending ? ", mixed" : "")
                << (taken ? ", taken from the machine" : ", rendered whole");
        }
    }
}

}  // namespace
