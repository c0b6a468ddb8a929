#include "tools/songc/expand.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tools/songc/words.h"

namespace songc {

namespace {

// One row of a track before it becomes a cell.
struct step {
    enum class kind { empty, note, hit, release };
    kind k = kind::empty;
    int instrument = -1;
    int period = 0;
    int volume = -1;
    int arp = -1;
    int vib = -1;  // 0: the instrument's own vibrato
    int effect = -1;
    int param = 0;
    int line = 0;
};

std::string hex2(int v) {
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[(v >> 4) & 15], digits[v & 15]};
}

int note_number(const std::string& t, std::size_t& i) {
    // C4 = 60, as MIDI counts; returns -1 when t does not start with a note name
    static const std::array<int, 7> steps = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (t.empty() || t[0] < 'A' || t[0] > 'G') return -1;
    int n = steps[static_cast<std::size_t>(t[0] - 'A')];
    i = 1;
    if (i < t.size() && t[i] == '#') {
        ++n;
        ++i;
    } else if (i < t.size() && t[i] == 'b') {
        --n;
        ++i;
    }
    if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return -1;
    const int octave = t[i] - '0';
    ++i;
    return (octave + 1) * 12 + n;
}

std::string note_name(int n) {
    static const std::array<const char*, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                      "F#", "G",  "G#", "A",  "A#", "B"};
    return names[static_cast<std::size_t>(n % 12)] + std::to_string(n / 12 - 1);
}

class expander {
public:
    explicit expander(const song& s) : s_(s) {}

    arrangement run() {
        // Patterns are numbered as the order first meets them; the one at the last position is
        // kept to itself so that its loop jump fires only there.
        std::vector<int> number_of(s_.patterns.size(), -1);
        std::vector<int> source_of;
        for (const int p : s_.order) {
            if (number_of[static_cast<std::size_t>(p)] < 0) {
                number_of[static_cast<std::size_t>(p)] = static_cast<int>(source_of.size());
                source_of.push_back(p);
            }
        }
        std::vector<int> order_numbers;
        for (int p : s_.order) order_numbers.push_back(number_of[static_cast<std::size_t>(p)]);
        const int last = order_numbers.back();
        if (std::count(order_numbers.begin(), order_numbers.end(), last) > 1) {
            order_numbers.back() = static_cast<int>(source_of.size());
            source_of.push_back(s_.order.back());
        }
        if (source_of.size() > max_patterns)
            s_.fail(0, "the song needs " + std::to_string(source_of.size()) +
                           " patterns; an \"M.K.\" module holds 64");

        std::vector<pattern_cells> out;
        for (std::size_t n = 0; n < source_of.size(); ++n)
            out.push_back(expand_pattern(s_.patterns[static_cast<std::size_t>(source_of[n])]));

        const pattern_src& first =
            s_.patterns[static_cast<std::size_t>(source_of[static_cast<std::size_t>(order_numbers.front())])];
        place_effect(out[static_cast<std::size_t>(order_numbers.front())], 0, 0xF, s_.speed, first,
                     "the speed (F" + hex2(s_.speed) + ")");
        place_effect(out[static_cast<std::size_t>(order_numbers.front())], 0, 0xF, s_.tempo, first,
                     "the tempo (F" + hex2(s_.tempo) + ")");
        for (std::size_t n = 0; n < source_of.size(); ++n) {
            const pattern_src& src = s_.patterns[static_cast<std::size_t>(source_of[n])];
            const bool is_last = static_cast<int>(n) == order_numbers.back();
            if (is_last)
                place_effect(out[n], src.rows - 1, 0xB, s_.loop_position, src,
                             "the loop jump (B" + hex2(s_.loop_position) + ")");
            else if (src.rows < rows_per_pattern)
                place_effect(out[n], src.rows - 1, 0xD, 0, src, "the pattern break (D00)");
        }
        return {std::move(out), std::move(order_numbers)};
    }

private:
    // Where a track stands while its lines and the phrases they use are expanded.
    struct expansion {
        int channel = 0;
        int current = -1;  // instrument for notes
        std::vector<step> steps;
        std::vector<std::string> phrase_stack;
        int use_line = 0;  // the pattern line that used the phrase being expanded
    };

