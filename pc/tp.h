// The Pascal run-time's console, as its Crt unit gives it: direct video writes at the cursor in
// TextAttr inside the full-screen window, with scrolling; line input with editing.
// Columns and rows count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::tp {

inline constexpr std::size_t readln_limit = 126;

void GotoXY(int x, int y);
int WhereX();
int WhereY();
void TextColor(std::uint8_t colour);       // low nibble and the blink bit 80h, as Crt does
void TextBackground(std::uint8_t colour);  // 0-7
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attribute);
void ClrScr();
void TextMode(int mode);  // 3 = CO80; adding 256 (Font8x8) gives 50 rows

void Write(std::string_view text);
void WriteLn(std::string_view text = {});
void WriteChar(char character);

// Reads a line with DOS's editing (Backspace, Esc clears, Enter ends), echoing as typed; at
// most 126 characters, a key beyond that beeps. The line break is echoed.
std::string ReadLn();
char ReadKey();
bool KeyPressed();
void Delay(unsigned milliseconds);

}  // namespace pc::tp
