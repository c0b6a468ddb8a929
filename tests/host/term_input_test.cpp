// Terminal bytes back to PC keystrokes: the sequences of the common terminals, control bytes,
// UTF-8, a lone Esc told from the start of a sequence by time.
#include "host/term/term_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Everything fed at once and decoded after the Esc wait.
std::string decode(std::string_view bytes, std::uint8_t locks = 0) {
    host::TerminalInput input;
    const auto t0 = clock_type::now();
    input.feed(bytes, t0);
    std::vector<pc::Keystroke> keys;
    input.decode(t0 + 100ms, locks, keys);
    return show(keys);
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
        {"\xff", ""},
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

TEST(TerminalInput, TheEmulatedCapsLockSwapsLetterCase) {
    EXPECT_EQ(decode("aB1", pc::lock_caps), "41/1E 62/30 31/02");
}

TEST(TerminalInput, ALoneEscIsTheEscKeyOnceNothingFollows) {
    host::TerminalInput input;
    std::vector<pc::Keystroke> keys;
    const auto t0 = clock_type::now();
    input.feed("\x1b", t0);
    input.decode(t0 + 5ms, 0, keys);
    EXPECT_EQ(show(keys), "");  // could still be the start of a sequence
    input.decode(t0 + host::TerminalInput::escape_wait, 0, keys);
    EXPECT_EQ(show(keys), "1B/01");
}

TEST(TerminalInput, ASequenceSplitAcrossReadsIsOneKey) {
    host::TerminalInput input;
    std::vector<pc::Keystroke> keys;
    const auto t0 = clock_type::now();
    input.feed("\x1b[1;", t0);
    input.decode(t0 + 2ms, 0, keys);
    input.feed("5C", t0 + 3ms);
    input.decode(t0 + 4ms, 0, keys);
    EXPECT_EQ(show(keys), "00/74");  // Ctrl+Right
}

TEST(TerminalInput, AnUnfinishedSequenceThatStopsIsAltAndTyping) {
    host::TerminalInput input;
    std::vector<pc::Keystroke> keys;
    const auto t0 = clock_type::now();
    input.feed("\x1b[", t0);
    input.decode(t0 + 100ms, 0, keys);
    EXPECT_EQ(show(keys), "00/1A");  // Alt+[
}

TEST(TerminalInput, CtrlCEndsTheRunAndIsNoKey) {
    host::TerminalInput input;
    std::vector<pc::Keystroke> keys;
    const auto t0 = clock_type::now();
    input.feed("a\x03", t0);
    input.decode(t0, 0, keys);
    EXPECT_EQ(show(keys), "61/1E");
    EXPECT_TRUE(input.interrupted());
}

}  // namespace
