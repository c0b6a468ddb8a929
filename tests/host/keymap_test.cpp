// The one physical key map: each row one key, found by its USB usage and by its browser name
// alike, each key where a PC's set-1 chart has it, and each typewriter key typing on the PC's
// US layout what its name says.
#include "host/keymap.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "pc/keyboard.h"

namespace {

using host::PcKey;

// Tests the key map from both sides, by USB usage and by browser name, and in three ways. The
// first test walks the map's own rows and asks both lookups for each, the second passes the keys
// found to pc::bios_keystroke and looks at the character, and the third compares them with a chart
// written out by hand. The chart holds keys as show writes them, such as "E0 1C" for an extended
// key and "1C" for a plain one.
std::string show(PcKey key) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%02X", key.extended ? "E0 " : "", key.scan);
    return text;
}

TEST(KeyMap, EveryRowIsOneKeyFoundByItsUsageAndItsName) {
    std::set<unsigned> usages;
    std::set<std::string_view> codes;
    // The scan code alone does not tell keys apart: Enter and the keypad's Enter are both 1C and
    // differ in the extended flag. The value is the name of the row that came first, for the
    // failure message.
    std::map<std::pair<int, bool>, std::string_view> pc_keys;
    for (const host::PhysicalKey& row : host::physical_keys) {
        const PcKey key{row.scan, row.grey};
        const std::string name =
            row.code.empty() ? "usage " + std::to_string(row.usb) : std::string(row.code);
        EXPECT_TRUE(usages.insert(row.usb).second) << name << ": its usage is another row's";
        // Scan 0 is what the lookups give for an unknown key, so a row holding it would look like
        // no row.
        EXPECT_GT(row.scan, 0) << name;
        EXPECT_LT(row.scan, 0x80) << name << ": a make code has its top bit clear";
        EXPECT_EQ(host::pc_key_for_usb(row.usb), key) << name;
        // Rows without a browser name stop here, so one of them may send the same PC key as a
        // named row.
        if (row.code.empty()) continue;
        EXPECT_TRUE(codes.insert(row.code).second) << name << ": named twice";
        EXPECT_EQ(host::pc_key_for_code(row.code), key) << name;
        // When the pair is already there, emplace adds nothing and returns the earlier entry, so
        // other names the row it clashes with.
        const auto [other, fresh] = pc_keys.emplace(std::pair{row.scan, row.grey}, row.code);
        EXPECT_TRUE(fresh) << name << " sends what " << other->second << " sends";
    }
    // The one position the browser names by another key is that key for the PC too.
    EXPECT_EQ(host::pc_key_for_usb(0x32), host::key_at("Backslash"));

    // Where the names count, the usages count along with them.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // A is 0x04 and Z is 0x04 + 25 = 0x1D. Two failed lookups would also be equal here; the
        // typing test below is what catches a letter missing from both.
        EXPECT_EQ(host::pc_key_for_usb(0x04u + (letter - 'A')),
                  host::pc_key_for_code(std::string("Key") + letter))
            << letter;
    }
    // USB usages put 0 after 9, so the count runs to 10 and the name takes the remainder: 1 is
    // usage 0x1E and "Digit1", 10 is 0x27 and "Digit0". The keypad does the same from 0x59 to
    // 0x62.
    for (int digit = 1; digit <= 10; ++digit) {
        const std::string name = "Digit" + std::to_string(digit % 10);
        EXPECT_EQ(host::pc_key_for_usb(0x1Du + digit), host::pc_key_for_code(name)) << name;
        const std::string pad = "Numpad" + std::to_string(digit % 10);
        EXPECT_EQ(host::pc_key_for_usb(0x58u + digit), host::pc_key_for_code(pad)) << pad;
    }
    for (int n = 1; n <= 12; ++n) {
        const std::string name = "F" + std::to_string(n);
        EXPECT_EQ(host::pc_key_for_usb(0x39u + n), host::pc_key_for_code(name)) << name;
        // F1 to F10 run from 0x3B to 0x44, but F11 and F12 lie apart: 0x4C + 11 = 0x57 and 0x4C +
        // 12 = 0x58.
        EXPECT_EQ(host::pc_key_for_code(name).scan, n <= 10 ? 0x3A + n : 0x4C + n) << name;
    }
}

