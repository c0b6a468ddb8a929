// The door's pieces on their own: telnet in and out, the drop files, the colour reduction.
#include <gtest/gtest.h>

#include <string>

#include "host/cells.h"
#include "host/door/door_drop.h"
#include "host/door/door_telnet.h"
#include "host/term/term_screen.h"

namespace {

// Takes ints so that values above 127 can sit in a braced list without a narrowing error, and
// builds by push_back so that a zero byte is kept instead of ending the string.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (const int b : list) out.push_back(static_cast<char>(b));
    return out;
}

// Carriage return followed by line feed or by NUL comes out as one CR, and a doubled 255 as a
// single data byte. In the third case 255 251 31 is a three-byte option command and 255 241 a
// two-byte one, which leaves "yz".
TEST(DoorTelnet, TakesEveryCommandOutOfTheDataAndEnterAsOneCr) {
    struct Case {
        std::string in, data;
    } cases[] = {
        {"a\r\nb\r" + bytes({0}) + "c", "a\rb\rc"},
        {bytes({255, 255, 'x'}), bytes({255, 'x'})},
        {bytes({255, 251, 31, 'y', 255, 241, 'z'}), "yz"},
        {bytes({255, 250, 24, 0, 'V', 'T', 255, 240, 'k'}), "k"},
        {"\r", "\r"},
    };
    for (const Case& c : cases) {
        // A new parser for each case keeps a trailing CR or a half-read command from colouring the
        // next one.
        host::Telnet telnet(true);
        std::string data, reply;
        telnet.feed(c.in, data, reply);
        EXPECT_EQ(data, c.data);
    }
}

TEST(DoorTelnet, ReadsTheWindowSizeWithDoubledBytesAndCapsALongSubnegotiation) {
    host::Telnet telnet(true);
    std::string data, reply;
    // Width and height are two bytes each, high byte first. The 255 in the width is sent twice, so
    // 0 255 255 0 50 reads as 255 by 50, and the closing 255 240 still ends the block.
    telnet.feed(bytes({255, 250, 31, 0, 255, 255, 0, 50, 255, 240}), data, reply);
    EXPECT_TRUE(telnet.take_resized());
    EXPECT_EQ(telnet.columns(), 255);
    EXPECT_EQ(telnet.rows(), 50);
    std::string flood = bytes({255, 250, 31});
    flood.append(100000, 'a');
    flood += bytes({255, 240, 'q'});
    telnet.feed(flood, data, reply);
    EXPECT_EQ(data, "q");
    EXPECT_EQ(telnet.columns(), 255);  // no NAWS of five bytes: the size stands
}

TEST(DoorTelnet, AnswersEachRequestOnceAndRefusesWhatItLacks) {
    host::Telnet telnet(false);
    std::string out;
    telnet.start(out);
    // Three WILL offers (1, 3, 0), then two DO requests (31, 0).
    EXPECT_EQ(out, bytes({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 31, 255, 253, 0}));
    std::string data, reply;
    // Agreement to what we asked needs no answer; a request for what we lack is refused.
    telnet.feed(bytes({255, 253, 1, 255, 251, 31, 255, 253, 24, 255, 251, 24}), data, reply);
    // DO 1 and WILL 31 match what start() sent and add nothing; DO 24 draws WONT 24, and WILL 24
    // draws DONT 24.
    EXPECT_EQ(reply, bytes({255, 252, 24, 255, 254, 24}));
    reply.clear();
    // Answering a repeated agreement could set two ends acknowledging each other without end.
    telnet.feed(bytes({255, 253, 1}), data, reply);
    EXPECT_EQ(reply, "");
    std::string escaped;
    telnet.escape(bytes({'a', 255, 'b'}), escaped);
    EXPECT_EQ(escaped, bytes({'a', 255, 255, 'b'}));
}

