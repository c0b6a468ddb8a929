#include "host/keyscript.h"

#include <cctype>
#include <charconv>

#include "pc/cp437.h"

namespace host {

namespace {

struct Token {
    std::string text;
    bool quoted = false;
    int line = 0;
};

bool tokenize(std::string_view text, std::vector<Token>& tokens, ScriptError& error) {
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '{' || c == '}') {
            tokens.push_back({std::string(1, c), false, line});
            ++i;
        } else if (c == '"') {
            Token token{"", true, line};
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                    token.text += text[i + 1];
                    i += 2;
                } else if (text[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    if (text[i] == '\n') ++line;
                    token.text += text[i++];
                }
            }
            if (!closed) {
                error = {token.line, "text without its closing quote"};
                return false;
            }
            tokens.push_back(std::move(token));
        } else {
            Token token{"", false, line};
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) == 0 &&
                   text[i] != '{' && text[i] != '}' && text[i] != '"' && text[i] != '#') {
                token.text += text[i++];
            }
            tokens.push_back(std::move(token));
        }
    }
    return true;
}

// UTF-8 to code points; a malformed sequence is an error.
bool decode_utf8(std::string_view text, std::u32string& out) {
    while (!text.empty()) {
        const auto [character, length] = pc::decode_utf8(text);
        if (character == pc::replacement_character) return false;
        out += character;
        text.remove_prefix(length);
    }
    return true;
}

bool parse_duration(std::string_view text, pc::nanoseconds& ns) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) ++digits;
    if (digits == 0 || digits > 9) return false;
    long long value = 0;
    std::from_chars(text.data(), text.data() + digits, value);
    const std::string_view unit = text.substr(digits);
    if (unit == "ms") {
        ns = value * 1'000'000;
    } else if (unit == "s") {
        ns = value * 1'000'000'000;
    } else if (unit == "f") {
        ns = value * pc::frame_ns;
    } else {
        return false;
    }
    return true;
}