TEST(KeyMap, EachTypewriterAndKeypadKeyTypesWhatItsNameSays) {
    const struct {
        std::string code;
        char typed;
        // Rows that leave this out are typed with the locks off.
        std::uint8_t locks = 0;
    } cases[] = {
        {"Minus", '-'},
        {"Equal", '='},
        {"BracketLeft", '['},
        {"BracketRight", ']'},
        {"Backslash", '\\'},
        {"Semicolon", ';'},
        {"Quote", '\''},
        {"Backquote", '`'},
        {"Comma", ','},
        {"Period", '.'},
        {"Slash", '/'},
        {"Space", ' '},
        {"Enter", '\r'},
        {"NumpadEnter", '\r'},
        {"Tab", '\t'},
        {"Backspace", '\b'},
        {"Escape", '\x1B'},
        {"NumpadMultiply", '*'},
        {"NumpadSubtract", '-'},
        {"NumpadAdd", '+'},
        {"NumpadDivide", '/'},
        {"NumpadDecimal", '.', pc::lock_num},
        // The grey keys ignore Num Lock; the keypad's own keys follow it.
        {"ArrowUp", 0, pc::lock_num},
        {"Insert", 0, pc::lock_num},
        {"Delete", 0, pc::lock_num},
        {"PageDown", 0, pc::lock_num},
    };
    // Gives -1 when the BIOS has no keystroke for the key, which keeps that apart from character
    // 0, the answer for keys such as the arrows that type no character.
    const auto typed = [](PcKey key, std::uint8_t locks) {
        const auto keystroke = pc::bios_keystroke(key.scan, key.extended, locks);
        return keystroke ? keystroke->character : -1;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typed(host::pc_key_for_code(c.code), c.locks), c.typed) << c.code;
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // With no Shift and no Caps Lock the letter comes out small: KeyQ types 'q'.
        EXPECT_EQ(typed(host::pc_key_for_code(std::string("Key") + letter), 0), letter - 'A' + 'a') << letter;
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
        EXPECT_EQ(typed(host::pc_key_for_code(std::string("Digit") + digit), 0), digit) << digit;
        // Needs Num Lock on, since without it the keypad's digit keys act as cursor and editing
        // keys.
        EXPECT_EQ(typed(host::pc_key_for_code(std::string("Numpad") + digit), pc::lock_num), digit) << digit;
    }
}

TEST(KeyMap, KeysSitWhereASetOneChartHasThem) {
    const struct {
        unsigned usb;
        const char* code;
        const char* pc;
    } cases[] = {
        {0x87, "IntlRo", "73"},          {0x89, "IntlYen", "7D"},       {0x8A, "Convert", "79"},  // Henkan
        {0x8B, "NonConvert", "7B"},                                                               // Muhenkan
        {0x88, "KanaMode", "70"},  // Katakana/Hiragana
        {0x85, "NumpadComma", "7E"},     {0x64, "IntlBackslash", "56"}, {0x58, "NumpadEnter", "E0 1C"},
        {0x54, "NumpadDivide", "E0 35"}, {0xE0, "ControlLeft", "1D"},   {0xE4, "ControlRight", "E0 1D"},
        {0xE2, "AltLeft", "38"},         {0xE6, "AltRight", "E0 38"},   {0xE1, "ShiftLeft", "2A"},
        {0xE5, "ShiftRight", "36"},      {0x48, "Pause", "E0 46"},      {0x46, "PrintScreen", "E0 37"},
        {0x47, "ScrollLock", "46"},      {0x53, "NumLock", "45"},       {0x39, "CapsLock", "3A"},
        {0x4A, "Home", "E0 47"},         {0x4D, "End", "E0 4F"},        {0x50, "ArrowLeft", "E0 4B"},
        {0x5D, "Numpad5", "4C"},         {0x62, "Numpad0", "52"},
    };
    for (const auto& c : cases) {
        // One expected text serves both lookups, so a row fails if either the usage or the name
        // leads elsewhere.
        EXPECT_EQ(show(host::pc_key_for_usb(c.usb)), c.pc) << c.code;
        EXPECT_EQ(show(host::pc_key_for_code(c.code)), c.pc) << c.code;
    }
    // The Windows and menu keys, Korean Hangul and Hanja, keys past F12 and usages out of range
    // are not the PC's.
    for (const unsigned usb : {0x00u, 0x01u, 0x65u, 0x68u, 0x90u, 0x91u, 0xE3u, 0xE7u, 0xE8u, 0x1000u}) {
        EXPECT_EQ(host::pc_key_for_usb(usb).scan, 0) << usb;
    }
    // Names match whole and in their exact case, so "keya" and "KeyA " find nothing. The empty
    // name must not find one of the rows that have no browser name.
    for (const char* code : {"", "MetaLeft", "MetaRight", "ContextMenu", "Lang1", "F13", "keya", "KeyA "}) {
        EXPECT_EQ(host::pc_key_for_code(code).scan, 0) << code;
    }
}

}  // namespace
