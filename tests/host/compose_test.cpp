// The picture as a monitor shows it: 4:3 inside its border, scaled by area so every source pixel
// stays a sharp block, redrawn only where it changed, and rebuilt only when the screen did.
#include "host/compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

host::Raster image(int width, int height, std::uint32_t colour = 0) {
    host::Raster out;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour);
    return out;
}

TEST(Compose, TheScreenIsFourToThreeInsideItsBorderAndCentred) {
    const struct {
        int width, height;
    } windows[] = {{1133, 867}, {1920, 1080}, {800, 1200}, {1020, 780}, {161, 121}};
    for (const auto& w : windows) {
        const host::ScreenLayout l = host::fit_screen(w.width, w.height);
        EXPECT_NEAR(static_cast<double>(l.picture.w) / l.picture.h, 4.0 / 3.0, 0.02)
            << w.width << "x" << w.height;
        EXPECT_EQ(l.border, host::border_for(l.picture.h));
        EXPECT_EQ(l.picture.x - l.frame.x, l.border);
        EXPECT_EQ(l.picture.y - l.frame.y, l.border);
        EXPECT_LE(l.frame.x + l.frame.w, w.width);
        EXPECT_LE(l.frame.y + l.frame.h, w.height);
        // Centred, and as large as fits: one side is (almost) full.
        EXPECT_LE(std::abs(l.frame.x * 2 + l.frame.w - w.width), 1);
        EXPECT_LE(std::abs(l.frame.y * 2 + l.frame.h - w.height), 1);
        EXPECT_TRUE(w.width - l.frame.w <= 3 || w.height - l.frame.h <= 3) << w.width << "x" << w.height;
    }
    EXPECT_EQ(host::fit_screen(1020, 780).picture.h, 720);
}

TEST(Compose, TheLightsSitInTheBottomBorder) {
    const host::ScreenLayout l = host::fit_screen(1133, 867);
    const host::LightPlaces places = host::light_places(l);
    EXPECT_GE(places.all.y, l.picture.y + l.picture.h);
    EXPECT_LE(places.all.y + places.all.h, l.frame.y + l.frame.h);
    EXPECT_LE(places.all.x + places.all.w, l.picture.x + l.picture.w);
    EXPECT_LT(places.each[0].x, places.each[1].x);
    EXPECT_LT(places.each[1].x, places.each[2].x);

    std::vector<std::uint32_t> pixels(1133u * 867u, 0);
    const host::Canvas canvas{pixels.data(), 1133, 867, 1133};
    host::draw_border(canvas, l, 0x123456, {false, true, false});
    const auto at = [&](int x, int y) {
        return pixels[static_cast<std::size_t>(y) * 1133 + static_cast<std::size_t>(x)];
    };
    EXPECT_EQ(at(l.frame.x, l.frame.y), 0x123456u);
    EXPECT_EQ(at(places.each[0].x, places.each[0].y), 0x123456u);           // Num off
    EXPECT_EQ(at(places.each[1].x, places.each[1].y), host::light_colour);  // Caps on
    EXPECT_EQ(at(l.picture.x, l.picture.y), 0u);                            // the picture is not the border's
}

