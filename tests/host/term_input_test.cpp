// Terminal bytes back to PC keystrokes: the sequences of the common terminals, control bytes,
// UTF-8, a lone Esc told from the start of a sequence by time.
#include "host/term/term_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

using namespace std::chrono_literals;
using clock_type = host::TerminalInput::clock;

std::string show(const std::vector<pc::Keystroke>& keys) {
    std::string out;
    for (const pc::Keystroke& k : keys) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%02X/%02X", out.empty() ? "" : " ", k.character, k.scan);
        out += text;
    }
    return out;
}

// What the events typed on a PC keyboard with these locks; Ctrl+Break shows as "break".
std::string typed(const std::vector<pc::KeyEvent>& events, std::uint8_t locks = 0) {
    pc::Machine machine;
    pc::Keyboard& keyboard = machine.keyboard();
    keyboard.reset();
    keyboard.set_shift_flags(locks);
    for (const pc::KeyEvent& e : events) keyboard.key(e);
    std::vector<pc::Keystroke> keys;
    for (pc::Keystroke k; keyboard.pop(k);) keys.push_back(k);
    std::string out = show(keys);
    if (keyboard.take_break()) out += out.empty() ? "break" : " break";
    if ((keyboard.shift_flags() & 0x0F) != 0) out += " (a modifier left held)";
    return out;
}

// Everything fed at once and decoded after the Esc wait.
std::string decode(std::string_view bytes, std::uint8_t locks = 0) {
    host::TerminalInput input;
    const auto t0 = clock_type::now();
    input.feed(bytes, t0);
    std::vector<pc::KeyEvent> events;
    input.decode(t0 + 100ms, events);
    return typed(events, locks);
}

TEST(TerminalInput, EveryKeyTheTerminalsSend) {
    const struct {
        const char* bytes;
        const char* expected;
    } cases[] = {
        {"a", "61/1E"},
        {"A", "41/1E"},
        {"!", "21/02"},
        {"~", "7E/29"},
        {" ", "20/39"},
        {"\r", "0D/1C"},
        {"\t", "09/0F"},
        {"\x7f", "08/0E"},
        {"\x08", "08/0E"},
        {"\n", "0A/24"},
        {"\x01", "01/1E"},
        {"\x1a", "1A/2C"},
        {"\x1c", "1C/2B"},
        {"\x1f", "1F/0C"},
        {"\0", "00/03"},
        // Cursor keys, normal and application mode.
        {"\x1b[A", "00/48"},
        {"\x1b[B", "00/50"},
        {"\x1b[C", "00/4D"},
        {"\x1b[D", "00/4B"},
        {"\x1bOA", "00/48"},
        {"\x1bOD", "00/4B"},
        {"\x1b[H", "00/47"},
        {"\x1b[F", "00/4F"},
        {"\x1bOH", "00/47"},
        {"\x1bOF", "00/4F"},
        // VT220 editing keys, xterm, rxvt and the Linux console alike.
        {"\x1b[1~", "00/47"},
        {"\x1b[7~", "00/47"},
        {"\x1b[4~", "00/4F"},
        {"\x1b[8~", "00/4F"},
        {"\x1b[2~", "00/52"},
        {"\x1b[3~", "00/53"},
        {"\x1b[5~", "00/49"},
        {"\x1b[6~", "00/51"},
        // Function keys.
        {"\x1bOP", "00/3B"},
        {"\x1bOS", "00/3E"},
        {"\x1b[11~", "00/3B"},
        {"\x1b[14~", "00/3E"},
        {"\x1b[15~", "00/3F"},
        {"\x1b[17~", "00/40"},
        {"\x1b[21~", "00/44"},
        {"\x1b[23~", "00/85"},
        {"\x1b[24~", "00/86"},
        {"\x1b[[A", "00/3B"},
        {"\x1b[[E", "00/3F"},
        // Modifiers: 2 Shift, 3 Alt, 5 Ctrl.
        {"\x1b[1;5A", "00/8D"},
        {"\x1b[1;3B", "00/A0"},
        {"\x1b[1;2A", "00/48"},
        {"\x1b[1;5H", "00/77"},
        {"\x1b[3;5~", "00/93"},
        {"\x1b[5;5~", "00/84"},
        {"\x1b[1;2P", "00/54"},
        {"\x1b[15;5~", "00/62"},
        {"\x1b[24;3~", "00/8C"},
        {"\x1bO2P", "00/54"},
        {"\x1b[Z", "00/0F"},
        // Esc before a key is Alt.
        {"\x1bx", "00/2D"},
        {"\x1b"
         "1",
         "00/78"},
        {"\x1b\r", "00/1C"},
        {"\x1b\x7f", "00/0E"},
        // Keys that some terminals report in full.
        {"\x1b[27;5;9~", "00/94"},
        {"\x1b[97;3u", "00/1E"},
        // Text outside ASCII: its code-page-437 code, scan code 0; none when it has no code.
        {"\xc3\xa9", "82/00"},
        {"\xe2\x96\x91", "B0/00"},
        {"\xe2\x82\xac", ""},
        // Several at once, and what nobody knows.
        {"\x1b[Aa\x1b[B", "00/48 61/1E 00/50"},
        {"\x1b[99xb", "62/30"},
        {"\x1b[200~q\x1b[201~", "71/10"},
        {"\x1b[?1;2c", ""},
    };
    for (const auto& c : cases) {
        // A NUL byte stands alone in its entry.
        const std::string_view bytes =
            c.bytes[0] == '\0' ? std::string_view("\0", 1) : std::string_view(c.bytes);
        EXPECT_EQ(decode(bytes), c.expected) << testing::PrintToString(std::string(bytes));
    }
}

