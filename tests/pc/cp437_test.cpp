#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, PcGlyphsNotControlCodes) {
    const struct {
        int code;
        char32_t unicode;
    } cases[]{
        {0x00, 0x0000}, {0x01, 0x263A}, {0x02, 0x263B}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x14, 0x00B6},
        {0x15, 0x00A7}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E},
        {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588},
        {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::cp437_to_unicode(static_cast<std::uint8_t>(c.code)), c.unicode) << std::hex << c.code;
        EXPECT_EQ(pc::unicode_to_cp437(c.unicode), c.code) << std::hex << c.code;
    }
}

TEST(Cp437, EveryCodeRoundTrips) {
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(pc::unicode_to_cp437(pc::cp437_to_unicode(static_cast<std::uint8_t>(code))), code);
    }
}

TEST(Cp437, ReverseLookup) {
    EXPECT_EQ(pc::unicode_to_cp437(U'\n'), 0x0A);  // host control characters reach DOS as themselves
    EXPECT_EQ(pc::unicode_to_cp437(U'\r'), 0x0D);
    EXPECT_EQ(pc::unicode_to_cp437(0x7F), 0x7F);
    EXPECT_EQ(pc::unicode_to_cp437(0x20AC), -1);  // €
    EXPECT_EQ(pc::unicode_to_cp437(0x00C0), -1);  // À
    EXPECT_EQ(pc::unicode_to_cp437(0x110000), -1);
}

TEST(Cp437, Utf8Conversions) {
    EXPECT_EQ(pc::cp437_to_utf8("\x01"
                                "A\xC9\xFF"),
              "\u263A"
              "A\u2554\u00A0");
    EXPECT_EQ(pc::cp437_to_utf8(std::string("\0", 1)), std::string("\0", 1));
    EXPECT_EQ(pc::utf8_to_cp437("K\u00FCr \u2591\u2302\r\n"), "K\x81r \xB0\x7F\r\n");
    const struct {
        const char* utf8;
        const char* cp437;
    } bad[]{
        {"\u20AC5", "?5"},        // no code
        {"\xC0\xAF", "??"},       // overlong
        {"\xED\xA0\x80", "???"},  // surrogate
        {"\xE2\x94", "??"},       // truncated
        {"\x80"
         "A",
         "?A"},                        // stray continuation
        {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
        {"\xF0\x9F\x98\x80", "?"},     // valid, but no code
    };
    for (const auto& c : bad) EXPECT_EQ(pc::utf8_to_cp437(c.utf8), c.cp437) << c.utf8;
}

TEST(Cp437, AppendUtf8EncodesEveryLength) {
    std::string out;
    pc::append_utf8(out, U'A');
    pc::append_utf8(out, 0x00E9);
    pc::append_utf8(out, 0x263A);
    pc::append_utf8(out, 0x1F600);
    pc::append_utf8(out, 0xD800);    // not a character: U+FFFD
    pc::append_utf8(out, 0x110000);  // nor this
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