TEST(SharpScaler, EverySourcePixelStaysABlockWithAtMostOneSoftEdge) {
    // Source columns alternate two colours, so each target pixel shows whether it is pure.
    const std::uint32_t a = 0xFF0000, b = 0x0000FF;
    const struct {
        int source, target;
    } cases[] = {{720, 720}, {320, 960}, {720, 1067}, {320, 1067}, {400, 800}, {200, 720}};
    for (const auto& c : cases) {
        host::Raster src = image(c.source, 1);
        for (int x = 0; x < c.source; ++x) src.pixels[static_cast<std::size_t>(x)] = x % 2 == 0 ? a : b;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(c.target));
        host::SharpScaler scaler;
        scaler.configure(c.source, 1, c.target, 1);
        scaler.scale(src, {out.data(), c.target, 1, c.target}, 0, 0, {0, 0, c.target, 1});
        int soft = 0;
        std::vector<int> runs;  // lengths of the pure blocks
        int run = 0;
        for (int x = 0; x < c.target; ++x) {
            const std::uint32_t p = out[static_cast<std::size_t>(x)];
            const bool pure = p == a || p == b;
            if (!pure) {
                ++soft;
                EXPECT_EQ(p & 0x00FF00, 0u) << "a soft pixel mixes its neighbours only";
            }
            run = pure && x > 0 && out[static_cast<std::size_t>(x - 1)] == p ? run + 1 : pure ? 1 : 0;
            const bool ends = x + 1 == c.target || out[static_cast<std::size_t>(x + 1)] != p;
            if (run > 0 && ends) runs.push_back(run);
        }
        const std::string what = std::to_string(c.source) + " -> " + std::to_string(c.target);
        EXPECT_LE(soft, c.source - 1) << what;
        if (c.target % c.source == 0) {
            EXPECT_EQ(soft, 0) << what;
        }
        // Inside the row every block is as wide as every other, give or take a pixel.
        ASSERT_GE(runs.size(), 3u) << what;
        const auto [low, high] = std::minmax_element(runs.begin() + 1, runs.end() - 1);
        EXPECT_LE(*high - *low, 1) << what;
    }
}

TEST(SharpScaler, APartIsDrawnAsTheWholeWouldBe) {
    host::Raster src = image(320, 200);
    for (std::size_t i = 0; i < src.pixels.size(); ++i)
        src.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    host::SharpScaler scaler;
    scaler.configure(320, 200, 1067, 800);
    std::vector<std::uint32_t> whole(1067u * 800u), part(1067u * 800u, 0xDEAD);
    scaler.scale(src, {whole.data(), 1067, 800, 1067}, 0, 0, {0, 0, 1067, 800});
    const host::Rect changed = scaler.target_of({100, 50, 10, 7});
    scaler.scale(src, {part.data(), 1067, 800, 1067}, 0, 0, changed);
    for (int y = changed.y; y < changed.y + changed.h; ++y) {
        for (int x = changed.x; x < changed.x + changed.w; ++x) {
            ASSERT_EQ(part[static_cast<std::size_t>(y) * 1067 + static_cast<std::size_t>(x)],
                      whole[static_cast<std::size_t>(y) * 1067 + static_cast<std::size_t>(x)]);
        }
    }
    // The target area covers every pixel that the source area reaches.
    EXPECT_LE(changed.x, 100 * 1067 / 320);
    EXPECT_GE(changed.x + changed.w, 110 * 1067 / 320 + 1);
    EXPECT_LE(changed.y, 50 * 4);
    EXPECT_GE(changed.y + changed.h, 57 * 4);
}

TEST(SharpScaler, EightColumnsAtATimeDrawWhatThePlainWayDraws) {
    // Growing by whole and broken factors, a little, not at all, and shrinking; whole rows and
    // parts that start and end anywhere. The source has runs of one colour (so soft columns
    // between equal pixels occur) and pixels with their top byte set, which a whole column keeps.
    const struct {
        int sw, sh, tw, th;
    } sizes[] = {{320, 200, 1333, 1000}, {320, 200, 960, 720}, {320, 200, 1067, 800},
                 {720, 400, 1333, 1000}, {720, 400, 960, 720}, {640, 480, 700, 500},
                 {720, 400, 720, 400},   {720, 400, 500, 300}, {40, 25, 1919, 1079}};
    for (const auto& size : sizes) {
        host::Raster src = image(size.sw, size.sh);
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < src.pixels.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            src.pixels[i] = (seed >> 13) % 3 == 0 && i > 0 ? src.pixels[i - 1] : seed;
        }
        const std::string what = std::to_string(size.sw) + "x" + std::to_string(size.sh) + " to " +
                                 std::to_string(size.tw) + "x" + std::to_string(size.th);
        const std::size_t n = static_cast<std::size_t>(size.tw) * static_cast<std::size_t>(size.th);
        for (const host::Rect area : {host::Rect{0, 0, size.tw, size.th},
                                      host::Rect{size.tw / 3 + 1, size.th / 5, size.tw / 2 - 3, 7},
                                      host::Rect{size.tw - 13, 1, 13, 3}, host::Rect{5, 2, 9, 2}}) {
            std::vector<std::uint32_t> plain(n, 0xDEAD), vectors(n, 0xDEAD);
            host::SharpScaler scaler;
            scaler.configure(size.sw, size.sh, size.tw, size.th);
            scaler.use_vectors(false);
            scaler.scale(src, {plain.data(), size.tw, size.th, size.tw}, 0, 0, area);
            scaler.use_vectors(true);
            scaler.scale(src, {vectors.data(), size.tw, size.th, size.tw}, 0, 0, area);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(vectors[i], plain[i]) << what << ", pixel " << i % static_cast<std::size_t>(size.tw)
                                                << "," << i / static_cast<std::size_t>(size.tw);
            }
        }
    }
}

