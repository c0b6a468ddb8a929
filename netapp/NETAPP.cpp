// Program flow and questionnaire, and the application file written at the end.
#include "netapp/NETAPP.h"

#include <span>
#include <string>
#include <vector>

#include "music/minimod.h"
#include "netapp_art.h"
#include "netapp_phones.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pascal.h"
#include "pc/process.h"

namespace netapp {

using namespace pc::pascal;

DATA& DS() { return pc::machine().process().data.get<DATA>(); }

namespace {

const ScreenImage& OpeningScreen = art::OPENING;
const ScreenImage& TitleScreen = art::TITLE;
const ScreenImage& FormScreen = art::FORM;
const ScreenImage& StatementScreen = art::STATEMENT;
const ScreenImage& UploadScreen = art::UPLOAD;
const ScreenImage& CreditScreen = art::CREDIT;
const ScreenImage& FinalScreen = art::FINAL;

constexpr int CO80 = 3;
constexpr int Font8x8 = 256;

// The phone numbers are settings of the build; the screens leave them a slot of their own.
constexpr int PhoneSlot = 20;

void PutPhone(int x, int y, const std::string& number) {
    for (int k = 0; k < PhoneSlot; ++k) {
        const auto at = static_cast<std::uint16_t>(((y - 1) * 80 + (x - 1 + k)) * 2);
        const char c = k < static_cast<int>(number.size()) ? number[static_cast<std::size_t>(k)] : ' ';
        pc::pokeb(pc::text_segment, at, static_cast<std::uint8_t>(c));
        pc::pokeb(pc::text_segment, static_cast<std::uint16_t>(at + 1), 0x0F);
    }
}

// The answers are all the run has made; when the file cannot take them they go to the first
// free of NETAPP.SAV, NETAPP1.SAV ... NETAPP9.SAV, straight through DOS, so that nothing in here
// can fail with a second run-time error. A rescue that did not fit whole is not left about.
void SaveAnswers() {
    pc::Dos& dos = pc::machine().dos();
    std::string name;
    for (int k = 0; k <= 9 && name.empty(); ++k) {
        const std::string candidate = k == 0 ? "NETAPP.SAV" : "NETAPP" + std::to_string(k) + ".SAV";
        const pc::DosResult there = dos.open(candidate, pc::OpenMode::read);
        if (there.ok()) dos.close(static_cast<std::uint16_t>(there.value));
        if (there.error == pc::dos_error::file_not_found) name = candidate;
    }
    if (name.empty()) return;
    const pc::DosResult made = dos.create(name);
    if (!made.ok()) return;
    const auto handle = static_cast<std::uint16_t>(made.value);
    std::string text;
    for (const std::string& line : DS().AppLines) text += line + "\r\n";
    const pc::DosResult written = dos.write(
        handle,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const bool whole = written.ok() && written.value == text.size() && dos.close(handle).ok();
    if (!whole) {
        dos.close(handle);
        dos.remove(name);
        return;
    }
    // On the screen above the report, which stays the run's one line on the host's error output.
    WriteLn("The answers are kept in " + name + ".");
}

// An I/O error ends the run with the run-time's report; the music is stopped before it, and
// answers the file did not take are saved aside.
void StopMusicOnError() {
    if (!ErrorAddr()) return;
    music::MODSTOP();
    if (DS().WritingApp) {
        DS().WritingApp = false;
        SaveAnswers();
    }
}

}  // namespace

void ShowScreen(const ScreenImage& screen) { pc::machine().memory.write_block(pc::text_segment, 0, screen); }

void StartMusic() {
    music::MODINIT();
    music::MODDEVICE(DS().Device);
    if (DS().Device == music::device_none) return;
    DS().MixRate = 10000;
    DS().SlideSwitch = 0;
    DS().EndMode = 4;
    music::MODVOLUME(255, 255, 255, 255);
    DS().ModName = "vur.mod";
    music::MODSETUP(DS().ModName.c_str(), DS().EndMode, DS().SlideSwitch, DS().MixRate, DS().Device,
                    DS().SetupStatus);
    switch (DS().SetupStatus) {
        case 1:
            WriteLn("Not a MOD");
            break;
        case 2:
            WriteLn("Already Playing a MOD");
            break;
        case 4:
            WriteLn("Out of Memory");
            break;
        default:
            break;
    }
}

void WriteAppFile() {
    const std::string M = "\xED";
    const std::string E = "\xF7";
    const std::string Labels[17] = {
        M + " handle " + M + " ",
        M + " full name " + M + " ",
        M + " voice number ",
        M + " city/state " + M + " ",
        M + " board phone " + M + " ",
        M + " board name " + M + " ",
        M + " bbs software " + M + " ",
        M + " front end mailer " + M + "  ",
        M + " when did you open " + M + " ",
        M + " number of users " + M + " ",
        M + " other networks " + M + " ",
        M + " other networks " + M + " ",
        M + " group affiliations " + M + " ",
        M + " group affiliations " + M + " ",
        E + " essay " + E + " ",
        E + " essay " + E + " ",
        E + " essay " + E + " ",
    };
    DS().AppLines = {
        "VuR Network Application Generator v1.0 Coded by Quorl(ZEFT.KiV.VurNet Node Coordinator)",
        std::string("Upload this file to Quillmarsh at ") + NETAPP_HQ_PHONE,
        std::string("Call my BBS, Dunvasket, at ") + NETAPP_AUTHOR_PHONE +
            " if you want want an app for your group.",
        "Thank you for applying to VurNet.",
        std::string(85, '\xC4'),
    };
    for (int k = 1; k <= 14; ++k)
        DS().AppLines.push_back(Labels[k - 1] + DS().Answer[static_cast<std::size_t>(k)]);
    for (int k = 1; k <= 3; ++k)
        DS().AppLines.push_back(Labels[13 + k] + DS().Statement[static_cast<std::size_t>(k)]);
    DS().WritingApp = true;
    TextFile AppFile;
    Assign(AppFile, DS().FileName);
    Rewrite(AppFile);
    for (const std::string& line : DS().AppLines) WriteLn(AppFile, line);
    Close(AppFile);
    DS().WritingApp = false;
}

void MAIN() {
    // The console's start-up comes before the program's first statement: the colour TextMode
    // gives back is the one under the cursor on the DOS screen, not on the opening screen.
    pc::pascal::start();
    StartEffects();
    SetExitProc(&StopMusicOnError);

    ShowScreen(OpeningScreen);
    PressEnterWait();

    StartMusic();

    TextMode(CO80 + Font8x8);
    ShowScreen(TitleScreen);
    PressEnterWait();

    TextMode(CO80);
    ClrScr();
    WriteLn("Save App as: (use format: first two letters of handle-vur.app) ");
    DS().FileName = ReadLn();

    CreditIntro();

    FadeDown(3);
    ShowScreen(FormScreen);
    FadeUp(3);
    CursorBlock();
    TextColor(15);
    for (int k = 1; k <= 14; ++k) {
        GotoXY(30, 3 + k);
        DS().Answer[static_cast<std::size_t>(k)] = ReadLn();
    }
    CursorUnderline();
    PressEnterWait();

    FadeDown(1);
    ShowScreen(StatementScreen);
    FadeUp(1);
    GotoXY(10, 12);
    DS().Statement[1] = ReadLn();
    GotoXY(10, 14);
    DS().Statement[2] = ReadLn();
    GotoXY(10, 16);
    DS().Statement[3] = ReadLn();
    TouchMeWait();

    FadeDown(1);
    ShowScreen(UploadScreen);
    PutPhone(30, 13, NETAPP_HQ_PHONE);
    FadeUp(1);
    PressEnterWait();

    FadeDown(1);
    ShowScreen(CreditScreen);
    PutPhone(38, 14, NETAPP_AUTHOR_PHONE);
    FadeUp(1);
    TouchMeWait();

    // The demo plays with the music going on; what it returns is not looked at.
    pc::machine().dos().exec("flames.exe", "");

    FadeDown(3);
    ShowScreen(FinalScreen);
    FadeUp(3);

    WriteAppFile();

    music::MODSTOP();
    Halt(0);
}

}  // namespace netapp
