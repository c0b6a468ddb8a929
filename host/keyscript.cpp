#include "host/keyscript.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "pc/cp437.h"

namespace host {

namespace {

constexpr std::uint8_t with_extended = 1, with_shift = 2, with_ctrl = 4, with_alt = 8;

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

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A piece of the script as a message quotes it: whole characters as they are, but control
// bytes and bytes that are not UTF-8 as \xNN, so that nothing of it reaches a terminal as a
// command; a long piece cut short.
std::string shown(std::string_view text) {
    constexpr int most = 40;
    std::string out;
    const auto escape = [&out](std::string_view bytes) {
        for (const char b : bytes) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(b));
            out += hex;
        }
    };
    for (int count = 0; !text.empty(); ++count) {
        if (count == most) {
            out += "...";
            break;
        }
        const auto [character, length] = pc::decode_utf8(text);
        const bool malformed = character == pc::replacement_character && length == 1;
        if (malformed || character < 0x20 || (character >= 0x7F && character < 0xA0)) {
            escape(text.substr(0, length));
        } else {
            out += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

pc::KeyChord KeyScript::Step::chord() const {
    pc::KeyChord chord;
    if (kind_ != Kind::key) return chord;
    chord.scan = scan_;
    chord.extended = (modifiers_ & with_extended) != 0;
    chord.shift = (modifiers_ & with_shift) != 0;
    chord.ctrl = (modifiers_ & with_ctrl) != 0;
    chord.alt = (modifiers_ & with_alt) != 0;
    return chord;
}

std::string_view KeyScript::text(const Step& step) const {
    if (step.kind_ != Kind::text && step.kind_ != Kind::snap) return {};
    return std::string_view(pool_).substr(static_cast<std::size_t>(step.value_), step.size_);
}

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

// Reads the script a token at a time and writes the steps as it goes: quoted text is unescaped
// straight into the pool, a word is looked at where it stands, and nothing else is kept.
class KeyScriptBuilder {
public:
    KeyScriptBuilder(std::string_view text, KeyScript& script, ScriptError& error)
        : text_(text), script_(script), error_(error) {}

    bool parse() {
        if (text_.size() > max_script_bytes)
            return fail(1, "the script is longer than " + std::to_string(max_script_bytes >> 20) + " MB");
        for (;;) {
            const Token token = next();
            switch (token.kind) {
                case Token::end:
                    return true;
                case Token::broken:
                    return false;
                case Token::quoted:
                    if (!add_text(token)) return false;
                    continue;
                case Token::close:
                    return fail(token.line, "a } without its {");
                case Token::open:
                    if (!group(token)) return false;
                    continue;
                case Token::word:
                    break;
            }
            const std::string word = lower(token.text);
            if (word == "wait" || word == "snap") {
                if (!wait_or_snap(token, word == "wait")) return false;
                continue;
            }
            const auto chord = chord_for_name(token.text);
            if (!chord) return fail(token.line, "unknown key \"" + shown(token.text) + "\"");
            add_key(*chord, token.line);
        }
    }

private:
    struct Token {
        enum Kind : std::uint8_t { end, broken, word, quoted, open, close };
        Kind kind = end;
        int line = 0;
        std::string_view text;         // word, open, close: as it stands in the script
        std::size_t at = 0, size = 0;  // quoted: its characters in the pool
    };

    bool fail(int line, std::string message) {
        error_ = {line, std::move(message)};
        return false;
    }

    Token next() {
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
                ++i_;
            } else if (c == '#') {
                while (i_ < text_.size() && text_[i_] != '\n') ++i_;
            } else if (c == '{' || c == '}') {
                return {c == '{' ? Token::open : Token::close, line_, text_.substr(i_++, 1)};
            } else if (c == '"') {
                return quoted();
            } else {
                const std::size_t from = i_;
                while (i_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[i_])) == 0 &&
                       text_[i_] != '{' && text_[i_] != '}' && text_[i_] != '"' && text_[i_] != '#') {
                    ++i_;
                }
                return {Token::word, line_, text_.substr(from, i_ - from)};
            }
        }
        return {Token::end, line_, {}};
    }

    Token quoted() {
        Token token{Token::quoted, line_, {}};
        std::string& pool = script_.pool_;
        token.at = pool.size();
        ++i_;
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (c == '\\' && i_ + 1 < text_.size() && (text_[i_ + 1] == '"' || text_[i_ + 1] == '\\')) {
                pool += text_[i_ + 1];
                i_ += 2;
            } else if (c == '"') {
                ++i_;
                token.size = pool.size() - token.at;
                return token;
            } else {
                // Runs without an escape or the quote go in whole.
                const std::size_t run = text_.find_first_of("\"\\\n", i_ + 1);
                const std::size_t stop = run == std::string_view::npos ? text_.size() : run;
                if (c == '\n') ++line_;
                pool.append(text_.substr(i_, stop - i_));
                i_ = stop;
            }
        }
        fail(token.line, "text without its closing quote");
        return {Token::broken, token.line, {}};
    }

    // Checks the text just put in the pool, and keeps it as a step unless it is empty.
    bool add_text(const Token& token) {
        std::string& pool = script_.pool_;
        for (std::string_view rest = std::string_view(pool).substr(token.at); !rest.empty();) {
            const auto [character, length] = pc::decode_utf8(rest);
            if (character == pc::replacement_character && length == 1)
                return fail(token.line, "text that is not valid UTF-8");
            if (!pc::keystroke_for_character(character)) {
                return fail(token.line, "a character with no key on a PC keyboard: \"" +
                                            shown(rest.substr(0, length)) + "\"");
            }
            rest.remove_prefix(length);
        }
        if (token.size == 0) return true;
        KeyScript::Step step;
        step.kind_ = KeyScript::Kind::text;
        step.line_ = static_cast<std::uint32_t>(token.line);
        step.value_ = static_cast<std::int64_t>(token.at);
        step.size_ = static_cast<std::uint32_t>(token.size);
        script_.steps_.push_back(step);
        return true;
    }

    void add_key(const pc::KeyChord& chord, int line) {
        KeyScript::Step step;
        step.kind_ = KeyScript::Kind::key;
        step.line_ = static_cast<std::uint32_t>(line);
        step.scan_ = chord.scan;
        step.modifiers_ =
            static_cast<std::uint8_t>((chord.extended ? with_extended : 0) | (chord.shift ? with_shift : 0) |
                                      (chord.ctrl ? with_ctrl : 0) | (chord.alt ? with_alt : 0));
        script_.steps_.push_back(step);
    }

    bool wait_or_snap(const Token& token, bool wait) {
        const Token arg = next();
        if (arg.kind == Token::broken) return false;
        if (arg.kind == Token::end || arg.kind == Token::quoted || arg.line != token.line) {
            return fail(token.line,
                        wait ? "wait needs a time such as 500ms, 2s or 35f" : "snap needs a name");
        }
        KeyScript::Step step;
        step.line_ = static_cast<std::uint32_t>(token.line);
        if (wait) {
            pc::nanoseconds ns = 0;
            if (!parse_duration(arg.text, ns))
                return fail(token.line, "\"" + shown(arg.text) + "\" is not a time such as 500ms, 2s or 35f");
            step.kind_ = KeyScript::Kind::wait;
            step.value_ = ns;
        } else {
            for (const char c : arg.text) {
                if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_' && c != '.')
                    return fail(token.line, "a snap name takes letters, digits, '-', '_' and '.' only");
            }
            if (arg.text.front() == '.') return fail(token.line, "a snap name cannot start with '.'");
            step.kind_ = KeyScript::Kind::snap;
            step.value_ = static_cast<std::int64_t>(script_.pool_.size());
            step.size_ = static_cast<std::uint32_t>(arg.text.size());
            script_.pool_.append(arg.text);
        }
        script_.steps_.push_back(step);
        return true;
    }

    bool group(const Token& open) {
        std::vector<KeyScript::Step>& steps = script_.steps_;
        const std::size_t at = steps.size();
        KeyScript::Step head;
        head.kind_ = KeyScript::Kind::group;
        head.line_ = static_cast<std::uint32_t>(open.line);
        steps.push_back(head);
        for (;;) {
            const Token inner = next();
            switch (inner.kind) {
                case Token::end:
                    return fail(open.line, "a group without its closing }");
                case Token::broken:
                    return false;
                case Token::close:
                    steps[at].value_ = static_cast<std::int64_t>(steps.size() - at - 1);
                    // A group of nothing types nothing.
                    if (steps.size() == at + 1) steps.pop_back();
                    return true;
                case Token::open:
                    return fail(inner.line, "a group inside a group");
                case Token::quoted:
                    if (!add_text(inner)) return false;
                    continue;
                case Token::word:
                    break;
            }
            const auto chord = chord_for_name(inner.text);
            if (!chord) {
                return fail(inner.line,
                            "only keys and text can stand in a group, not \"" + shown(inner.text) + "\"");
            }
            add_key(*chord, inner.line);
        }
    }

    std::string_view text_;
    KeyScript& script_;
    ScriptError& error_;
    std::size_t i_ = 0;
    int line_ = 1;
};

bool parse_key_script(std::string_view text, KeyScript& script, ScriptError& error) {
    script = {};
    KeyScriptBuilder builder(text, script, error);
    if (builder.parse()) return true;
    script = {};
    return false;
}

}  // namespace host
