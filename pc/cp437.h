// Code page 437 and Unicode. The PC shows glyphs for every code, 01h-1Fh and 7Fh included
// (☺ ☻ ♥ … ⌂), so this table is ours rather than a codec's, which would give control codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pc {

char32_t cp437_to_unicode(std::uint8_t code);
// -1 when the character has no code-page-437 code.
int unicode_to_cp437(char32_t character);
std::string cp437_to_utf8(std::string_view text);
// Characters without a code become '?'.
std::string utf8_to_cp437(std::string_view text);
void append_utf8(std::string& out, char32_t character);
// One UTF-8 sequence from the front of non-empty `text`: the character and its length. A
// malformed sequence gives U+FFFD for its first byte alone.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text);
inline constexpr char32_t replacement_character = 0xFFFD;
// How many bytes the UTF-8 sequence that starts with `lead` takes; 0 when it cannot start one.
constexpr std::size_t utf8_sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace pc