    [[noreturn]] void fail_at(const expansion& e, int line, const std::string& what) const {
        if (e.phrase_stack.empty()) s_.fail(line, what);
        s_.fail(line, what + " (in @" + e.phrase_stack.back() + ", used at line " +
                          std::to_string(e.use_line) + ")");
    }

    int parse_int(const std::string& t, int line, const std::string& what, int lo, int hi) const {
        return songc::parse_int(s_, t, line, what, lo, hi);
    }

    // Splits off a trailing "*N" repeat.
    int take_repeat(std::string& t, const expansion& e, int line) const {
        const std::size_t star = t.rfind('*');
        if (star == std::string::npos) return 1;
        const std::string count = t.substr(star + 1);
        t.erase(star);
        if (t.empty()) fail_at(e, line, "\"*" + count + "\" repeats nothing");
        return parse_int(count, line, "a repeat count", 1, rows_per_pattern);
    }

    void expand_tokens(const source_line& src, expansion& e, int transpose) const {
        for (std::string t : src.tokens) {
            const int line = src.line;
            if (t == "|") {
                if (e.steps.size() % static_cast<std::size_t>(s_.bar) != 0)
                    fail_at(e, line,
                            "bar line after " +
                                std::to_string(e.steps.size() % static_cast<std::size_t>(s_.bar)) +
                                " steps of the bar; a bar has " + std::to_string(s_.bar));
                continue;
            }
            if (t.front() == '[') {
                if (t.back() != ']' || t.size() < 3)
                    fail_at(e, line, "write an instrument switch as [name], not " + t);
                const std::string id = t.substr(1, t.size() - 2);
                const int idx = s_.instrument_index(id);
                if (idx < 0) fail_at(e, line, "[" + id + "] is no instrument");
                if (s_.instruments[static_cast<std::size_t>(idx)].is_hit())
                    fail_at(e, line,
                            id + " is a hit: play it with its letter " +
                                std::string(1, s_.instruments[static_cast<std::size_t>(idx)].hit));
                e.current = idx;
                continue;
            }
            const int repeat = take_repeat(t, e, line);
            if (t == "%") {
                const auto b = static_cast<std::size_t>(s_.bar);
                if (e.steps.size() < b || e.steps.size() % b != 0)
                    fail_at(e, line, "% repeats the bar before it, so it must follow a whole bar");
                for (int r = 0; r < repeat; ++r) {
                    const std::vector<step> last(e.steps.end() - static_cast<long>(b), e.steps.end());
                    e.steps.insert(e.steps.end(), last.begin(), last.end());
                }
                continue;
            }
            if (t.front() == '@') {
                std::string name = t.substr(1);
                int shift = 0;
                const std::size_t sign = name.find_first_of("+-");
                if (sign != std::string::npos) {
                    shift = parse_int(name.substr(sign + (name[sign] == '+' ? 1 : 0)), line,
                                      "a transposition", -48, 48);
                    name.erase(sign);
                }
                const auto p = s_.phrases.find(name);
                if (p == s_.phrases.end()) fail_at(e, line, "@" + name + " is no phrase");
                if (std::find(e.phrase_stack.begin(), e.phrase_stack.end(), name) != e.phrase_stack.end())
                    fail_at(e, line, "phrase " + name + " uses itself");
                const int saved_use = e.use_line;
                if (e.phrase_stack.empty()) e.use_line = line;
                e.phrase_stack.push_back(name);
                for (int r = 0; r < repeat; ++r) expand_tokens(p->second.body, e, transpose + shift);
                e.phrase_stack.pop_back();
                e.use_line = saved_use;
                continue;
            }
            const step s = parse_event(t, e, line, transpose);
            for (int r = 0; r < repeat; ++r) e.steps.push_back(s);
        }
    }