TEST(DoorDropFiles, ReadTheNodeUserTimeAndHandle) {
    host::DropFile door32;
    std::string error;
    ASSERT_TRUE(host::parse_drop_file(
        "x/DOOR32.SYS", "2\r\n7\r\n38400\r\nBBS\r\n1\r\nAda Byron\r\nNight Owl\r\n10\r\n42\r\n1\r\n3\r\n",
        door32, error))
        << error;
    EXPECT_EQ(door32.handle, 7);
    EXPECT_EQ(door32.user, "Night Owl");
    EXPECT_EQ(door32.minutes_left, 42.0);
    EXPECT_EQ(door32.node, "3");

    std::string sys;
    for (int line = 1; line <= 52; ++line) {
        sys += line == 1    ? "COM1:"
               : line == 2  ? "2400"
               : line == 4  ? "5"
               : line == 10 ? "Ada Byron"
               : line == 19 ? "9"
               : line == 20 ? "GR"
               : line == 36 ? "Owl"
                            : "x";
        sys += "\r\n";
    }
    host::DropFile door;
    ASSERT_TRUE(host::parse_drop_file("door.sys", sys, door, error)) << error;
    EXPECT_EQ(door.baud, 2400u);
    EXPECT_EQ(door.node, "5");
    EXPECT_EQ(door.user, "Owl");
    EXPECT_EQ(door.minutes_left, 9.0);
    EXPECT_FALSE(door.handle);

    host::DropFile bad;
    // The first text stops after its bad handle; the second has all eleven lines, so its refusal
    // cannot rest on a short file.
    EXPECT_FALSE(host::parse_drop_file("DOOR32.SYS", "2\r\nseven\r\n", bad, error));
    EXPECT_FALSE(host::parse_drop_file("DOOR32.SYS", "2\nnope\n0\nb\n1\nA\nB\n1\n1\n1\n1\n", bad, error));
}

TEST(CellColours, TheSixteenAreThemselvesAndFadesGoToTheNearest) {
    for (std::uint8_t c = 0; c < 16; ++c) EXPECT_EQ(host::nearest_pc_colour(host::pc_colours[c]), c);
    EXPECT_EQ(host::nearest_pc_colour(0x101010), 0);
    EXPECT_EQ(host::nearest_pc_colour(0x0000CC), 1);
    EXPECT_EQ(host::nearest_pc_colour(0xFF5050), 12);
    // The PC order keeps blue in bit 0 and red in bit 2, ANSI the reverse: 1 becomes 4, and 12 (8
    // + 4) becomes 9 (8 + 1).
    EXPECT_EQ(host::ansi_of_pc(1), 4);   // blue
    EXPECT_EQ(host::ansi_of_pc(12), 9);  // bright red
    EXPECT_EQ(host::nearest_xterm_colour(0xFFFFFF), 231);
    // The grey ramp starts at 232 with level 8 and climbs by 10, so 128 is step 12, an exact
    // match.
    EXPECT_EQ(host::nearest_xterm_colour(0x808080), 244);
    // 170 lies nearest to cube level 175, index 3: 16 + 36 * 3 = 124.
    EXPECT_EQ(host::nearest_xterm_colour(0xAA0000), 124);
}

// An explicit depth wins over both strings; under automatic, "truecolor" outranks the 256-colour
// terminal name.
TEST(CellColours, ChosenFromColortermAndTerm) {
    using host::CellColours;
    using host::ColourDepth;
    struct Case {
        ColourDepth asked;
        const char* colorterm;
        const char* term;
        CellColours want;
    } cases[] = {
        {ColourDepth::automatic, "truecolor", "xterm-256color", CellColours::full},
        {ColourDepth::automatic, nullptr, "xterm-256color", CellColours::indexed256},
        {ColourDepth::automatic, nullptr, "linux", CellColours::ansi16},
        {ColourDepth::automatic, nullptr, "xterm", CellColours::full},
        {ColourDepth::ansi16, "truecolor", "xterm", CellColours::ansi16},
        {ColourDepth::indexed256, nullptr, "linux", CellColours::indexed256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::choose_cell_colours(c.asked, c.colorterm, c.term), c.want) << c.term;
}

TEST(CellColours, ThePenWritesIndexedColours) {
    host::TermPicture picture;
    picture.columns = 1;
    picture.rows = 1;
    picture.cells = {host::TermCell{U'A', 0xFFFF55, 0x0000AA}};
    std::string sixteen, indexed;
    host::paint(nullptr, picture, sixteen, host::CellColours::ansi16);
    host::paint(nullptr, picture, indexed, host::CellColours::indexed256);
    EXPECT_NE(sixteen.find("\x1b[0;1;33;44mA"), std::string::npos) << sixteen;
    // 0xFFFF55 falls on cube steps 5, 5, 1: 16 + 180 + 30 + 1 = 227. 0x0000AA falls on 0, 0, 3,
    // giving 19.
    EXPECT_NE(indexed.find("38;5;227;48;5;19mA"), std::string::npos) << indexed;
}

}  // namespace
