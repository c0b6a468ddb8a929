// Key scripts: the grammar, its errors, and the feeding rules.
#include "host/keyscript.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "host/trace.h"
#include "pc/machine.h"

namespace {

using host::KeyScript;
using pc::Keystroke;

KeyScript parse(std::string_view text) {
    KeyScript script;
    host::ScriptError error;
    EXPECT_TRUE(host::parse_key_script(text, script, error)) << error.line << ": " << error.message;
    return script;
}

host::ScriptError refusal(std::string_view text) {
    KeyScript script;
    host::ScriptError error;
    EXPECT_FALSE(host::parse_key_script(text, script, error)) << text;
    EXPECT_TRUE(script.empty());
    return error;
}

// What a named key types on a keyboard with these locks.
std::optional<Keystroke> typed(const pc::KeyChord& chord, std::uint8_t locks = 0) {
    pc::Machine machine;
    pc::Keyboard& keyboard = machine.keyboard();
    keyboard.reset();
    keyboard.set_shift_flags(locks);
    keyboard.press_chord(chord);
    Keystroke out;
    if (!keyboard.pop(out)) return std::nullopt;
    EXPECT_TRUE(keyboard.empty());
    return out;
}

std::optional<Keystroke> typed_name(std::string_view name, std::uint8_t locks = 0) {
    const auto chord = host::chord_for_name(name);
    if (!chord) return std::nullopt;
    return typed(*chord, locks);
}

// Everything a script types under these locks, fed with the program taking each key at once;
// how many keys went in together each time in `batches`.
std::vector<Keystroke> fed(std::string_view text, std::uint8_t locks = 0,
                           std::vector<int>* batches = nullptr) {
    pc::machine().boot({});
    pc::Keyboard& keyboard = pc::machine().keyboard();
    keyboard.set_shift_flags(locks);
    host::ScriptFeeder feeder(parse(text));
    std::vector<Keystroke> keys;
    for (pc::nanoseconds now = 0; !feeder.used_up(); now += 1'000'000'000) {
        feeder.pump(now, keyboard, true, [](const std::string&) {});
        int batch = 0;
        for (Keystroke key; keyboard.pop(key); ++batch) keys.push_back(key);
        if (batches != nullptr && batch > 0) batches->push_back(batch);
    }
    return keys;
}

TEST(KeyNames, GiveTheBiosPairs) {
    const struct {
        const char* name;
        Keystroke key;
    } cases[] = {
        {"Enter", {13, 0x1C}},      {"esc", {27, 0x01}},     {"Tab", {9, 0x0F}},
        {"BKSP", {8, 0x0E}},        {"Space", {32, 0x39}},   {"Up", {0, 0x48}},
        {"Down", {0, 0x50}},        {"Left", {0, 0x4B}},     {"Right", {0, 0x4D}},
        {"Home", {0, 0x47}},        {"End", {0, 0x4F}},      {"PgUp", {0, 0x49}},
        {"PgDn", {0, 0x51}},        {"Ins", {0, 0x52}},      {"Del", {0, 0x53}},
        {"F1", {0, 0x3B}},          {"F10", {0, 0x44}},      {"F12", {0, 0x86}},
        {"Ctrl+H", {8, 0x23}},      {"Ctrl+A", {1, 0x1E}},   {"Alt+X", {0, 0x2D}},
        {"Shift+Tab", {0, 0x0F}},   {"Shift+F1", {0, 0x54}}, {"Ctrl+Left", {0, 0x73}},
        {"Ctrl+Enter", {10, 0x1C}}, {"Alt+1", {0, 0x78}},    {"a", {'a', 0x1E}},
        {"Shift+a", {'A', 0x1E}},   {"?", {'?', 0x35}},      {"Shift+Up", {0, 0x48}},
        {"Ctrl+Up", {0, 0x8D}},     {"Ctrl+Tab", {0, 0x94}},
    };
    for (const auto& c : cases) {
        const auto key = typed_name(c.name);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(*key, c.key) << c.name;
    }
    EXPECT_FALSE(host::chord_for_name("Bogus"));
    EXPECT_FALSE(host::chord_for_name("F13"));
    EXPECT_FALSE(host::chord_for_name("Ctrl+"));
    EXPECT_FALSE(host::chord_for_name("Ctrl+1"));  // a PC gives nothing for it
}

TEST(KeyNames, AreKeysUnderTheLocksAndTextIsWhatItSays) {
    // Named keys are pressed as a person would press them; the arrows are the grey ones.
    EXPECT_EQ(typed_name("a", pc::lock_caps), (Keystroke{'A', 0x1E}));
    EXPECT_EQ(typed_name("Up", pc::lock_num), (Keystroke{0, 0x48}));
    EXPECT_EQ(fed("\"a\" a", pc::lock_caps), (std::vector<Keystroke>{{'a', 0x1E}, {'A', 0x1E}}));
}

TEST(KeyScript, TextTypesTheKeysThatGiveEachCharacterOneAtATime) {
    std::vector<int> batches;
    const std::vector<Keystroke> expected = {{'a', 0x1E}, {'Z', 0x2C},  {'!', 0x02}, {' ', 0x39},
                                             {'"', 0x28}, {'\\', 0x2B}, {0x82, 0}};
    EXPECT_EQ(fed("\"aZ! \\\"\\\\é\"", 0, &batches), expected);
    EXPECT_EQ(batches, std::vector<int>(7, 1));
    // In a group, text goes in with the keys beside it.
    batches.clear();
    EXPECT_EQ(fed("{ \"ab\" Enter \"\" } \"\" \"c\"", 0, &batches),
              (std::vector<Keystroke>{{'a', 0x1E}, {'b', 0x30}, {13, 0x1C}, {'c', 0x2E}}));
    EXPECT_EQ(batches, (std::vector<int>{3, 1}));
}

TEST(KeyScript, WaitsSnapsGroupsAndComments) {
    const auto script = parse(
        "Enter # a comment \"not text\"\nwait 500ms wait 2s wait 35f\nsnap menu-1 { Down Down \"x\" } {}");
    const auto& steps = script.steps();
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].kind(), KeyScript::Kind::key);
    EXPECT_EQ(steps[1].wait_ns(), 500'000'000);
    EXPECT_EQ(steps[2].wait_ns(), 2'000'000'000);
    EXPECT_EQ(steps[3].wait_ns(), 35 * pc::frame_ns);
    EXPECT_EQ(steps[4].kind(), KeyScript::Kind::snap);
    EXPECT_EQ(script.text(steps[4]), "menu-1");
    EXPECT_EQ(steps[5].kind(), KeyScript::Kind::group);
    EXPECT_EQ(steps[5].group_size(), 3u);
    EXPECT_EQ(steps[5].line(), 3);
    EXPECT_EQ(script.text(steps[8]), "x");
}