// Bytes that are not UTF-8 come from a terminal set to Latin-1: each is its character, in code
// page 437 where it has a code; C1 control bytes are no text.
TEST(TerminalInput, LatinOneBytesAreTheirCharacters) {
    EXPECT_EQ(decode("J\xe4ger"), "4A/24 84/00 67/22 65/12 72/13");
    EXPECT_EQ(decode("\xff\xe9\xb0"), "98/00 82/00 F8/00");
    EXPECT_EQ(decode("\xc3\xa4\xe4\xc3"), "84/00 84/00");  // UTF-8 and Latin-1 side by side, Ã has no code
    EXPECT_EQ(decode("\x85\xa0"), "FF/00");                // NEL is no text; no-break space
    // The lead of a sequence waits for the rest, as long as more may be coming.
    host::TerminalInput input;
    std::vector<pc::KeyEvent> events;
    const auto t0 = clock_type::now();
    input.feed("\xc3", t0);
    input.decode(t0 + 1ms, events);
    EXPECT_EQ(typed(events), "");
    input.feed("\xa9", t0 + 2ms);
    input.decode(t0 + 3ms, events);
    EXPECT_EQ(typed(events), "82/00");
    events.clear();
    input.feed("\xe4", t0 + 4ms);
    input.decode(t0 + 4ms + host::TerminalInput::escape_wait, events);
    EXPECT_EQ(typed(events), "84/00");
}

// What a terminal answers to a question (its colours, its name, where the cursor is, what it
// can do) is no typing, while the keys that share its first bytes still are.
TEST(TerminalInput, TheTerminalsAnswersAreNoKeys) {
    const struct {
        const char* bytes;
        const char* expected;
    } cases[] = {
        {"\x1b]11;rgb:0000/0000/0000\x1b\\a", "61/1E"},  // background colour, ST
        {"\x1b]10;rgb:ffff/ffff/ffff\x07"
         "a",
         "61/1E"},                        // foreground colour, BEL
        {"\x1bP>|XTerm(388)\x1b\\", ""},  // XTVERSION
        {"\x1bP!|00000000\x1b\\", ""},    // tertiary attributes
        {"\x1bP1$r0m\x1b\\", ""},         // a setting reported
        {"\x1b_Gi=1;OK\x1b\\", ""},       // a graphics protocol's answer
        {"\x1b[24;80R", ""},              // cursor position
        {"\x1b[1;80R", ""},
        {"\x1b[?24;80;1R", ""},
        {"\x1b[?62;22c\x1b[>41;388;0c", ""},  // device attributes
        {"\x1b[0n", ""},
        // The keys they look like.
        {"\x1bOR", "00/3D"},
        {"\x1b[1;2R", "00/56"},  // Shift+F3
        {"\x1b[R", "00/3D"},
        // Alt with ] or P, then typing: no answer ends that way.
        {"\x1b]a\r", "00/1B 61/1E 0D/1C"},
        {"\x1bP", "00/19"},
        {"\x1b]", "00/1B"},
        {"\x1b]x\x1b[A", "00/1B 78/2D 00/48"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.bytes), c.expected) << testing::PrintToString(std::string(c.bytes));
    // An answer split across reads is dropped whole.
    host::TerminalInput input;
    std::vector<pc::KeyEvent> events;
    const auto t0 = clock_type::now();
    input.feed("\x1b]11;rgb:00", t0);
    input.decode(t0 + 1ms, events);
    input.feed("00/0000/0000\x07q", t0 + 2ms);
    input.decode(t0 + 3ms, events);
    EXPECT_EQ(typed(events), "71/10");
}

