// The intro's picture trailer as the scenes rely on it, and the tool's refusal of broken sources.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

constexpr std::size_t PIXELS = 64000;
constexpr std::size_t TRAILER = PIXELS + 768;

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Picture {
    std::string bytes = read(KIV_TORKIV_PIC);

    int pixel(int x, int y) const {
        return static_cast<unsigned char>(bytes[static_cast<std::size_t>(y * 320 + x)]);
    }
    std::array<int, 3> colour(int entry) const {
        std::array<int, 3> rgb{};
        for (std::size_t c = 0; c < 3; ++c)
            rgb[c] = static_cast<unsigned char>(bytes[PIXELS + static_cast<std::size_t>(entry) * 3 + c]);
        return rgb;
    }
};

using Rgb = std::array<int, 3>;

TEST(TorkivPicture, IsTheTrailerWithAColourTableOfDacValues) {
    const Picture pic;
    ASSERT_EQ(pic.bytes.size(), TRAILER);
    for (int e = 0; e < 256; ++e)
        for (const int v : pic.colour(e)) EXPECT_LE(v, 63) << "entry " << e;
    EXPECT_EQ(pic.colour(0), (Rgb{0, 0, 0}));
}

// Each ramp runs from its first colour down to its last, every channel falling or level, the
// whole colour strictly darker at each step; `hue` checks every step keeps the ramp's hue.
TEST(TorkivPicture, HoldsTheRampsTheScenesDrawWith) {
    const Picture pic;
    ASSERT_EQ(pic.bytes.size(), TRAILER);
    struct Ramp {
        const char* what;
        int first, last;
        Rgb top, bottom;
        bool (*hue)(const Rgb&);
    };
    const Ramp ramps[] = {
        {"text green",
         144,
         159,
         {20, 60, 10},
         {0, 11, 0},
         [](const Rgb& c) { return c[1] > c[0] && c[0] >= c[2]; }},
        {"block magenta",
         160,
         170,
         {60, 20, 60},
         {41, 13, 41},
         [](const Rgb& c) { return c[0] == c[2] && c[0] > c[1]; }},
        {"grey",
         224,
         239,
         {31, 31, 31},
         {3, 3, 3},
         [](const Rgb& c) { return c[0] == c[1] && c[1] == c[2]; }},
    };
    for (const auto& r : ramps) {
        EXPECT_EQ(pic.colour(r.first), r.top) << r.what;
        EXPECT_EQ(pic.colour(r.last), r.bottom) << r.what;
        for (int e = r.first; e <= r.last; ++e) {
            const auto c = pic.colour(e);
            EXPECT_TRUE(r.hue(c)) << r.what << ": entry " << e;
            if (e == r.first) continue;
            const auto above = pic.colour(e - 1);
            for (std::size_t k = 0; k < 3; ++k) EXPECT_LE(c[k], above[k]) << r.what << ": entry " << e;
            EXPECT_LT(c[0] + c[1] + c[2], above[0] + above[1] + above[2]) << r.what << ": entry " << e;
        }
    }
    EXPECT_EQ(pic.colour(236), (Rgb{9, 9, 9})) << "the border's flash";
}

TEST(TorkivPicture, DrawsTheLogoInTwoGreysBetweenRows35And162) {
    const Picture pic;
    ASSERT_EQ(pic.bytes.size(), TRAILER);
    std::set<int> used;
    std::vector<bool> lit(200, false);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const int p = pic.pixel(x, y);
            used.insert(p);
            if (p != 0) lit[static_cast<std::size_t>(y)] = true;
            if (y < 35 || y > 162) {
                ASSERT_EQ(p, 0) << "pixel (" << x << ", " << y << ") outside the artwork";
            }
        }
    EXPECT_EQ(used, (std::set<int>{0, 224, 229}));
    // The logo above and the name under it: at least two bands of drawn rows with black between.
    int bands = 0;
    for (std::size_t y = 35; y <= 162; ++y)
        if (lit[y] && !lit[y - 1]) ++bands;
    EXPECT_GE(bands, 2);
}