TEST(KeyScript, MalformedScriptsNameTheirLine) {
    const struct {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"Enter\nBogus", 2, "unknown key \"Bogus\""},
        {"wait", 1, "wait needs a time"},
        {"wait 5 min", 1, "is not a time"},
        {"wait 5h", 1, "is not a time"},
        {"\n\n\"open", 3, "closing quote"},
        {"{ Down", 1, "closing }"},
        {"}", 1, "without its {"},
        {"snap", 1, "snap needs a name"},
        {"snap ../x", 1, "letters, digits"},
        {"{ { Down } }", 1, "group inside a group"},
        {"{ wait 5s }", 1, "only keys and text"},
        {"\"ok\n☃\"", 1, "no key on a PC keyboard: \"☃\""},
        {"\"\xff\"", 1, "not valid UTF-8"},
        // What a message quotes reaches no terminal as a command.
        {"\x1b[2J\x1b]0;x\x07", 1, "unknown key \"\\x1b[2J\\x1b]0;x\\x07\""},
        {"wait 5\x9b", 1, "\"5\\x9b\" is not a time"},
        {"{ J\xc3\xa4ger\xc2\x9b }", 1, "not \"J\xc3\xa4ger\\xc2\\x9b\""},
    };
    for (const auto& c : cases) {
        const host::ScriptError error = refusal(c.text);
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << ": " << error.message;
    }
    // A long word is quoted cut short.
    const host::ScriptError error = refusal(std::string(100'000, 'x'));
    EXPECT_EQ(error.message, "unknown key \"" + std::string(40, 'x') + "...\"");
}

// A script costs about what its text does: a long text is one step, whatever its length, and
// a script past the longest taken is refused before anything is made of it.
TEST(KeyScript, ALongTextIsOneStepAndTooLongAScriptIsRefused) {
    const std::string text(1'000'000, 'q');
    const KeyScript script = parse("\"" + text + "\"");
    ASSERT_EQ(script.steps().size(), 1u);
    EXPECT_EQ(script.text(script.steps()[0]), text);
    const std::string too_long(host::max_script_bytes + 1, ' ');
    EXPECT_NE(refusal(too_long).message.find("longer than 16 MB"), std::string::npos);
}

TEST(KeyScript, FeedsOneItemWhenTheBufferIsEmptyAndItsWaitHasPassed) {
    pc::machine().boot({});
    pc::Keyboard& keyboard = pc::machine().keyboard();
    host::ScriptFeeder feeder(parse("snap first Enter wait 10ms { Up Down } snap second Esc"));
    std::vector<std::string> snaps;
    const auto snap = [&snaps](const std::string& name) { snaps.push_back(name); };
    feeder.leading_snaps(snap);
    EXPECT_EQ(snaps, std::vector<std::string>{"first"});
    feeder.pump(0, keyboard, false, snap);
    EXPECT_EQ(keyboard.count(), 1);
    feeder.pump(1'000'000, keyboard, true, snap);
    EXPECT_EQ(keyboard.count(), 1);  // the buffer is not empty yet
    Keystroke key;
    keyboard.pop(key);
    feeder.pump(5'000'000, keyboard, true, snap);
    EXPECT_TRUE(keyboard.empty());  // 10 ms after the Enter went in
    feeder.pump(10'000'000, keyboard, false, snap);
    EXPECT_EQ(keyboard.count(), 2);  // the group together
    keyboard.pop(key);
    keyboard.pop(key);
    feeder.pump(11'000'000, keyboard, false, snap);
    EXPECT_EQ(snaps.size(), 1u);  // a snap waits for the program to look for a key
    feeder.pump(11'000'000, keyboard, true, snap);
    EXPECT_EQ(snaps.back(), "second");
    EXPECT_EQ(keyboard.count(), 1);  // and the key after it follows at once
    EXPECT_TRUE(feeder.used_up());
}

// A snap after the last key waits for the program to come to rest: a test for a key during a
// fade passes it by, a key read takes it; one followed by more keys goes at the first look.
TEST(KeyScript, ASnapAfterTheLastKeyWaitsForTheProgramToWaitForAKey) {
    pc::machine().boot({});
    pc::Keyboard& keyboard = pc::machine().keyboard();
    std::vector<std::string> snaps;
    const auto snap = [&snaps](const std::string& name) { snaps.push_back(name); };
    host::ScriptFeeder feeder(parse("Enter snap middle Esc snap end"));
    Keystroke key;
    feeder.pump(0, keyboard, false, snap);
    keyboard.pop(key);
    feeder.pump(1, keyboard, true, snap, false);
    EXPECT_EQ(snaps, std::vector<std::string>{"middle"});  // keys follow: the first test takes it
    keyboard.pop(key);
    feeder.pump(2, keyboard, true, snap, false);
    feeder.pump(3, keyboard, true, snap, false);
    EXPECT_EQ(snaps.size(), 1u);
    feeder.pump(4, keyboard, true, snap, true);
    EXPECT_EQ(snaps.back(), "end");
    EXPECT_TRUE(feeder.used_up());
}

// A burst of more keys than the BIOS buffer holds: the first 15 go in, each one after them
// beeps and is traced as dropped, and the script goes on once the program has taken them.
TEST(KeyScript, KeysBeyondTheBuffersFifteenAreDroppedWithABeep) {
    struct Watcher : pc::Monitor {
        std::vector<std::string> dropped;
        int beeps = 0;
        void frame(std::uint64_t) override {}
        void key_wanted(bool) override {}
        void event(const pc::TraceEvent& event) override {
            if (event.kind == "dropped") dropped.push_back(host::json_members(event));
        }
        void beep() override { ++beeps; }
    } watcher;
    pc::machine().boot({});
    pc::machine().set_monitor(&watcher);
    pc::Keyboard& keyboard = pc::machine().keyboard();
    host::ScriptFeeder feeder(parse("{ \"0123456789abcdefgh\" } Enter"));
    feeder.pump(0, keyboard, true, [](const std::string&) {});
    EXPECT_EQ(keyboard.count(), 15);
    EXPECT_EQ(watcher.beeps, 3);
    const std::vector<std::string> dropped = {"\"char\":102,\"scan\":33", "\"char\":103,\"scan\":34",
                                              "\"char\":104,\"scan\":35"};
    EXPECT_EQ(watcher.dropped, dropped);
    Keystroke key;
    std::string typed;
    while (keyboard.pop(key)) typed += static_cast<char>(key.character);
    EXPECT_EQ(typed, "0123456789abcde");
    feeder.pump(1, keyboard, true, [](const std::string&) {});
    ASSERT_TRUE(keyboard.pop(key));
    EXPECT_EQ(key.character, 13);
    EXPECT_TRUE(feeder.used_up());
    pc::machine().set_monitor(nullptr);
}

// Waits too long for any clock add up to never rather than wrapping round to a time long past.
TEST(KeyScript, WaitsPastAnyClockNeverFallDue) {
    pc::machine().boot({});
    pc::Keyboard& keyboard = pc::machine().keyboard();
    std::string script;
    for (int k = 0; k < 10; ++k) script += "wait 999999999s ";
    host::ScriptFeeder feeder(parse(script + "Enter"));
    feeder.pump(1'000'000'000, keyboard, true, [](const std::string&) {});
    EXPECT_TRUE(keyboard.empty());
    feeder.pump(std::numeric_limits<pc::nanoseconds>::max() - 1, keyboard, true, [](const std::string&) {});
    EXPECT_TRUE(keyboard.empty());
}

}  // namespace
