#include "host/paste.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"

namespace {

// What the program reads of a paste, taking one key whenever it looks.
std::string read_all(host::PasteFeeder& paste, pc::Keyboard& keyboard) {
    std::string got;
    for (int guard = 0; guard < 100000 && !(paste.empty() && keyboard.empty()); ++guard) {
        paste.pump(keyboard);
        EXPECT_LE(keyboard.count(), 1);  // never more than the one character in the buffer
        pc::Keystroke key;
        if (keyboard.pop(key)) got += static_cast<char>(key.character);
    }
    return got;
}

TEST(Paste, ArrivesWholeAtTheProgramsPaceWithLineEndsAsEnter) {
    pc::machine().boot({});
    pc::Keyboard& keyboard = pc::machine().keyboard();
    const struct {
        std::u32string text;
        std::string typed;
    } cases[] = {
        {U"012345678901234567890123456789012345678901234567890123456789",
         "012345678901234567890123456789012345678901234567890123456789"},
        {U"I draw 256-colour pictures", "I draw 256-colour pictures"},
        {U"one\r\ntwo\nthree\rfour", "one\rtwo\rthree\rfour"},
        {U"a\tb\x1b[31mc\x07", "a\tb[31mc"},      // an escape or a bell from a pasted text is not a key
        {U"J\u00e4ger \u2591", "J\x84ger \xb0"},  // as code page 437
    };
    for (const auto& c : cases) {
        host::PasteFeeder paste;
        paste.add(c.text);
        EXPECT_EQ(read_all(paste, keyboard), c.typed);
    }
    // A key the person typed waits its turn: the paste goes on once the buffer is empty.
    host::PasteFeeder paste;
    keyboard.type(U'x');
    paste.add(U"yz");
    paste.pump(keyboard);
    EXPECT_EQ(keyboard.count(), 1);
    EXPECT_EQ(read_all(paste, keyboard), "xyz");
    // A huge paste is cut at the limit instead of growing without end.
    host::PasteFeeder huge;
    huge.add(std::u32string(host::PasteFeeder::limit + 500, U'a'));
    EXPECT_EQ(read_all(huge, keyboard).size(), host::PasteFeeder::limit);
}

TEST(Paste, OnlyTextWithoutAKeyIsAPaste) {
    EXPECT_TRUE(host::is_paste({0, false, true, U"ab"}));
    EXPECT_FALSE(host::is_paste({0, false, true, U"a"}));
    EXPECT_FALSE(host::is_paste({0x1E, false, true, U"ab"}));
}

}  // namespace