TEST(SharpScaler, ColourNumbersDrawWhatThePictureDraws) {
    // Text by its colour numbers through a look-up, against the picture rendered in those
    // colours: whole, in part, after a new palette (two colours alike among them) and after
    // new numbers in a row. 1067 wide has a soft column whose first share rounds to nothing.
    const struct {
        int width, height;
    } sizes[] = {{1067, 800}, {1000, 700}, {1280, 960}, {300, 200}, {720, 400}};
    std::vector<std::uint8_t> numbers(720u * 400u);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = static_cast<std::uint8_t>((i * 2654435761u >> 7) % 16 < 9 ? 0 : (i * 40503u >> 5) % 16);
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t c = 0; c < 16; ++c) colours[c] = static_cast<std::uint32_t>(c * 0x1F3B57u) & 0xFFFFFF;
    const auto picture = [&] {
        host::Raster r = image(720, 400);
        for (std::size_t i = 0; i < numbers.size(); ++i) r.pixels[i] = colours[numbers[i]];
        return r;
    };
    for (const auto& size : sizes) {
        host::SharpScaler scaler;
        scaler.configure(720, 400, size.width, size.height);
        const host::Rect whole{0, 0, size.width, size.height};
        const host::Rect part = scaler.target_of({100, 37, 250, 60});
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(size.width) * size.height);
        std::vector<std::uint32_t> got(expected.size());
        const host::Canvas want{expected.data(), size.width, size.height, size.width};
        const host::Canvas have{got.data(), size.width, size.height, size.width};
        const auto check = [&](const char* when) {
            for (const host::Rect area : {whole, part}) {
                scaler.scale(picture(), want, 0, 0, area);
                scaler.scale_numbers(numbers, colours, have, 0, 0, area);
                ASSERT_EQ(got, expected) << size.width << " x " << size.height << ", " << when;
            }
        };
        check("first");
        colours[3] = colours[5];
        colours[0] ^= 0x102030;
        check("a new palette");
        for (std::size_t x = 0; x < 720; ++x) numbers[45 * 720 + x] = static_cast<std::uint8_t>(x % 16);
        scaler.forget_numbers(45, 46);
        check("a row of new numbers");
    }
}

TEST(Compose, ChangedAreasAreBandsAsWideAsTheirChanges) {
    host::Raster before = image(720, 400), after = image(720, 400);
    after.pixels[7 * 720 + 5] = 1;
    after.pixels[9 * 720 + 100] = 1;
    after.pixels[300 * 720 + 3] = 1;
    const auto areas = host::changed_areas(before, after);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], (host::Rect{5, 7, 96, 3}));
    EXPECT_EQ(areas[1], (host::Rect{3, 300, 1, 1}));
    EXPECT_TRUE(host::changed_areas(before, before).empty());
    EXPECT_EQ(host::changed_areas(image(320, 200), after), (std::vector<host::Rect>{{0, 0, 720, 400}}));
}

