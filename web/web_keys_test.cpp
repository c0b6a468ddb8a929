// The page's keys as PC keys: the physical position KeyboardEvent.code names, and the character
// the person's layout made, which goes along only where the PC's keyboard may need it.
#include "host/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CodeCase {
    const char* code;
    std::uint8_t scan;
    bool extended;
};

TEST(WebKeys, CodesNameThePcKeyAtTheirPosition) {
    const CodeCase cases[] = {
        {"KeyA", 0x1E, false},       {"KeyZ", 0x2C, false},
        {"Digit1", 0x02, false},     {"Digit0", 0x0B, false},
        {"F1", 0x3B, false},         {"F10", 0x44, false},
        {"F12", 0x58, false},        {"Enter", 0x1C, false},
        {"NumpadEnter", 0x1C, true}, {"ArrowUp", 0x48, true},
        {"Numpad8", 0x48, false},    {"ControlRight", 0x1D, true},
        {"AltRight", 0x38, true},    {"IntlBackslash", 0x56, false},
        {"Backquote", 0x29, false},  {"NumpadDivide", 0x35, true},
        {"Pause", 0x46, true},       {"IntlRo", 0x73, false},
        {"IntlYen", 0x7D, false},    {"Convert", 0x79, false},
    };
    for (const CodeCase& c : cases) {
        const host::PcKey key = host::pc_key_for_code(c.code);
        EXPECT_EQ(key.scan, c.scan) << c.code;
        EXPECT_EQ(key.extended, c.extended) << c.code;
    }
    for (const char* none : {"", "F13", "KeyAA", "Key", "Digit", "MetaLeft", "ContextMenu", "Fn"}) {
        EXPECT_EQ(host::pc_key_for_code(none).scan, 0) << none;
    }
}

TEST(WebKeys, TheLayoutsCharacterGoesWithATypewriterKeyAlone) {
    pc::KeyEvent event;
    // A German layout's Z position (the US Y) brings its "z"; the PC keyboard decides.
    ASSERT_TRUE(host::web_key_event("KeyY", true, "z", false, event));
    EXPECT_EQ(event.scan, 0x15);
    EXPECT_TRUE(event.down);
    EXPECT_EQ(event.text, U"z");
    ASSERT_TRUE(host::web_key_event("Semicolon", true, "\xC3\xB6", false, event));  // ö
    EXPECT_EQ(event.text, U"\u00F6");
    // Ro and Yen have no US character: what the Japanese layout makes of them goes along.
    ASSERT_TRUE(host::web_key_event("IntlRo", true, "_", false, event));
    EXPECT_EQ(event.scan, 0x73);
    EXPECT_EQ(event.text, U"_");
    // With Ctrl or Alt, on the way up, for keys outside the typewriter block and for key names,
    // the key goes alone.
    ASSERT_TRUE(host::web_key_event("KeyC", true, "c", true, event));
    EXPECT_TRUE(event.text.empty());
    ASSERT_TRUE(host::web_key_event("KeyC", false, "c", false, event));
    EXPECT_FALSE(event.down);
    EXPECT_TRUE(event.text.empty());
    ASSERT_TRUE(host::web_key_event("ArrowLeft", true, "ArrowLeft", false, event));
    EXPECT_TRUE(event.text.empty());
    ASSERT_TRUE(host::web_key_event("Quote", true, "Dead", false, event));
    EXPECT_TRUE(event.text.empty());
    EXPECT_FALSE(host::web_key_event("MetaLeft", true, "Meta", false, event));
}

}  // namespace
