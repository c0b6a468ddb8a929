// The network application generator: a bulletin-board operator's application to join the VuR
// network, one straight sequence of text screens from the opening note to the written file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/programs.h"
#include "pc/screen.h"

using ScreenImage = pc::ScreenImage;

// Program flow and questionnaire.
void MAIN();
void StartMusic();
extern std::string FileName;
extern std::array<std::string, 15> Answer;    // 1 to 14, as the form's rows
extern std::array<std::string, 4> Statement;  // 1 to 3

// The application file.
void WriteAppFile();

// Text screen effects.
using PaletteTable = std::array<std::uint8_t, 768>;
extern PaletteTable StartPalette, WorkPalette;
extern std::uint16_t StartSum;
void StartEffects();  // the unit's start-up: the colour table as the program found it
void ReadPalette(PaletteTable& table);
void WritePalette(const PaletteTable& table);
void FadeDown(std::uint16_t delay);
void FadeUp(std::uint16_t delay);
void CursorHide();
void CursorUnderline();
void CursorBlock();
void SlideCredit();
void GlowText(const std::string& text, std::uint16_t delay);
void CreditIntro();
void PressEnterWait();
void TouchMeWait();

// A screen copied whole into colour text memory.
void ShowScreen(const ScreenImage& screen);

// As the pack's executables register it: netapp's own.
inline constexpr pc::ProgramInfo NETAPP_PROGRAM{"NETAPP", &MAIN, 64 * 1024};