kiv_test::CommandRun torkivpic(const std::string& args) {
    return kiv_test::run_command(std::string(KIV_TORKIVPIC) + " " + args);
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

const std::string good_palette = "# a comment\n0 0 0 0\n1-15 0 0 0 63 63 63\n16-255 10 20 30 10 20 30\n";

std::string picture_source(const std::string& key, const std::vector<std::string>& rows) {
    std::string text = "# a picture\n" + key + "pixels\n";
    for (const auto& row : rows) text += row + "\n";
    return text;
}

std::vector<std::string> blank_rows() { return std::vector<std::string>(200, std::string(320, '.')); }

TEST(Torkivpic, WritesPixelsTopRowFirstThenTheRampedColourTable) {
    auto rows = blank_rows();
    rows[0][0] = '#';
    rows[0][319] = '+';
    rows[199][5] = '#';
    write("torkivpic_good.pal", good_palette);
    write("torkivpic_good.pix", picture_source("key . 0\nkey # 7\nkey + 255\n", rows));
    const auto run = torkivpic(
        "--palette torkivpic_good.pal --picture torkivpic_good.pix --out torkivpic_good.bin "
        "--png torkivpic_good.png --scale 2");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string out = read("torkivpic_good.bin");
    ASSERT_EQ(out.size(), TRAILER);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(static_cast<unsigned char>(out[319]), 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[199 * 320 + 5], 7);
    // Entries 1 to 15 ramp 0 to 63 in 14 steps: 4.5 a step, halves rounded up.
    const int want[] = {0, 5, 9, 14, 18, 23, 27, 32, 36, 41, 45, 50, 54, 59, 63};
    for (int e = 1; e <= 15; ++e)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[PIXELS + static_cast<std::size_t>(e * 3 + c)], want[e - 1]) << "entry " << e;
    EXPECT_EQ(out.substr(PIXELS + 255 * 3), std::string("\x0A\x14\x1E"));
    // The preview at twice the size, each 6-bit level widened to 8 bits as the display does.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, "torkivpic_good.png")) << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 400u);
    auto at = [&](int x, int y) { return rgb[static_cast<std::size_t>(y * 640 + x) * 3]; };
    EXPECT_EQ(at(0, 0), 109) << "entry 7 is 27, widened to 109";
    EXPECT_EQ(at(1, 1), 109);
    EXPECT_EQ(at(2, 0), 0);
    EXPECT_EQ(at(639, 0), 40) << "entry 255 is (10, 20, 30)";
    EXPECT_EQ(at(10, 399), 109);
}

TEST(Torkivpic, RefusesBrokenSourcesNamingTheFaultAndWritesNothing) {
    const std::string key = "key . 0\nkey # 1\n";
    auto short_row = blank_rows();
    short_row[10].pop_back();
    auto unbound = blank_rows();
    unbound[3][7] = 'x';
    struct Case {
        const char* what;
        std::string palette, picture, message;
    } const cases[] = {
        {"entry left out", "0-254 0 0 0 63 63 63\n", picture_source(key, blank_rows()),
         "entry 255 is not given"},
        {"entry twice", good_palette + "7 1 1 1\n", picture_source(key, blank_rows()),
         ":5: entry 7 is given twice"},
        {"value past 6 bits", "0 0 0 64\n1-255 0 0 0 0 0 0\n", picture_source(key, blank_rows()),
         ":1: \"64\" is not a DAC value"},
        {"backward range", "0 0 0 0\n255-1 0 0 0 0 0 0\n", picture_source(key, blank_rows()),
         ":2: \"255-1\""},
        {"range with one colour", "0 0 0 0\n1-255 0 0 0\n", picture_source(key, blank_rows()), "two colours"},
        {"too few rows", good_palette,
         picture_source(key, std::vector<std::string>(199, std::string(320, '.'))),
         "199 rows of pixels, expected 200"},
        {"short row", good_palette, picture_source(key, short_row), ":15: 319 pixels in the row"},
        {"character without a key", good_palette, picture_source(key, unbound),
         ":8: column 8: 'x' has no key"},
        {"key twice", good_palette, picture_source("key . 0\nkey . 1\n", blank_rows()), "'.' is bound twice"},
        {"no pixels line", good_palette, "key . 0\n", "no \"pixels\" line"},
    };
    for (const auto& c : cases) {
        write("torkivpic_bad.pal", c.palette);
        write("torkivpic_bad.pix", c.picture);
        write("torkivpic_bad.bin", "stale");
        const auto run =
            torkivpic("--palette torkivpic_bad.pal --picture torkivpic_bad.pix --out torkivpic_bad.bin");
        EXPECT_NE(run.status, 0) << c.what;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
        EXPECT_FALSE(exists("torkivpic_bad.bin")) << c.what;
    }
    const auto missing =
        torkivpic("--palette torkivpic_none.pal --picture torkivpic_bad.pix --out torkivpic_bad.bin");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("cannot read torkivpic_none.pal"), std::string::npos) << missing.output;
}

}  // namespace
