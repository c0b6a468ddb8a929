#include "host/keys.h"

#include <array>
#include <cctype>
#include <string>

#include "pc/cp437.h"

namespace host {

namespace {

struct Layout {
    char normal = 0;
    char shifted = 0;
};

// Set-1 scan codes 00h-3Ah of the US layout; 0 where the key has no character.
constexpr std::array<Layout, 0x3B> us_layout{{
    {0, 0},      {27, 27},   {'1', '!'}, {'2', '@'},  {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},
    {'7', '&'},  {'8', '*'}, {'9', '('}, {'0', ')'},  {'-', '_'}, {'=', '+'}, {8, 8},     {9, 0},
    {'q', 'Q'},  {'w', 'W'}, {'e', 'E'}, {'r', 'R'},  {'t', 'T'}, {'y', 'Y'}, {'u', 'U'}, {'i', 'I'},
    {'o', 'O'},  {'p', 'P'}, {'[', '{'}, {']', '}'},  {13, 13},   {0, 0},     {'a', 'A'}, {'s', 'S'},
    {'d', 'D'},  {'f', 'F'}, {'g', 'G'}, {'h', 'H'},  {'j', 'J'}, {'k', 'K'}, {'l', 'L'}, {';', ':'},
    {'\'', '"'}, {'`', '~'}, {0, 0},     {'\\', '|'}, {'z', 'Z'}, {'x', 'X'}, {'c', 'C'}, {'v', 'V'},
    {'b', 'B'},  {'n', 'N'}, {'m', 'M'}, {',', '<'},  {'.', '>'}, {'/', '?'}, {0, 0},     {'*', '*'},
    {0, 0},      {' ', ' '}, {0, 0},
}};

bool is_letter_key(std::uint8_t s) {
    return s < us_layout.size() && std::isalpha(static_cast<unsigned char>(us_layout[s].normal)) != 0;
}

std::optional<pc::Keystroke> keypad(std::uint8_t s, const Modifiers& m) {
    static constexpr std::array<char, 13> digits{'7', '8', '9', '-', '4', '5', '6',
                                                 '+', '1', '2', '3', '0', '.'};
    const char digit = digits[static_cast<std::size_t>(s - scan::home)];
    if (s == 0x4A || s == 0x4E) return pc::Keystroke{static_cast<std::uint8_t>(digit), s};
    if (m.alt) return std::nullopt;
    if (m.ctrl) {
        switch (s) {
            case scan::home:
                return pc::Keystroke{0, 0x77};
            case scan::end:
                return pc::Keystroke{0, 0x75};
            case scan::page_up:
                return pc::Keystroke{0, 0x84};
            case scan::page_down:
                return pc::Keystroke{0, 0x76};
            case scan::left:
                return pc::Keystroke{0, 0x73};
            case scan::right:
                return pc::Keystroke{0, 0x74};
            default:
                return std::nullopt;
        }
    }
    if (m.num_lock != m.shift) return pc::Keystroke{static_cast<std::uint8_t>(digit), s};
    if (s == 0x4C) return std::nullopt;
    return pc::Keystroke{0, s};
}

std::optional<pc::Keystroke> function_key(std::uint8_t s, const Modifiers& m) {
    if (s >= scan::f1 && s <= scan::f10) {
        const int n = s - scan::f1;
        const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : scan::f1;
        return pc::Keystroke{0, static_cast<std::uint8_t>(base + n)};
    }
    const int n = s - scan::f11;
    const int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
    return pc::Keystroke{0, static_cast<std::uint8_t>(base + n)};
}

std::optional<pc::Keystroke> ctrl_key(std::uint8_t s) {
    if (is_letter_key(s)) {
        const char letter = us_layout[s].normal;
        return pc::Keystroke{static_cast<std::uint8_t>(letter - 'a' + 1), s};
    }
    switch (s) {
        case 0x01:
            return pc::Keystroke{27, s};
        case 0x03:
            return pc::Keystroke{0, s};  // Ctrl+2 gives NUL
        case 0x07:
            return pc::Keystroke{30, s};
        case 0x0C:
            return pc::Keystroke{31, s};
        case 0x0E:
            return pc::Keystroke{127, s};
        case 0x1A:
            return pc::Keystroke{27, s};
        case 0x1B:
            return pc::Keystroke{29, s};
        case 0x1C:
            return pc::Keystroke{10, s};
        case 0x2B:
            return pc::Keystroke{28, s};
        case 0x39:
            return pc::Keystroke{' ', s};
        default:
            return std::nullopt;
    }
}

std::optional<pc::Keystroke> alt_key(std::uint8_t s) {
    if (is_letter_key(s)) return pc::Keystroke{0, s};
    if (s >= 0x02 && s <= 0x0D) return pc::Keystroke{0, static_cast<std::uint8_t>(s - 0x02 + 0x78)};
    if (s == 0x39) return pc::Keystroke{' ', s};
    return std::nullopt;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<pc::Keystroke> bios_keystroke(std::uint8_t s, const Modifiers& m) {
    if ((s >= scan::f1 && s <= scan::f10) || s == scan::f11 || s == scan::f12) return function_key(s, m);
    if (s >= scan::home && s <= scan::del) return keypad(s, m);
    if (s >= us_layout.size() || s == 0x1D || s == 0x2A || s == 0x36 || s == 0x38 || s == scan::caps_lock) {
        return std::nullopt;
    }
    if (m.alt) return alt_key(s);
    if (m.ctrl) return ctrl_key(s);
    if (s == scan::tab && m.shift) return pc::Keystroke{0, s};
    const Layout key = us_layout[s];
    if (key.normal == 0) return std::nullopt;
    bool upper = m.shift;
    if (is_letter_key(s) && m.caps_lock) upper = !upper;
    return pc::Keystroke{static_cast<std::uint8_t>(upper ? key.shifted : key.normal), s};
}

std::optional<pc::Keystroke> keystroke_for_character(char32_t character) {
    if (character < 0x80) {
        const auto c = static_cast<char>(character);
        for (std::size_t s = 1; s < us_layout.size(); ++s) {
            if (us_layout[s].normal == c && c != 0)
                return pc::Keystroke{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s)};
        }
        for (std::size_t s = 1; s < us_layout.size(); ++s) {
            if (us_layout[s].shifted == c && c != 0)
                return pc::Keystroke{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s)};
        }
        if (character >= 1 && character <= 26) {
            return ctrl_key(keystroke_for_character(U'a' + (character - 1))->scan);
        }
        return std::nullopt;
    }
    const int code = pc::unicode_to_cp437(character);
    if (code < 0x80) return std::nullopt;
    return pc::Keystroke{static_cast<std::uint8_t>(code), 0};
}

std::optional<pc::Keystroke> keystroke_for_name(std::string_view name) {
    Modifiers m;
    std::string rest = lower(name);
    for (;;) {
        if (rest.rfind("ctrl+", 0) == 0 && rest.size() > 5) {
            m.ctrl = true;
            rest.erase(0, 5);
        } else if (rest.rfind("alt+", 0) == 0 && rest.size() > 4) {
            m.alt = true;
            rest.erase(0, 4);
        } else if (rest.rfind("shift+", 0) == 0 && rest.size() > 6) {
            m.shift = true;
            rest.erase(0, 6);
        } else {
            break;
        }
    }
    static constexpr struct {
        const char* name;
        std::uint8_t scan;
    } named[] = {
        {"enter", scan::enter},    {"esc", scan::esc},    {"tab", scan::tab},   {"bksp", scan::backspace},
        {"space", scan::space},    {"up", scan::up},      {"down", scan::down}, {"left", scan::left},
        {"right", scan::right},    {"home", scan::home},  {"end", scan::end},   {"pgup", scan::page_up},
        {"pgdn", scan::page_down}, {"ins", scan::insert}, {"del", scan::del},   {"f11", scan::f11},
        {"f12", scan::f12},
    };
    for (const auto& key : named) {
        if (rest == key.name) return bios_keystroke(key.scan, m);
    }
    if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == 'f') {
        const std::string digits = rest.substr(1);
        if (std::isdigit(static_cast<unsigned char>(digits[0])) != 0 &&
            (digits.size() == 1 || std::isdigit(static_cast<unsigned char>(digits[1])) != 0)) {
            const int n = std::stoi(digits);
            if (n >= 1 && n <= 10) return bios_keystroke(static_cast<std::uint8_t>(scan::f1 + n - 1), m);
        }
    }
    if (rest.size() == 1) {
        const auto base = keystroke_for_character(static_cast<unsigned char>(rest[0]));
        if (!base || base->scan == 0) return std::nullopt;
        // A shifted symbol named on its own ("?") keeps its shift.
        Modifiers with = m;
        if (us_layout[base->scan].normal != rest[0]) with.shift = true;
        return bios_keystroke(base->scan, with);
    }
    return std::nullopt;
}

}  // namespace host