    step parse_event(const std::string& t, const expansion& e, int line, int transpose) const {
        step s;
        s.line = line;
        std::size_t i = 0;
        const int n = note_number(t, i);
        if (n >= 0) {
            if (e.current < 0)
                fail_at(e, line,
                        t + " has no instrument: channel " +
                            s_.channels[static_cast<std::size_t>(e.channel)].name +
                            " plays none; choose one with [name]");
            const instrument& ins = s_.instruments[static_cast<std::size_t>(e.current)];
            const int note = n + transpose;
            const int base = (static_cast<int>(ins.octave) + 1) * 12;  // the note C-2 sounds
            const int index = note - base + tuned_base_index;
            if (index < 0 || index >= static_cast<int>(periods.size()))
                fail_at(e, line,
                        note_name(note) + " is out of range for instrument " + ins.id + " (it plays " +
                            note_name(base - tuned_base_index) + " to " +
                            note_name(base - tuned_base_index + 35) +
                            "; its octave setting moves the range)");
            s.k = step::kind::note;
            s.instrument = e.current;
            s.period = periods[static_cast<std::size_t>(index)];
        } else if (t[0] >= 'a' && t[0] <= 'z') {
            const auto it = std::find_if(s_.instruments.begin(), s_.instruments.end(),
                                         [&](const instrument& ins) { return ins.hit == t[0]; });
            if (it == s_.instruments.end())
                fail_at(e, line, "\"" + t.substr(0, 1) + "\" in " + t + " is no hit letter");
            s.k = step::kind::hit;
            s.instrument = static_cast<int>(it - s_.instruments.begin());
            s.period = periods[hit_index];
            i = 1;
        } else if (t[0] == '.') {
            i = 1;
        } else if (t[0] == '^') {
            s.k = step::kind::release;
            i = 1;
        } else if (t[0] == ':' || t[0] == '!' || t[0] == '~' || t[0] == '{') {
            i = 0;
        } else {
            fail_at(e, line,
                    "\"" + t +
                        "\" is not a step (a note like C4 or F#3, a hit letter, ., ^, @phrase, "
                        "[instrument], % or |)");
        }
        while (i < t.size()) {
            const char m = t[i];
            if (m == ':') {
                std::size_t j = i + 1;
                while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
                if (j == i + 1) fail_at(e, line, "a volume follows the colon, as in C4:40 (in " + t + ")");
                s.volume = parse_int(t.substr(i + 1, j - i - 1), line, "a volume", 0, 64);
                i = j;
            } else if (m == '!') {
                if (i + 4 > t.size() || !is_hex(t[i + 1]) || !is_hex(t[i + 2]) || !is_hex(t[i + 3]))
                    fail_at(e, line, "an effect is ! and three hex digits, as in !A04 (in " + t + ")");
                s.effect = hex_value(t[i + 1]);
                s.param = hex_value(t[i + 2]) * 16 + hex_value(t[i + 3]);
                i += 4;
            } else if (m == '~') {
                if (i + 3 <= t.size() && is_hex(t[i + 1]) && is_hex(t[i + 2])) {
                    s.vib = hex_value(t[i + 1]) * 16 + hex_value(t[i + 2]);
                    i += 3;
                } else {
                    s.vib = 0;
                    i += 1;
                }
            } else if (m == '{') {
                if (i + 4 > t.size() || !is_hex(t[i + 1]) || !is_hex(t[i + 2]) || t[i + 3] != '}')
                    fail_at(e, line, "an arpeggio is two hex digits in braces, as in C4{47} (in " + t + ")");
                s.arp = hex_value(t[i + 1]) * 16 + hex_value(t[i + 2]);
                i += 4;
            } else {
                fail_at(e, line,
                        "\"" + t.substr(i) + "\" in " + t +
                            " is not a volume (:40), effect (!A04), "
                            "vibrato (~) or arpeggio ({47})");
            }
        }
        // A volume takes the row and a held arpeggio or vibrato starts on the next; anything
        // else that would need two effect columns is the musician's choice to make.
        if (s.effect >= 0 && (s.volume >= 0 || s.vib >= 0 || s.arp >= 0))
            fail_at(e, line, t + " asks for two effects on one row; a ProTracker row holds one per channel");
        if (s.vib >= 0 && s.arp >= 0)
            fail_at(e, line, t + " asks for vibrato and an arpeggio at once; choose one");
        if (s.k == step::kind::release && s.volume >= 0) fail_at(e, line, "a release (^) takes no volume");
        return s;
    }