TEST(Compose, MixingByWeight) {
    EXPECT_EQ(host::mix(0x000000, 0xFFFFFF, 0), 0x000000u);
    EXPECT_EQ(host::mix(0x000000, 0xFFFFFF, 256), 0xFFFFFFu);
    EXPECT_EQ(host::mix(0x204080, 0x204080, 77), 0x204080u);
    EXPECT_EQ(host::mix(0x000000, 0xFF80FF, 128), 0x7F407Fu);
}

TEST(Compose, ColourNumbersLookUpTheirColours) {
    // Colours with all four bytes in use, numbers with high bits that do not count, lengths
    // around the thirty-two taken at once.
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t c = 0; c < colours.size(); ++c)
        colours[c] = 0x01020304u * static_cast<std::uint32_t>(c + 1) ^ 0xA5000000u;
    std::vector<std::uint8_t> numbers(101);
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{33}, numbers.size()}) {
        std::vector<std::uint32_t> out(numbers.size(), 0xDEADBEEF);
        host::look_up_colours(numbers.data(), colours, out.data(), count);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], i < count ? colours[numbers[i] & 0x0F] : 0xDEADBEEF) << i << " of " << count;
        }
    }
}

TEST(Compose, MixingRowsIsMixingEachPixel) {
    // Pixels with every byte in use (their top bytes too), rows of lengths around the four and
    // eight pixels taken at once, every weight.
    std::vector<std::uint32_t> a(19), b(19), out(19);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < a.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed;
        seed = seed * 1103515245u + 12345u;
        b[i] = seed;
    }
    a[0] = 0xFFFFFFFF;
    b[0] = 0xFFFFFFFF;
    b[1] = 0;
    for (int weight = 0; weight <= 256; ++weight) {
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{9}, a.size()}) {
            std::fill(out.begin(), out.end(), 0xDEADBEEF);
            host::mix_rows(a.data(), b.data(), weight, out.data(), count);
            for (std::size_t i = 0; i < a.size(); ++i) {
                const std::uint32_t expected = i < count ? host::mix(a[i], b[i], weight) : 0xDEADBEEF;
                ASSERT_EQ(out[i], expected) << "weight " << weight << ", pixel " << i << " of " << count;
            }
        }
    }
}

class Watch : public testing::Test {
protected:
    void SetUp() override {
        machine_->vga.set_mode(0x03, machine_->memory);
        machine_->vga.set_cursor_shape(0x20, 0);  // hidden
    }
    std::unique_ptr<pc::Machine> machine_ = std::make_unique<pc::Machine>();
    host::ScreenWatch watch_;
};

TEST_F(Watch, AnUnchangedScreenIsNotRenderedAgain) {
    EXPECT_TRUE(watch_.changed(*machine_, 0));
    EXPECT_FALSE(watch_.changed(*machine_, 1));
    EXPECT_FALSE(watch_.changed(*machine_, 16));  // nothing blinks: the phase does not count
    machine_->memory.pokeb(pc::text_segment, 3999, 0x1F);
    EXPECT_TRUE(watch_.changed(*machine_, 17));
    machine_->vga.set_dac(5, {1, 2, 3});
    EXPECT_TRUE(watch_.changed(*machine_, 18));
    machine_->memory.pokeb(pc::bios_data_segment, 0x17, pc::lock_caps);  // a light
    EXPECT_TRUE(watch_.changed(*machine_, 19));
    EXPECT_FALSE(watch_.changed(*machine_, 20));
}

TEST_F(Watch, TheBlinkPhaseCountsWhereSomethingBlinks) {
    machine_->memory.pokeb(pc::text_segment, 1, 0x87);  // a blinking cell
    watch_.changed(*machine_, 0);
    EXPECT_FALSE(watch_.changed(*machine_, 15));
    EXPECT_TRUE(watch_.changed(*machine_, 16));
    machine_->memory.pokeb(pc::text_segment, 1, 0x07);
    machine_->vga.set_cursor_shape(13, 14);  // a visible cursor blinks too
    watch_.changed(*machine_, 16);
    EXPECT_TRUE(watch_.changed(*machine_, 32));
}

}  // namespace
