// The six application forms and the comments page they share. Every answer goes into the
// application file as soon as its field is left, so nothing typed is lost if the run ends early.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "joinapp/APP.h"
#include "joinapp/TEXT.h"
#include "joinapp_art.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace joinapp {

namespace {

struct Field {
    const char* Mask;
    std::int8_t Len;
    const char* Label;  // as written to the file, after its line break
    bool Rating;        // the answer is a mark out of ten
};

constexpr const char* PHONE = "[   ]   \xF9    ";
constexpr const char* B2 = "  ";
constexpr const char* B3 = "   ";
constexpr const char* B9 = "         ";
constexpr const char* B13 = "             ";
constexpr const char* B18 = "                  ";
constexpr const char* B24 = "                        ";
constexpr const char* B34 = "                                  ";
constexpr const char* B75 = "                                                                           ";
constexpr const char* RES = "    x    ";

constexpr Field HANDLE = {B24, 23, "Handle         : ", false};

// Fields 1 to 11, the same in every form.
// clang-format off
constexpr Field COMMON[11] = {
    {B24, 23, "Real Name    : ", false},
    {B2, 2, "Age          : ", false},
    {PHONE, 13, "Voice Phone  : ", false},
    {B34, 30, "Address      : ", false},
    {B34, 30, "             : ", false},
    {B34, 30, "             : ", false},
    {B34, 30, "Affiliations : ", false},
    {B34, 30, "BBS Name     : ", false},
    {PHONE, 13, "BBS Number   : ", false},
    {B13, 13, "BBS Software : ", false},
    {B13, 13, "BBS NUP      : ", false},
};
// clang-format on

constexpr Field ANSI_LAST[3] = {
    {B2, 2, "ANSi Rating  : ", true},
    {B3, 3, "Longest ANSi : ", false},
    {B13, 13, "Software     : ", false},
};
constexpr Field LIT_LAST[3] = {
    {B2, 2, "LIT Rating   : ", true},
    {B3, 3, "Longest LIT  : ", false},
    {B13, 13, "Software     : ", false},
};
constexpr Field VGA_LAST[3] = {
    {B2, 2, "VGA Rating   : ", true},
    {RES, 9, "Highest Res  : ", false},
    {B13, 13, "Software     : ", false},
};
constexpr Field CODER_LAST[3] = {
    {B2, 2, "Code Rating  : ", true},
    {B9, 9, "Best Prog    : ", false},
    {B13, 13, "Language     : ", false},
};
constexpr Field COURIER_LAST[2] = {
    {B3, 3, "Call LD?     : ", false},
    {B13, 13, "How Often    : ", false},
};
constexpr Field DISTRO_LAST[1] = {
    {B18, 16, "BBS Affils   : ", false},
};

constexpr const char* ORNAMENT = "\xFA\xF9\xFE\xF9\xFA";

// Told on the bottom row, clear of the form's fields and labels, in the menu's highlight
// colour; the colour of typed text is set back for the editor.
void SHOWTROUBLE() {
    const auto n = static_cast<int>(std::strlen(DS().TROUBLE));
    SETCURSPOS(static_cast<std::uint8_t>((80 - n) / 2), 24);
    SETTXTCOLOR(0x4F);
    PUTSTR(DS().TROUBLE, 80);
    SETTXTCOLOR(0x0F);
}

void FAILED(const char* What, int Code) {
    std::string_view why = pc::error_text(Code);
    if (why.empty()) why = "unknown error";
    std::snprintf(DS().TROUBLE, sizeof DS().TROUBLE, " Cannot %s %s: %.*s ", What, DS().fname,
                  static_cast<int>(why.size()), why.data());
    SHOWTROUBLE();
}

// One write, flushed at once. After a failure the file is given up: what reached the disk
// stays, nothing half-written follows it, and the form goes on to its end.
void PUTAPP(const char* Text) {
    if (DS().APP == nullptr) return;
    if (pc::crt::fputs(Text, DS().APP) < 0 || pc::crt::fflush(DS().APP) != 0 ||
        pc::crt::ferror(DS().APP) != 0) {
        FAILED("write", pc::crt::ferrno(DS().APP));
        pc::crt::fclose(DS().APP);
        DS().APP = nullptr;
    }
}

void PUTBLANKS(char* Out, int Count) {
    for (int k = 0; k < Count; ++k) Out[k] = ' ';
    Out[Count] = 0;
}

void FORM(const ScreenImage& Pic, int HeadBlanks, int TitleBlanks, const char* Title, const Field* Last,
          int LastCount) {
    char Str[75];
    char Line[160];
    std::int8_t Ret = 0;

    DS().TROUBLE[0] = 0;
    DS().QST = 0;
    DRAWPIC(Pic);
    FADEIN();
    SETTXTCOLOR(0x0F);

    // Esc ends a question like Enter: the result is not looked at.
    INPUTSTR(HANDLE.Mask, Str, HANDLE.Len, 0xFA, 0x08);
    MAKENAME(Str, DS().fname);
    DS().APP = pc::crt::fopen(DS().fname, "w");
    if (DS().APP == nullptr) FAILED("create", pc::crt::ferrno(nullptr));

    PUTBLANKS(Line, HeadBlanks);
    std::strcat(Line, "KiV \n");
    PUTAPP(Line);
    PUTBLANKS(Line, TitleBlanks);
    std::snprintf(Line + TitleBlanks, sizeof Line - static_cast<std::size_t>(TitleBlanks), "%s %s %s\n\n",
                  ORNAMENT, Title, ORNAMENT);
    PUTAPP(Line);
    std::snprintf(Line, sizeof Line, "%s%s", HANDLE.Label, Str);
    PUTAPP(Line);

    auto ASK = [&](const Field& F) {
        INPUTSTR(F.Mask, Str, F.Len, 0xFA, 0x08);
        std::snprintf(Line, sizeof Line, "\n%s%s%s", F.Label, Str, F.Rating ? "/10" : "");
        PUTAPP(Line);
    };
    for (const Field& F : COMMON) ASK(F);
    for (int k = 0; k < LastCount; ++k) ASK(Last[k]);

    FADEOUT();
    DRAWPIC(art::COMMENT);
    if (DS().TROUBLE[0] != 0) SHOWTROUBLE();
    FADEIN();
    SETTXTCOLOR(0x0F);

    PUTBLANKS(Line, 31);
    Line[0] = '\n';
    Line[1] = '\n';
    std::strcat(Line, "\xFE   COMMENTS   \xFE\n\n");
    PUTAPP(Line);

    // At least one line; Esc ends the comments after its line is written.
    DS().QST = 15;
    while (DS().QST < 30 && Ret != 1) {
        Ret = INPUTSTR(B75, Str, 74, 0x20, 0x0F);
        std::snprintf(Line, sizeof Line, "%s\n", Str);
        PUTAPP(Line);
    }

    if (DS().APP != nullptr) {
        if (pc::crt::fclose(DS().APP) != 0) FAILED("write", pc::crt::ferrno(nullptr));
        DS().APP = nullptr;
    }
    FADEOUT();
}

// Path separators, control codes and what DOS refuses in a name.
bool UNSAFE(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|+,;=[]", c) != nullptr;
}

char UPPER(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// DOS takes these names, whatever the extension, for its devices.
bool DEVICE(const char* Base) {
    static constexpr const char* NAMES[] = {"CON",  "NUL",  "PRN",  "AUX",  "COM1", "COM2",
                                            "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* Device : NAMES) {
        std::size_t k = 0;
        while (Device[k] != 0 && UPPER(Base[k]) == Device[k]) ++k;
        if (Device[k] == 0 && Base[k] == 0) return true;
    }
    return false;
}

}  // namespace

// Up to eight of the handle's characters, blanks and full stops left out, case kept. A
// character that cannot stand in a plain file name becomes '_', and a device's name gets a '_'
// behind it, so the answers always land in a file in the current directory. A handle with
// nothing left would name a bare ".APP", which DOS refuses and a directory listing hides: it
// is saved as NONAME.APP.
void MAKENAME(const char* Handle, char* Name) {
    std::uint8_t i = 0;
    std::uint8_t j = 0;
    while (Handle[i] != 0 && j < 8) {
        const char c = Handle[i];
        if (c != ' ' && c != '.') {
            Name[j] = UNSAFE(static_cast<unsigned char>(c)) ? '_' : c;
            j = static_cast<std::uint8_t>(j + 1);
        }
        i = static_cast<std::uint8_t>(i + 1);
    }
    if (j == 0) {
        std::memcpy(Name, "NONAME", 6);
        j = 6;
    }
    Name[j] = 0;
    if (DEVICE(Name)) Name[j++] = '_';  // device names are at most 6 characters long
    std::memcpy(Name + j, ".APP", 5);
}

void ANSI() { FORM(art::ANSI, 39, 24, "ANSi Artist Application", ANSI_LAST, 3); }
void LIT() { FORM(art::LIT, 38, 24, "Literature Application", LIT_LAST, 3); }
void VGA() { FORM(art::VGA, 38, 24, "VGA Artist Application", VGA_LAST, 3); }
void CODER() { FORM(art::CODE, 38, 26, "Coder Application", CODER_LAST, 3); }
void COURIER() { FORM(art::COUR, 38, 24, "Courier Application", COURIER_LAST, 2); }
void DISTRO() { FORM(art::SITE, 38, 24, "DiSTRO SiTE Application", DISTRO_LAST, 1); }

}  // namespace joinapp