TEST(TerminalInput, TheEmulatedLocksDecideTyping) {
    EXPECT_EQ(decode("aB1", pc::lock_caps), "41/1E 62/30 31/02");
    // The keypad in application mode is the keypad's keys: Num Lock says what they type.
    EXPECT_EQ(decode("\x1bOw\x1bOj\x1bOo", 0), "00/47 2A/37 2F/35");
    EXPECT_EQ(decode("\x1bOw", pc::lock_num), "37/47");
}

TEST(TerminalInput, ALoneEscIsTheEscKeyOnceNothingFollows) {
    host::TerminalInput input;
    std::vector<pc::KeyEvent> events;
    const auto t0 = clock_type::now();
    input.feed("\x1b", t0);
    input.decode(t0 + 5ms, events);
    EXPECT_EQ(typed(events), "");  // could still be the start of a sequence
    input.decode(t0 + host::TerminalInput::escape_wait, events);
    EXPECT_EQ(typed(events), "1B/01");
}

// A bracketed paste is one event of its text, however its bytes arrive; escape sequences inside
// it are its text, not keys, and keys around it are keys.
TEST(TerminalInput, ABracketedPasteIsOneEventOfItsText) {
    const std::string sixty = "012345678901234567890123456789012345678901234567890123456789";
    const std::string bytes = "a\x1b[200~" + sixty + "\r\nJ\xc3\xa4ger \xe4\x1b[A\x1b[201~\x1b[B";
    for (const std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{5}}) {
        host::TerminalInput input;
        std::vector<pc::KeyEvent> events;
        const auto t0 = clock_type::now();
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            input.feed(std::string_view(bytes).substr(at, piece), t0);
            input.decode(t0, events);
        }
        input.decode(t0 + 100ms, events);
        std::vector<pc::KeyEvent> keys;
        std::vector<std::u32string> pastes;
        for (const pc::KeyEvent& e : events) {
            if (e.scan == 0 && e.text.size() > 1) {
                pastes.push_back(e.text);
            } else {
                keys.push_back(e);
            }
        }
        ASSERT_EQ(pastes.size(), 1u) << piece;
        EXPECT_EQ(pastes[0], std::u32string(sixty.begin(), sixty.end()) + U"\r\nJ\u00e4ger \u00e4\x1b[A")
            << piece;
        EXPECT_EQ(typed(keys), "61/1E 00/50") << piece;  // the a before and the Down after
    }
}

// A paste whose closing bracket never comes ends when the terminal goes quiet: the keys after it
// are keys again.
TEST(TerminalInput, APasteLeftOpenEndsWhenTheTerminalGoesQuiet) {
    host::TerminalInput input;
    std::vector<pc::KeyEvent> events;
    const auto t0 = clock_type::now();
    input.feed("\x1b[200~abc", t0);
    input.decode(t0 + 100ms, events);
    EXPECT_TRUE(events.empty());  // more may be on its way
    input.decode(t0 + host::TerminalInput::paste_pause, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, U"abc");
    events.clear();
    input.feed("\x1b[200~de", t0 + 1s);
    input.feed("q", t0 + 2s);
    input.decode(t0 + 2s + 100ms, events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].text, U"de");
    events.erase(events.begin());
    EXPECT_EQ(typed(events), "71/10");
}

TEST(TerminalInput, ASequenceSplitAcrossReadsIsOneKey) {
    host::TerminalInput input;
    std::vector<pc::KeyEvent> events;
    const auto t0 = clock_type::now();
    input.feed("\x1b[1;", t0);
    input.decode(t0 + 2ms, events);
    input.feed("5C", t0 + 3ms);
    input.decode(t0 + 4ms, events);
    EXPECT_EQ(typed(events), "00/74");  // Ctrl+Right
}

TEST(TerminalInput, AnUnfinishedSequenceThatStopsIsAltAndTyping) {
    EXPECT_EQ(decode("\x1b["), "00/1A");  // Alt+[
}

TEST(TerminalInput, CtrlCIsCtrlBreakAndNoKey) {
    EXPECT_EQ(decode("a\x03"), "61/1E break");
    EXPECT_EQ(decode("\x1b[99;5u"), "break");
    EXPECT_EQ(decode("\x1b\x03"), "break");
}

}  // namespace
