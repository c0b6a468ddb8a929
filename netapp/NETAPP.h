// The network application generator: a bulletin-board operator's application to join the VuR
// network, one straight sequence of text screens from the opening note to the written file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/programs.h"
#include "pc/screen.h"

namespace netapp {

using ScreenImage = pc::ScreenImage;
using PaletteTable = std::array<std::uint8_t, 768>;

// The program's globals, its data segment: each run starts from these values.
struct DATA {
    // Program flow and questionnaire.
    std::string FileName;
    std::array<std::string, 15> Answer;    // 1 to 14, as the form's rows
    std::array<std::string, 4> Statement;  // 1 to 3
    // Music settings.
    std::uint16_t Device = 0;
    std::uint16_t MixRate = 10000;
    std::uint16_t EndMode = 4;
    std::uint16_t SlideSwitch = 0;
    std::uint16_t SetupStatus = 0;
    std::string ModName = "vur.mod";
    // Text screen effects: the colour table as the program found it and as it stands.
    PaletteTable StartPalette{}, WorkPalette{};
    std::uint16_t StartSum = 0;
    // Credit state.
    std::uint16_t LeftColumn = 0, RightColumn = 0, Frame = 0;
    // What the application file holds, line by line; set while it is being written.
    std::vector<std::string> AppLines;
    bool WritingApp = false;
};
// The running process's.
DATA& DS();

// Program flow and questionnaire.
void MAIN();
void StartMusic();

// The application file.
void WriteAppFile();

// Text screen effects.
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
inline constexpr pc::ProgramInfo PROGRAM{"NETAPP", &MAIN, 64 * 1024};

}  // namespace netapp
