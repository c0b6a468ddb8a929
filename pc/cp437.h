// Code page 437 and Unicode. The PC shows glyphs for every code, 01h-1Fh and 7Fh included
// (☺ ☻ ♥ … ⌂), so this table is ours rather than a codec's, which would give control codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

char32_t cp437_to_unicode(std::uint8_t code);
// -1 when the character has no code-page-437 code.
int unicode_to_cp437(char32_t character);
std::string cp437_to_utf8(std::string_view text);
// Characters without a code become '?'.
std::string utf8_to_cp437(std::string_view text);
void append_utf8(std::string& out, char32_t character);

}  // namespace pc