bool add_text(const Token& token, std::vector<ScriptKey>& keys, ScriptError& error) {
    std::u32string characters;
    if (!decode_utf8(token.text, characters)) {
        error = {token.line, "text that is not valid UTF-8"};
        return false;
    }
    for (const char32_t c : characters) {
        if (!pc::keystroke_for_character(c)) {
            error = {token.line, "a character with no key on a PC keyboard in \"" + token.text + "\""};
            return false;
        }
        keys.push_back({true, c, {}});
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<pc::KeyChord> chord_for_name(std::string_view name) {
    pc::KeyChord chord;
    std::string rest = lower(name);
    for (;;) {
        if (rest.rfind("ctrl+", 0) == 0 && rest.size() > 5) {
            chord.ctrl = true;
            rest.erase(0, 5);
        } else if (rest.rfind("alt+", 0) == 0 && rest.size() > 4) {
            chord.alt = true;
            rest.erase(0, 4);
        } else if (rest.rfind("shift+", 0) == 0 && rest.size() > 6) {
            chord.shift = true;
            rest.erase(0, 6);
        } else {
            break;
        }
    }
    namespace scan = pc::scan;
    static constexpr struct {
        const char* name;
        std::uint8_t scan;
        bool grey;
    } named[] = {
        {"enter", scan::enter, false},    {"esc", scan::esc, false},     {"tab", scan::tab, false},
        {"bksp", scan::backspace, false}, {"space", scan::space, false}, {"up", scan::up, true},
        {"down", scan::down, true},       {"left", scan::left, true},    {"right", scan::right, true},
        {"home", scan::home, true},       {"end", scan::end, true},      {"pgup", scan::page_up, true},
        {"pgdn", scan::page_down, true},  {"ins", scan::insert, true},   {"del", scan::del, true},
        {"f11", scan::f11, false},        {"f12", scan::f12, false},
    };
    bool found = false;
    for (const auto& key : named) {
        if (rest == key.name) {
            chord.scan = key.scan;
            chord.extended = key.grey;
            found = true;
        }
    }
    if (!found && rest.size() >= 2 && rest.size() <= 3 && rest[0] == 'f') {
        const std::string digits = rest.substr(1);
        if (std::isdigit(static_cast<unsigned char>(digits[0])) != 0 &&
            (digits.size() == 1 || std::isdigit(static_cast<unsigned char>(digits[1])) != 0)) {
            const int n = std::stoi(digits);
            if (n >= 1 && n <= 10) {
                chord.scan = static_cast<std::uint8_t>(scan::f1 + n - 1);
                found = true;
            }
        }
    }
    if (!found && rest.size() == 1) {
        const auto base = pc::chord_for_character(rest[0]);
        if (!base) return std::nullopt;
        chord.scan = base->scan;
        // A shifted symbol named on its own ("?") keeps its shift.
        chord.shift = chord.shift || base->shift;
        found = true;
    }
    if (!found) return std::nullopt;
    // A combination the BIOS gives nothing for names no key.
    std::uint8_t status = 0;
    if (chord.shift) status |= pc::shift_left;
    if (chord.ctrl) status |= pc::held_ctrl;
    if (chord.alt) status |= pc::held_alt;
    if (!pc::bios_keystroke(chord.scan, chord.extended, status)) return std::nullopt;
    return chord;
}

bool parse_key_script(std::string_view text, std::vector<ScriptItem>& items, ScriptError& error) {
    std::vector<Token> tokens;
    if (!tokenize(text, tokens, error)) return false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.quoted) {
            std::vector<ScriptKey> keys;
            if (!add_text(token, keys, error)) return false;
            for (const ScriptKey& key : keys)
                items.push_back({ScriptItem::Kind::keys, {key}, 0, {}, token.line});
            continue;
        }
        std::string word = token.text;
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == "wait" || word == "snap") {
            if (i + 1 >= tokens.size() || tokens[i + 1].quoted || tokens[i + 1].line != token.line) {
                error = {token.line,
                         word == "wait" ? "wait needs a time such as 500ms, 2s or 35f" : "snap needs a name"};
                return false;
            }
            const Token& arg = tokens[++i];
            if (word == "wait") {
                pc::nanoseconds ns = 0;
                if (!parse_duration(arg.text, ns)) {
                    error = {token.line, "\"" + arg.text + "\" is not a time such as 500ms, 2s or 35f"};
                    return false;
                }
                items.push_back({ScriptItem::Kind::wait, {}, ns, {}, token.line});
            } else {
                for (const char c : arg.text) {
                    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_' &&
                        c != '.') {
                        error = {token.line, "a snap name takes letters, digits, '-', '_' and '.' only"};
                        return false;
                    }
                }
                if (arg.text.front() == '.') {
                    error = {token.line, "a snap name cannot start with '.'"};
                    return false;
                }
                items.push_back({ScriptItem::Kind::snap, {}, 0, arg.text, token.line});
            }
            continue;
        }
        if (word == "{") {
            ScriptItem group{ScriptItem::Kind::keys, {}, 0, {}, token.line};
            bool closed = false;
            for (++i; i < tokens.size(); ++i) {
                const Token& inner = tokens[i];
                if (!inner.quoted && inner.text == "}") {
                    closed = true;
                    break;
                }
                if (inner.quoted) {
                    if (!add_text(inner, group.keys, error)) return false;
                } else if (inner.text == "{") {
                    error = {inner.line, "a group inside a group"};
                    return false;
                } else if (const auto chord = chord_for_name(inner.text)) {
                    group.keys.push_back({false, 0, *chord});
                } else {
                    error = {inner.line,
                             "only keys and text can stand in a group, not \"" + inner.text + "\""};
                    return false;
                }
            }
            if (!closed) {
                error = {token.line, "a group without its closing }"};
                return false;
            }
            if (!group.keys.empty()) items.push_back(std::move(group));
            continue;
        }
        if (word == "}") {
            error = {token.line, "a } without its {"};
            return false;
        }
        const auto chord = chord_for_name(token.text);
        if (!chord) {
            error = {token.line, "unknown key \"" + token.text + "\""};
            return false;
        }
        items.push_back({ScriptItem::Kind::keys, {{false, 0, *chord}}, 0, {}, token.line});
    }
    return true;
}

}  // namespace host
