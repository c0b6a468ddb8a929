// The line editor: one answer typed into one field of a form, over the field's template.
#include <cstdint>

#include "joinapp/APP.h"
#include "joinapp/TEXT.h"

namespace joinapp {

namespace {

// Signed 8-bit steps. The editor's indices never leave 0..127, so these never wrap in use; the
// conversion back to int8_t is the modular one C++20 defines, not an overflow.
std::int8_t INC(std::int8_t v) { return static_cast<std::int8_t>(v + 1); }
std::int8_t DEC(std::int8_t v) { return static_cast<std::int8_t>(v - 1); }

std::uint8_t COLUMN(int offset) { return static_cast<std::uint8_t>(DS().X + offset); }

}  // namespace

std::int8_t INPUTSTR(const char* Mask, char* Str, std::int8_t Len, std::uint8_t blank, std::uint8_t col) {
    std::int8_t l = 0;
    std::uint8_t Key = 0;
    std::uint8_t Scan = 0;
    std::int8_t Flag = 0;
    std::int8_t INS = 0;
    std::int8_t exit = 0;

    DS().X = DS().POS[DS().LIB][DS().QST].x;
    DS().Y = DS().POS[DS().LIB][DS().QST].y;
    DS().QST = INC(DS().QST);

    for (int k = 0; k <= Len; ++k) Str[k] = 0;
    std::int8_t i = 0;
    DEFCURS(7, 7);

    // One step of Backspace: the freed cell at the end of the text shows the template again,
    // judged by the template character at the new cursor index, as the editor always did.
    auto DELBACK = [&] {
        i = DEC(i);
        for (int k = i; k < l; ++k) Str[k] = Str[k + 1];
        SETCURSPOS(COLUMN(l - 1), static_cast<std::uint8_t>(DS().Y));
        SETTXTCOLOR(col);
        PCHAR(Mask[i] == ' ' ? blank : static_cast<std::uint8_t>(Mask[i]));
        SETTXTCOLOR(0x0F);
        Str[l] = 0;
        l = DEC(l);
    };

    while (exit == 0) {
        Flag = 0;
        // The cursor never rests on a fixed template character: it is written in as reached.
        while (i < Len && Mask[i] != ' ') {
            Str[i] = Mask[i];
            i = INC(i);
        }
        if (i > l) l = i;

        SETCURSPOS(static_cast<std::uint8_t>(DS().X), static_cast<std::uint8_t>(DS().Y));
        PUTSTR(Str, l);
        SETCURS(COLUMN(i), static_cast<std::uint8_t>(DS().Y));
        SCANKEY(Key, Scan);

        if (Scan == 0x52 && Key == 0) {  // Insert
            Flag = 1;
            INS = INS != 0 ? 0 : 1;
            if (INS != 0) {
                DEFCURS(0, 7);
            } else {
                DEFCURS(7, 7);
            }
        } else if (Scan == 0x0E && Key == 8) {  // Backspace
            Flag = 1;
            if (i > 0) {
                DELBACK();
                while (i > 0 && Mask[i] != ' ') DELBACK();
            }
        } else if (Scan == 0x53 && Key == 0) {  // Delete
            Flag = 1;
            if (i < l) {
                for (int k = i; k < l; ++k) Str[k] = Str[k + 1];
                SETCURSPOS(COLUMN(l - 1), static_cast<std::uint8_t>(DS().Y));
                SETTXTCOLOR(col);
                PCHAR(blank);
                SETTXTCOLOR(0x0F);
                Str[l] = 0;
                l = DEC(l);
            }
        } else if (Scan == 0x4B && Key == 0) {  // Left
            Flag = 1;
            if (i > 0) i = DEC(i);
            while (i > 0 && Mask[i] != ' ') i = DEC(i);
        } else if (Scan == 0x4D && Key == 0) {  // Right
            Flag = 1;
            if (i < l) i = INC(i);
        } else if (Scan == 0x47 && Key == 0) {  // Home
            Flag = 1;
            i = 0;
        } else if (Scan == 0x4F && Key == 0) {  // End
            Flag = 1;
            i = l;
        } else if (Scan == 0x01 && Key == 27) {  // Esc
            Flag = 1;
            exit = 2;
        } else if (Scan == 0x1C && Key == 13) {  // Enter
            Flag = 1;
            exit = 1;
        }

        if (Flag == 0 && i < Len && Key != 0) {
            if (INS != 0 && l < Len) {
                l = INC(l);
                for (int k = l; k > i; --k) Str[k] = Str[k - 1];
                Str[i] = static_cast<char>(Key);
                i = INC(i);
            } else {
                // Overwrite, and insert mode with a full answer.
                Str[i] = static_cast<char>(Key);
                i = INC(i);
                if (i > l) l = INC(l);
            }
        }
    }
    return exit == 2 ? 1 : 0;
}

}  // namespace joinapp
