// Random key scripts for the key storms, seeded so that a failing storm can be run again: typed
// text (some of it beyond ASCII), editing and function keys, Ctrl and Alt codes, bursts that
// overflow the BIOS buffer, and short waits. One item in a hundred is a candidate for a bare Esc,
// the key that ends a menu or a demo; `exit_key_percent` of those candidates become one.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace kiv_test {

class Storm {
public:
    explicit Storm(unsigned seed, int exit_key_percent = 25) : random_(seed), exit_key_(exit_key_percent) {}

    std::string script(int items) {
        std::string out;
        for (int k = 0; k < items; ++k) {
            const int roll = pick(100);
            if (roll < 1 && pick(100) < exit_key_) {
                out += "Esc";  // rare: in the menu it ends the run
            } else if (roll < 9) {
                out += "Enter";
            } else if (roll < 40) {
                out += text(1 + pick(12));
            } else if (roll < 65) {
                out += one_of(editing_);
            } else if (roll < 80) {
                out += control();
            } else if (roll < 86) {
                out += one_of(function_);
            } else if (roll < 93) {
                out += "{ ";
                for (int n = 5 + pick(26); n > 0; --n)
                    out += (pick(2) == 0 ? text(1) : one_of(editing_)) + " ";
                out += "}";
            } else {
                out += "wait " + std::to_string(1 + pick(40)) + "f";
            }
            out += k % 16 == 15 ? "\n" : " ";
        }
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string one_of(const std::vector<std::string>& names) {
        return names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
    }
    std::string control() {
        const int roll = pick(3);
        if (roll == 0) return std::string("Ctrl+") + static_cast<char>('A' + pick(26));
        if (roll == 1) return std::string("Alt+") + static_cast<char>('A' + pick(26));
        return std::string("Alt+") + static_cast<char>('0' + pick(10));
    }
    std::string text(int length) {
        static const std::vector<std::string> foreign = {"é", "ü", "ñ", "£", "Ç", "ß", "½", "░"};
        std::string out = "\"";
        for (int k = 0; k < length; ++k) {
            if (pick(10) == 0) {
                out += one_of(foreign);
                continue;
            }
            const char c = static_cast<char>(' ' + pick(95));
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }

    std::mt19937 random_;
    int exit_key_;
    const std::vector<std::string> editing_ = {"Enter", "Tab",   "Bksp",   "Space",     "Up",        "Down",
                                               "Left",  "Right", "Home",   "End",       "PgUp",      "PgDn",
                                               "Ins",   "Del",   "Ctrl+H", "Shift+Tab", "Ctrl+Enter"};
    const std::vector<std::string> function_ = {"F1",       "F2",        "F3",      "F4",    "F5",  "F6",
                                                "F7",       "F8",        "F9",      "F10",   "F11", "F12",
                                                "Shift+F1", "Ctrl+Left", "Ctrl+F5", "Alt+F4"};
};

}  // namespace kiv_test