    void place_effect(pattern_cells& cells, int row, int effect, int param, const pattern_src& src,
                      const std::string& what) const {
        for (cell& c : cells[static_cast<std::size_t>(row)]) {
            if (!c.has_effect) {
                c.has_effect = true;
                c.effect = effect;
                c.param = param;
                return;
            }
        }
        s_.fail(src.line, "pattern " + src.name + ", row " + std::to_string(row + 1) +
                              ": no channel has its effect free for " + what + "; leave one free there");
    }

    pattern_cells expand_pattern(const pattern_src& src) const {
        pattern_cells cells{};
        for (const auto& [ch, lines] : src.tracks) {
            expansion e;
            e.channel = ch;
            e.current = s_.channels[static_cast<std::size_t>(ch)].instrument;
            for (const source_line& l : lines) expand_tokens(l, e, 0);
            if (static_cast<int>(e.steps.size()) != src.rows)
                s_.fail(lines.back().line, "pattern " + src.name + ", channel " +
                                               s_.channels[static_cast<std::size_t>(ch)].name + " has " +
                                               std::to_string(e.steps.size()) + " steps; the pattern has " +
                                               std::to_string(src.rows) + " rows");
            fill_channel(cells, ch, e.steps, s_.channels[static_cast<std::size_t>(ch)].instrument);
        }
        return cells;
    }

    // Turns steps into cells, carrying arpeggios and vibratos over the rows a note holds and
    // sliding the volume down after a release for as long as the note still sounds.
    void fill_channel(pattern_cells& cells, int ch, const std::vector<step>& steps,
                      int channel_instrument) const {
        const int speed = s_.speed;
        int volume = 64;
        int playing = channel_instrument;
        int held_effect = -1, held_param = 0;
        int slide = 0;
        for (std::size_t row = 0; row < steps.size(); ++row) {
            const step& s = steps[row];
            cell& c = cells[row][static_cast<std::size_t>(ch)];
            auto put = [&c](int effect, int param) {
                c.has_effect = true;
                c.effect = effect;
                c.param = param;
            };
            if (s.k == step::kind::note || s.k == step::kind::hit) {
                const instrument& ins = s_.instruments[static_cast<std::size_t>(s.instrument)];
                c.sample = s.instrument + 1;
                c.period = s.period;
                playing = s.instrument;
                volume = static_cast<int>(ins.volume);
                held_effect = -1;
                slide = 0;
            }
            if (s.k == step::kind::release) {
                held_effect = -1;
                const int r =
                    playing >= 0 ? static_cast<int>(s_.instruments[static_cast<std::size_t>(playing)].release)
                                 : 0;
                if (r == 0 || speed < 2) {
                    put(0xC, 0);
                    volume = 0;
                    slide = 0;
                } else {
                    slide = r;
                }
            }
            if (s.volume >= 0) {
                put(0xC, s.volume);
                volume = s.volume;
                slide = 0;
            }
            if (s.effect >= 0) {
                put(s.effect, s.param);
            } else if (s.arp >= 0) {
                held_effect = 0x0;
                held_param = s.arp;
            } else if (s.vib >= 0) {
                held_effect = 0x4;
                const int own =
                    playing >= 0 ? s_.instruments[static_cast<std::size_t>(playing)].vibrato : 0x34;
                held_param = s.vib > 0 ? s.vib : own;
            }
            if (c.has_effect) continue;
            if (slide > 0 && volume > 0) {
                // A release ends inside its pattern: the next one may not touch this channel,
                // and a note left half-faded would ring on through it.
                if (row + 1 == steps.size())
                    slide = std::clamp((volume + speed - 2) / (speed - 1), slide, 15);
                put(0xA, slide);
                volume = std::max(0, volume - slide * (speed - 1));
                if (volume == 0) slide = 0;
            } else if (held_effect >= 0 && (held_effect != 0 || held_param != 0)) {
                put(held_effect, held_param);
            }
        }
    }

    const song& s_;
};

}  // namespace

arrangement expand(const song& s) { return expander(s).run(); }

}  // namespace songc
