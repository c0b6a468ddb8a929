// The song compiler. A song is read whole first (instruments, phrases, patterns and the order may
// come in any sequence), then its tracks are expanded into rows, its instruments synthesised into
// signed 8-bit samples, and the module is laid out as ProTracker wrote it.
#include "tools/songc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace songc {

song_error::song_error(const std::string& file, int line, const std::string& what)
    : std::runtime_error(line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what),
      file_(file),
      line_(line),
      reason_(what) {}

namespace {

constexpr int rows_per_pattern = 64;
constexpr int channel_count = 4;
constexpr int max_samples = 31;
constexpr int max_patterns = 64;  // "M.K." stops at 64
constexpr int max_order = 128;
constexpr std::size_t max_sample_bytes = 131070;

// ProTracker's periods for C-1 to B-3 at finetune 0.
constexpr std::array<int, 36> periods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                         428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                         214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
constexpr int tuned_base_index = 12;  // a tuned sample sounds its own pitch at C-2
constexpr int hit_index = 24;         // hits always play at C-3, the brightest common rate

enum class wave_kind { square, saw, triangle, sine, noise };

struct wave_part {
    wave_kind kind = wave_kind::square;
    double weight = 1.0;
};

struct instrument {
    std::string id;
    std::string sample_name;
    int line = 0;
    char hit = 0;  // a drum letter makes the instrument a hit
    std::vector<wave_part> waves;
    double octave = 4;
    double tone = 0;  // hits: the body's pitch in Hz
    double pulse = 50;
    double pwm = 0;
    double lfo = 3;
    double chorus = 0;
    double sub = 0;
    double noise = 0;
    double attack = 2;
    double decay = 200;
    double tonedecay = -1;
    double sustain = 0;
    double length = 0;
    double lowpass = 0;
    double highpass = 0;
    double resonance = 0.707;
    double drop = 0;
    double droptime = 30;
    double volume = 64;
    double gain = 100;
    double release = 0;
    int vibrato = 0x34;
    std::vector<std::string> params_set;

    bool is_hit() const { return hit != 0; }
    bool has(const std::string& p) const {
        return std::find(params_set.begin(), params_set.end(), p) != params_set.end();
    }
};

struct source_line {
    int line = 0;
    std::vector<std::string> tokens;
};

struct phrase {
    std::string name;
    source_line body;
};

struct pattern_src {
    std::string name;
    int line = 0;
    int rows = rows_per_pattern;
    std::map<int, std::vector<source_line>> tracks;  // channel index to its lines
};

struct channel_def {
    std::string name;
    int instrument = -1;  // -1: hits only
    int line = 0;
};

struct cell {
    int sample = 0;
    int period = 0;
    int effect = 0;
    int param = 0;
    bool has_effect = false;
};

using pattern_cells = std::array<std::array<cell, channel_count>, rows_per_pattern>;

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

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

class compiler {
public:
    compiler(std::string_view text, const std::string& file) : text_(text), file_(file) {}

    std::vector<std::uint8_t> run() {
        read();
        check_song();
        std::vector<pattern_cells> cells;
        build_patterns(cells);
        std::vector<std::vector<std::int8_t>> samples;
        std::vector<std::pair<std::size_t, std::size_t>> loops;
        for (const instrument& ins : instruments_) {
            std::size_t loop_start = 0, loop_length = 0;
            samples.push_back(synthesise(ins, loop_start, loop_length));
            loops.emplace_back(loop_start, loop_length);
        }
        return layout(cells, samples, loops);
    }

private:
    [[noreturn]] void fail(int line, const std::string& what) const { throw song_error(file_, line, what); }

    // --- reading -------------------------------------------------------------------------------

    static std::vector<std::string> split(const std::string& s, int line, const compiler& c) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < s.size()) {
            if (std::isspace(static_cast<unsigned char>(s[i]))) {
                ++i;
                continue;
            }
            if (s[i] == '"') {
                const std::size_t end = s.find('"', i + 1);
                if (end == std::string::npos) c.fail(line, "a quoted name has no closing \"");
                out.push_back(s.substr(i, end - i + 1));
                i = end + 1;
                continue;
            }
            std::size_t j = i;
            while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            out.push_back(s.substr(i, j - i));
            i = j;
        }
        return out;
    }

    static std::string unquote(const std::string& t) {
        if (t.size() >= 2 && t.front() == '"') return t.substr(1, t.size() - 2);
        return t;
    }

    int parse_int(const std::string& t, int line, const std::string& what, int lo, int hi) const {
        std::size_t used = 0;
        int v = 0;
        try {
            v = std::stoi(t, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != t.size() || t.empty()) fail(line, what + " must be a whole number, not \"" + t + "\"");
        if (v < lo || v > hi)
            fail(line,
                 what + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + t);
        return v;
    }

    double parse_number(const std::string& t, int line, const std::string& what, double lo, double hi) const {
        std::size_t used = 0;
        double v = 0;
        try {
            v = std::stod(t, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != t.size() || t.empty() || !std::isfinite(v))
            fail(line, what + " must be a number, not \"" + t + "\"");
        if (v < lo || v > hi) {
            std::ostringstream m;
            m << what << " must be from " << lo << " to " << hi << ", not " << t;
            fail(line, m.str());
        }
        return v;
    }

    enum class section { none, instrument, pattern };

    void read() {
        std::istringstream in{std::string(text_)};
        std::string raw;
        int line = 0;
        section sec = section::none;
        while (std::getline(in, raw)) {
            ++line;
            const std::size_t semi = raw.find(';');
            if (semi != std::string::npos) raw.erase(semi);
            std::vector<std::string> t = split(raw, line, *this);
            if (t.empty()) continue;
            const std::string key = lower(t[0]);
            if (key == "song") {
                expect_args(t, line, 2, "song \"Title\"");
                title_ = unquote(t[1]);
                if (title_.size() > 20)
                    fail(line, "the title has " + std::to_string(title_.size()) +
                                   " characters; a module title holds 20");
                sec = section::none;
            } else if (key == "speed") {
                expect_args(t, line, 2, "speed <ticks per row>");
                speed_ = parse_int(t[1], line, "speed", 1, 31);
                sec = section::none;
            } else if (key == "tempo") {
                expect_args(t, line, 2, "tempo <beats per minute>");
                tempo_ = parse_int(t[1], line, "tempo", 32, 255);
                sec = section::none;
            } else if (key == "bar") {
                expect_args(t, line, 2, "bar <steps>");
                bar_ = parse_int(t[1], line, "bar", 1, rows_per_pattern);
                sec = section::none;
            } else if (key == "channel") {
                read_channel(t, line);
                sec = section::none;
            } else if (key == "instrument") {
                read_instrument_head(t, line);
                sec = section::instrument;
            } else if (key == "phrase") {
                read_phrase(raw, t, line);
                sec = section::none;
            } else if (key == "pattern") {
                read_pattern_head(t, line);
                sec = section::pattern;
            } else if (key == "order") {
                if (t.size() < 2) fail(line, "order needs at least one pattern name");
                for (std::size_t i = 1; i < t.size(); ++i) order_src_.push_back({t[i], line});
                sec = section::none;
            } else if (key == "loop") {
                expect_args(t, line, 2, "loop <pattern name>");
                loop_src_ = {t[1], line};
                sec = section::none;
            } else if (sec == section::instrument) {
                read_instrument_param(t, line);
            } else if (sec == section::pattern) {
                read_track_line(t, line);
            } else {
                fail(line, "\"" + t[0] +
                               "\" is not a song keyword (song, speed, tempo, bar, channel, "
                               "instrument, phrase, pattern, order, loop)");
            }
        }
    }

    void expect_args(const std::vector<std::string>& t, int line, std::size_t n,
                     const std::string& form) const {
        if (t.size() != n) fail(line, "write it as: " + form);
    }

    void read_channel(const std::vector<std::string>& t, int line) {
        if (t.size() != 3) fail(line, "write it as: channel <name> <instrument or ->");
        if (channels_src_.size() == channel_count) fail(line, "a module has four channels; this is a fifth");
        for (const auto& c : channels_src_)
            if (c.first.name == t[1]) fail(line, "channel " + t[1] + " is already declared");
        channels_src_.push_back({channel_def{t[1], -1, line}, t[2]});
    }

    void read_instrument_head(const std::vector<std::string>& t, int line) {
        if (t.size() < 2 || t.size() > 3) fail(line, "write it as: instrument <id> [\"sample name\"]");
        for (const instrument& i : instruments_)
            if (i.id == t[1])
                fail(line, "instrument " + t[1] + " is already defined at line " + std::to_string(i.line));
        if (instruments_.size() == max_samples) fail(line, "a module holds 31 instruments; this is the 32nd");
        instrument ins;
        ins.id = t[1];
        ins.sample_name = t.size() == 3 ? unquote(t[2]) : t[1];
        if (ins.sample_name.size() > 22)
            fail(line, "the sample name has " + std::to_string(ins.sample_name.size()) +
                           " characters; it holds 22");
        ins.line = line;
        instruments_.push_back(ins);
    }

    struct number_param {
        const char* name;
        double instrument::*field;
        double lo;
        double hi;
        bool whole;
        int kind;  // 0 any, 1 tuned only, 2 hits only
    };

    static const std::vector<number_param>& number_params() {
        static const std::vector<number_param> table = {
            {"octave", &instrument::octave, 1, 5, true, 1},
            {"tone", &instrument::tone, 20, 4000, false, 2},
            {"pulse", &instrument::pulse, 5, 95, false, 0},
            {"pwm", &instrument::pwm, 0, 45, false, 1},
            {"lfo", &instrument::lfo, 0.2, 20, false, 1},
            {"chorus", &instrument::chorus, 0, 100, false, 1},
            {"sub", &instrument::sub, 0, 100, false, 1},
            {"noise", &instrument::noise, 0, 100, false, 0},
            {"attack", &instrument::attack, 0, 2000, false, 0},
            {"decay", &instrument::decay, 1, 8000, false, 0},
            {"tonedecay", &instrument::tonedecay, 1, 8000, false, 2},
            {"sustain", &instrument::sustain, 0, 100, false, 1},
            {"length", &instrument::length, 1, 8000, false, 0},
            {"lowpass", &instrument::lowpass, 20, 20000, false, 0},
            {"highpass", &instrument::highpass, 20, 20000, false, 0},
            {"resonance", &instrument::resonance, 0.5, 12, false, 0},
            {"drop", &instrument::drop, 0, 60, false, 2},
            {"droptime", &instrument::droptime, 1, 1000, false, 2},
            {"volume", &instrument::volume, 0, 64, true, 0},
            {"gain", &instrument::gain, 1, 100, false, 0},
            {"release", &instrument::release, 0, 15, true, 0},
        };
        return table;
    }

    void read_instrument_param(const std::vector<std::string>& t, int line) {
        instrument& ins = instruments_.back();
        const std::string name = lower(t[0]);
        if (ins.has(name)) fail(line, name + " is given twice for instrument " + ins.id);
        ins.params_set.push_back(name);
        if (name == "wave") {
            if (t.size() < 2) fail(line, "write it as: wave <square|saw|triangle|sine|noise> [weight] ...");
            for (std::size_t i = 1; i < t.size(); ++i) {
                static const std::map<std::string, wave_kind> kinds = {{"square", wave_kind::square},
                                                                       {"saw", wave_kind::saw},
                                                                       {"triangle", wave_kind::triangle},
                                                                       {"sine", wave_kind::sine},
                                                                       {"noise", wave_kind::noise}};
                const auto k = kinds.find(lower(t[i]));
                if (k == kinds.end())
                    fail(line, "\"" + t[i] + "\" is not a waveform (square, saw, triangle, sine, noise)");
                wave_part w{k->second, 1.0};
                if (i + 1 < t.size() && kinds.find(lower(t[i + 1])) == kinds.end()) {
                    w.weight = parse_number(t[i + 1], line, "a waveform's weight", 0, 100) / 100.0;
                    ++i;
                }
                ins.waves.push_back(w);
            }
            return;
        }
        if (name == "hit") {
            if (t.size() != 2 || t[1].size() != 1 || t[1][0] < 'a' || t[1][0] > 'z')
                fail(line, "write it as: hit <one lower-case letter>");
            for (const instrument& o : instruments_)
                if (o.hit == t[1][0] && &o != &ins)
                    fail(line, "the letter " + t[1] + " already plays instrument " + o.id);
            ins.hit = t[1][0];
            return;
        }
        if (name == "vibrato") {
            if (t.size() != 3) fail(line, "write it as: vibrato <speed 1-F> <depth 1-F>");
            const int speed = parse_int(t[1], line, "the vibrato speed", 1, 15);
            const int depth = parse_int(t[2], line, "the vibrato depth", 1, 15);
            ins.vibrato = speed * 16 + depth;
            return;
        }
        for (const number_param& p : number_params()) {
            if (name != p.name) continue;
            if (t.size() != 2) fail(line, "write it as: " + name + " <number>");
            const double v = p.whole
                                 ? parse_int(t[1], line, name, static_cast<int>(p.lo), static_cast<int>(p.hi))
                                 : parse_number(t[1], line, name, p.lo, p.hi);
            ins.*(p.field) = v;
            return;
        }
        fail(line, "\"" + t[0] + "\" is not an instrument setting (see FORMAT.md) nor a song keyword");
    }

    void check_instrument(const instrument& ins) const {
        static const std::vector<std::string> tuned_only = {"octave", "pwm", "lfo",
                                                            "chorus", "sub", "sustain"};
        static const std::vector<std::string> hit_only = {"tone", "tonedecay", "drop", "droptime"};
        for (const std::string& p : ins.is_hit() ? tuned_only : hit_only)
            if (ins.has(p))
                fail(ins.line,
                     "instrument " + ins.id + ": " + p +
                         (ins.is_hit() ? " is for instruments played at notes, and this one is a hit"
                                       : " is for hits; give the instrument a hit letter"));
        if (ins.is_hit()) {
            const bool tonal = ins.waves.empty() ||
                               std::any_of(ins.waves.begin(), ins.waves.end(),
                                           [](const wave_part& w) { return w.kind != wave_kind::noise; });
            if (tonal && ins.tone <= 0 && ins.noise < 100)
                fail(ins.line, "instrument " + ins.id + ": a hit with a tone needs its pitch: tone <Hz>");
        }
        if (ins.sustain > 0 && ins.has("length"))
            fail(ins.line,
                 "instrument " + ins.id + ": a sustained sound loops; length is for sounds that end");
    }

    void read_phrase(const std::string& raw, const std::vector<std::string>& t, int line) {
        // phrase <name> = tokens...
        const std::size_t eq = raw.find('=');
        if (t.size() < 3 || t[2] != "=" || eq == std::string::npos)
            fail(line, "write it as: phrase <name> = <steps>");
        const std::string& name = t[1];
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            }))
            fail(line, "a phrase name has letters, digits and _ only: \"" + name + "\"");
        if (phrases_.count(name))
            fail(line, "phrase " + name + " is already defined at line " +
                           std::to_string(phrases_.at(name).body.line));
        phrase p{name, {line, std::vector<std::string>(t.begin() + 3, t.end())}};
        if (p.body.tokens.empty()) fail(line, "phrase " + name + " has no steps");
        phrases_.emplace(name, std::move(p));
    }

    void read_pattern_head(const std::vector<std::string>& t, int line) {
        if (t.size() != 2 && !(t.size() == 4 && lower(t[2]) == "rows"))
            fail(line, "write it as: pattern <name> [rows <1-64>]");
        for (const pattern_src& p : patterns_)
            if (p.name == t[1])
                fail(line, "pattern " + t[1] + " is already defined at line " + std::to_string(p.line));
        pattern_src p;
        p.name = t[1];
        p.line = line;
        if (t.size() == 4) p.rows = parse_int(t[3], line, "rows", 1, rows_per_pattern);
        patterns_.push_back(p);
    }

    void read_track_line(std::vector<std::string> t, int line) {
        // "<channel>: steps" — the colon may stand alone or end the first word
        std::string name = t[0];
        std::size_t first = 1;
        if (name.size() > 1 && name.back() == ':') {
            name.pop_back();
        } else if (t.size() > 1 && t[1] == ":") {
            first = 2;
        } else {
            fail(line, "a pattern line starts with a channel name and a colon, as in \"lead: C4 . . .\"");
        }
        int ch = -1;
        for (std::size_t i = 0; i < channels_src_.size(); ++i)
            if (channels_src_[i].first.name == name) ch = static_cast<int>(i);
        if (ch < 0) fail(line, "\"" + name + "\" is not a declared channel");
        patterns_.back().tracks[ch].push_back(
            {line, std::vector<std::string>(t.begin() + static_cast<long>(first), t.end())});
    }

    // --- checking ------------------------------------------------------------------------------

    int instrument_index(const std::string& id) const {
        for (std::size_t i = 0; i < instruments_.size(); ++i)
            if (instruments_[i].id == id) return static_cast<int>(i);
        return -1;
    }

    void check_song() {
        if (channels_src_.size() != channel_count)
            fail(0, "a song declares exactly four channels; this one declares " +
                        std::to_string(channels_src_.size()));
        for (auto& [def, inst] : channels_src_) {
            if (inst != "-") {
                def.instrument = instrument_index(inst);
                if (def.instrument < 0)
                    fail(def.line, "channel " + def.name + " plays \"" + inst + "\", which is no instrument");
                if (instruments_[static_cast<std::size_t>(def.instrument)].is_hit())
                    fail(def.line, "channel " + def.name + ": " + inst +
                                       " is a hit, played by its letter; write - here");
            }
            channels_.push_back(def);
        }
        if (instruments_.empty()) fail(0, "the song has no instruments");
        for (const instrument& ins : instruments_) check_instrument(ins);
        if (order_src_.empty()) fail(0, "the song has no order");
        if (order_src_.size() > max_order)
            fail(order_src_[max_order].second, "the order holds 128 positions at most");
        for (const auto& [name, line] : order_src_) {
            const auto it = std::find_if(patterns_.begin(), patterns_.end(),
                                         [&wanted = name](const pattern_src& p) { return p.name == wanted; });
            if (it == patterns_.end())
                fail(line, "the order names pattern " + name + ", which is not defined");
            order_.push_back(static_cast<int>(it - patterns_.begin()));
        }
        if (!loop_src_.first.empty()) {
            const auto it = std::find_if(order_src_.begin(), order_src_.end(),
                                         [&](const auto& o) { return o.first == loop_src_.first; });
            if (it == order_src_.end())
                fail(loop_src_.second, "loop names " + loop_src_.first + ", which is not in the order");
            loop_position_ = static_cast<int>(it - order_src_.begin());
        }
    }

    // --- tracks --------------------------------------------------------------------------------

    struct expansion {
        int channel = 0;
        int current = -1;  // instrument for notes
        std::vector<step> steps;
        std::vector<std::string> phrase_stack;
        int use_line = 0;  // the pattern line that used the phrase being expanded
    };

    [[noreturn]] void fail_at(const expansion& e, int line, const std::string& what) const {
        if (e.phrase_stack.empty()) fail(line, what);
        fail(line,
             what + " (in @" + e.phrase_stack.back() + ", used at line " + std::to_string(e.use_line) + ")");
    }

    static int note_number(const std::string& t, std::size_t& i) {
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

    static std::string note_name(int n) {
        static const std::array<const char*, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};
        return names[static_cast<std::size_t>(n % 12)] + std::to_string(n / 12 - 1);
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
                if (e.steps.size() % static_cast<std::size_t>(bar_) != 0)
                    fail_at(e, line,
                            "bar line after " +
                                std::to_string(e.steps.size() % static_cast<std::size_t>(bar_)) +
                                " steps of the bar; a bar has " + std::to_string(bar_));
                continue;
            }
            if (t.front() == '[') {
                if (t.back() != ']' || t.size() < 3)
                    fail_at(e, line, "write an instrument switch as [name], not " + t);
                const std::string id = t.substr(1, t.size() - 2);
                const int idx = instrument_index(id);
                if (idx < 0) fail_at(e, line, "[" + id + "] is no instrument");
                if (instruments_[static_cast<std::size_t>(idx)].is_hit())
                    fail_at(e, line,
                            id + " is a hit: play it with its letter " +
                                std::string(1, instruments_[static_cast<std::size_t>(idx)].hit));
                e.current = idx;
                continue;
            }
            const int repeat = take_repeat(t, e, line);
            if (t == "%") {
                const auto b = static_cast<std::size_t>(bar_);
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
                const auto p = phrases_.find(name);
                if (p == phrases_.end()) fail_at(e, line, "@" + name + " is no phrase");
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
                            channels_[static_cast<std::size_t>(e.channel)].name +
                            " plays none; choose one with [name]");
            const instrument& ins = instruments_[static_cast<std::size_t>(e.current)];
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
            const auto it = std::find_if(instruments_.begin(), instruments_.end(),
                                         [&](const instrument& ins) { return ins.hit == t[0]; });
            if (it == instruments_.end())
                fail_at(e, line, "\"" + t.substr(0, 1) + "\" in " + t + " is no hit letter");
            s.k = step::kind::hit;
            s.instrument = static_cast<int>(it - instruments_.begin());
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

    void build_patterns(std::vector<pattern_cells>& out) {
        // Patterns are numbered as the order first meets them; the one at the last position is
        // kept to itself so that its loop jump fires only there.
        std::vector<int> number_of(patterns_.size(), -1);
        std::vector<int> source_of;
        for (const int p : order_) {
            if (number_of[static_cast<std::size_t>(p)] < 0) {
                number_of[static_cast<std::size_t>(p)] = static_cast<int>(source_of.size());
                source_of.push_back(p);
            }
        }
        std::vector<int> order_numbers;
        for (int p : order_) order_numbers.push_back(number_of[static_cast<std::size_t>(p)]);
        const int last = order_numbers.back();
        if (std::count(order_numbers.begin(), order_numbers.end(), last) > 1) {
            order_numbers.back() = static_cast<int>(source_of.size());
            source_of.push_back(order_.back());
        }
        if (source_of.size() > max_patterns)
            fail(0, "the song needs " + std::to_string(source_of.size()) +
                        " patterns; an \"M.K.\" module holds 64");

        for (std::size_t n = 0; n < source_of.size(); ++n)
            out.push_back(expand_pattern(patterns_[static_cast<std::size_t>(source_of[n])]));

        const pattern_src& first =
            patterns_[static_cast<std::size_t>(source_of[static_cast<std::size_t>(order_numbers.front())])];
        place_effect(out[static_cast<std::size_t>(order_numbers.front())], 0, 0xF, speed_, first,
                     "the speed (F" + hex2(speed_) + ")");
        place_effect(out[static_cast<std::size_t>(order_numbers.front())], 0, 0xF, tempo_, first,
                     "the tempo (F" + hex2(tempo_) + ")");
        for (std::size_t n = 0; n < source_of.size(); ++n) {
            const pattern_src& src = patterns_[static_cast<std::size_t>(source_of[n])];
            const bool is_last = static_cast<int>(n) == order_numbers.back();
            if (is_last)
                place_effect(out[n], src.rows - 1, 0xB, loop_position_, src,
                             "the loop jump (B" + hex2(loop_position_) + ")");
            else if (src.rows < rows_per_pattern)
                place_effect(out[n], src.rows - 1, 0xD, 0, src, "the pattern break (D00)");
        }
        order_ = order_numbers;
        pattern_count_ = static_cast<int>(source_of.size());
    }

    static std::string hex2(int v) {
        static const char* digits = "0123456789ABCDEF";
        return std::string{digits[(v >> 4) & 15], digits[v & 15]};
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
        fail(src.line, "pattern " + src.name + ", row " + std::to_string(row + 1) +
                           ": no channel has its effect free for " + what + "; leave one free there");
    }

    pattern_cells expand_pattern(const pattern_src& src) const {
        pattern_cells cells{};
        for (const auto& [ch, lines] : src.tracks) {
            expansion e;
            e.channel = ch;
            e.current = channels_[static_cast<std::size_t>(ch)].instrument;
            for (const source_line& l : lines) expand_tokens(l, e, 0);
            if (static_cast<int>(e.steps.size()) != src.rows)
                fail(lines.back().line, "pattern " + src.name + ", channel " +
                                            channels_[static_cast<std::size_t>(ch)].name + " has " +
                                            std::to_string(e.steps.size()) + " steps; the pattern has " +
                                            std::to_string(src.rows) + " rows");
            fill_channel(cells, ch, e.steps, channels_[static_cast<std::size_t>(ch)].instrument);
        }
        return cells;
    }

    // Turns steps into cells, carrying arpeggios and vibratos over the rows a note holds and
    // sliding the volume down after a release for as long as the note still sounds.
    void fill_channel(pattern_cells& cells, int ch, const std::vector<step>& steps,
                      int channel_instrument) const {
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
                const instrument& ins = instruments_[static_cast<std::size_t>(s.instrument)];
                c.sample = s.instrument + 1;
                c.period = s.period;
                playing = s.instrument;
                volume = static_cast<int>(ins.volume);
                held_effect = -1;
                slide = 0;
            }
            if (s.k == step::kind::release) {
                held_effect = -1;
                const int r = playing >= 0
                                  ? static_cast<int>(instruments_[static_cast<std::size_t>(playing)].release)
                                  : 0;
                if (r == 0 || speed_ < 2) {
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
                const int own = playing >= 0 ? instruments_[static_cast<std::size_t>(playing)].vibrato : 0x34;
                held_param = s.vib > 0 ? s.vib : own;
            }
            if (c.has_effect) continue;
            if (slide > 0 && volume > 0) {
                // A release ends inside its pattern: the next one may not touch this channel,
                // and a note left half-faded would ring on through it.
                if (row + 1 == steps.size())
                    slide = std::clamp((volume + speed_ - 2) / (speed_ - 1), slide, 15);
                put(0xA, slide);
                volume = std::max(0, volume - slide * (speed_ - 1));
                if (volume == 0) slide = 0;
            } else if (held_effect >= 0 && (held_effect != 0 || held_param != 0)) {
                put(held_effect, held_param);
            }
        }
    }

    // --- synthesis -----------------------------------------------------------------------------

    struct biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double run(double x) {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    static std::optional<biquad> make_filter(bool high, double cutoff, double q, double rate) {
        if (cutoff <= 0) return std::nullopt;
        if (cutoff >= 0.49 * rate) {
            if (!high) return std::nullopt;  // a low-pass above what the sample can hold changes nothing
            cutoff = 0.49 * rate;
        }
        const double w0 = 2 * std::numbers::pi * cutoff / rate;
        const double alpha = std::sin(w0) / (2 * q);
        const double cw = std::cos(w0);
        const double a0 = 1 + alpha;
        biquad f;
        if (high) {
            f.b0 = (1 + cw) / 2 / a0;
            f.b1 = -(1 + cw) / a0;
            f.b2 = f.b0;
        } else {
            f.b0 = (1 - cw) / 2 / a0;
            f.b1 = (1 - cw) / a0;
            f.b2 = f.b0;
        }
        f.a1 = -2 * cw / a0;
        f.a2 = (1 - alpha) / a0;
        return f;
    }

    static void filter(std::vector<double>& x, const instrument& ins, double rate, bool periodic) {
        for (const bool high : {true, false}) {
            auto f = make_filter(high, high ? ins.highpass : ins.lowpass, ins.resonance, rate);
            if (!f) continue;
            // A looped signal is filtered as if it had always been playing: the first passes
            // only settle the filter, the last one is kept.
            const int passes = periodic ? 4 : 1;
            for (int p = 0; p < passes; ++p)
                for (double& v : x) {
                    const double y = f->run(v);
                    if (p == passes - 1) v = y;
                }
        }
    }

    struct noise_source {
        std::uint32_t state = 0x12345678u;
        double next() {
            state = state * 1664525u + 1013904223u;
            return static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
        }
    };

    // A band-limited waveform at `cycles` whole cycles over `length` samples, sample t.
    static double additive(wave_kind kind, double cycles, std::size_t length, std::size_t t, double duty) {
        const double theta =
            2 * std::numbers::pi * cycles * static_cast<double>(t) / static_cast<double>(length);
        const int top = static_cast<int>(0.45 * static_cast<double>(length) / cycles);
        double v = 0;
        switch (kind) {
            case wave_kind::sine:
                return std::sin(theta);
            case wave_kind::saw:
                for (int h = 1; h <= top; ++h) v += std::sin(h * theta) / h;
                return v * 2 / std::numbers::pi;
            case wave_kind::triangle:
                for (int h = 1; h <= top; h += 2)
                    v += ((h / 2) % 2 ? -1.0 : 1.0) * std::sin(h * theta) / (h * h);
                return v * 8 / (std::numbers::pi * std::numbers::pi);
            case wave_kind::square:
                for (int h = 1; h <= top; ++h)
                    v += std::sin(h * std::numbers::pi * duty) *
                         std::cos(h * (theta - std::numbers::pi * duty)) / h;
                return v * 4 / std::numbers::pi;
            case wave_kind::noise:
                return 0;
        }
        return 0;
    }

    static double naive(wave_kind kind, double phase, double duty) {
        switch (kind) {
            case wave_kind::sine:
                return std::sin(2 * std::numbers::pi * phase);
            case wave_kind::saw:
                return 2 * phase - 1;
            case wave_kind::triangle:
                return 1 - 4 * std::abs(phase - 0.5);
            case wave_kind::square:
                return phase < duty ? 1.0 : -1.0;
            case wave_kind::noise:
                return 0;
        }
        return 0;
    }

    // From attack to the end of the decay: a rise, then a curve that lands exactly on `level`.
    static double envelope(double t, double attack, double decay, double level) {
        if (t < attack) return t / attack;
        const double u = (t - attack) / decay;
        if (u >= 1) return level;
        const double k = 5.0;
        const double fall = (std::exp(-k * u) - std::exp(-k)) / (1 - std::exp(-k));
        return level + (1 - level) * fall;
    }

    static std::vector<wave_part> tone_parts(const instrument& ins, double& noise_weight) {
        std::vector<wave_part> parts;
        noise_weight = 0;
        for (const wave_part& w : ins.waves) {
            if (w.kind == wave_kind::noise)
                noise_weight += w.weight;
            else
                parts.push_back(w);
        }
        if (ins.waves.empty()) parts.push_back({wave_kind::square, 1.0});
        if (ins.noise > 0) {
            const double n = ins.noise / 100.0;
            for (wave_part& w : parts) w.weight *= 1 - n;
            noise_weight += n;
        }
        return parts;
    }

    std::vector<std::int8_t> synthesise(const instrument& ins, std::size_t& loop_start,
                                        std::size_t& loop_length) const {
        std::vector<double> y = ins.is_hit() ? synth_hit(ins) : synth_tuned(ins, loop_start, loop_length);
        double peak = 0;
        for (double v : y) peak = std::max(peak, std::abs(v));
        std::vector<std::int8_t> out;
        // A sound that ends starts with two silent bytes: ProTracker idles on them afterwards.
        if (loop_length == 0) out = {0, 0};
        const double scale = peak > 0 ? 127.0 * ins.gain / 100.0 / peak : 0;
        for (double v : y)
            out.push_back(static_cast<std::int8_t>(std::clamp(std::lround(v * scale), -127L, 127L)));
        if (out.size() % 2) out.push_back(0);
        if (out.size() > max_sample_bytes) {
            std::ostringstream m;
            m << "instrument " << ins.id << " makes a sample of " << out.size()
              << " bytes; a sample holds 131070: shorten its length, attack or decay";
            fail(ins.line, m.str());
        }
        return out;
    }

    std::vector<double> synth_hit(const instrument& ins) const {
        const double rate = amiga_clock_hz / periods[hit_index];
        const double attack = ins.attack * rate / 1000;
        const double decay = ins.decay * rate / 1000;
        const double tonedecay = (ins.tonedecay > 0 ? ins.tonedecay : ins.decay) * rate / 1000;
        const double natural = attack + std::max(decay, tonedecay);
        const auto n = static_cast<std::size_t>(ins.length > 0 ? ins.length * rate / 1000 : natural);
        double noise_weight = 0;
        const std::vector<wave_part> parts = tone_parts(ins, noise_weight);
        noise_source noise;
        std::vector<double> y(n);
        double phase = 0;
        const double drop_time = ins.droptime * rate / 1000;
        for (std::size_t t = 0; t < n; ++t) {
            const double td = static_cast<double>(t);
            double tone = 0;
            if (ins.tone > 0) {
                for (const wave_part& w : parts) tone += w.weight * naive(w.kind, phase, ins.pulse / 100);
                const double f = ins.tone * std::pow(2.0, ins.drop / 12 * std::exp(-td / drop_time));
                phase += f / rate;
                phase -= std::floor(phase);
            }
            y[t] = tone * envelope(td, attack, tonedecay, 0) +
                   noise_weight * noise.next() * envelope(td, attack, decay, 0);
        }
        filter(y, ins, rate, false);
        const auto fade = std::min<std::size_t>(n, static_cast<std::size_t>(0.002 * rate));
        for (std::size_t i = 0; i < fade; ++i)
            y[n - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
        return y;
    }

    std::vector<double> synth_tuned(const instrument& ins, std::size_t& loop_start,
                                    std::size_t& loop_length) const {
        const double rate = amiga_clock_hz / periods[tuned_base_index];
        // One cycle of the instrument's C-2 holds 32 bytes at octave 4, twice that an octave down.
        const std::size_t cycle = std::size_t{256} >> (static_cast<int>(ins.octave) - 1);
        const double f0 = rate / static_cast<double>(cycle);
        double noise_weight = 0;
        const std::vector<wave_part> parts = tone_parts(ins, noise_weight);
        // The loop holds whole cycles of everything in it: one cycle of a plain wave, or one turn
        // of the chorus beat and the pulse-width sweep.
        std::size_t k = 1;
        if (ins.chorus > 0 || ins.pwm > 0)
            k = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(f0 / ins.lfo)));
        if (noise_weight > 0) k = std::max(k, (4096 + cycle - 1) / cycle);
        if (ins.sub > 0 && k % 2) ++k;
        const std::size_t length = cycle * k;
        const double kd = static_cast<double>(k);
        noise_source noise;
        std::vector<double> x(length);
        for (std::size_t t = 0; t < length; ++t) {
            const double duty =
                std::clamp((ins.pulse + ins.pwm * std::sin(2 * std::numbers::pi * static_cast<double>(t) /
                                                           static_cast<double>(length))) /
                               100.0,
                           0.05, 0.95);
            double v = 0;
            for (const wave_part& w : parts) {
                v += w.weight * additive(w.kind, kd, length, t, duty);
                if (ins.chorus > 0) {
                    const double c = ins.chorus / 100 / 2;
                    v += c * w.weight *
                         (additive(w.kind, kd + 1, length, t, duty) +
                          additive(w.kind, kd - 1, length, t, duty));
                }
            }
            if (ins.sub > 0) v += ins.sub / 100 * additive(wave_kind::sine, kd / 2, length, t, 0.5);
            v += noise_weight * noise.next();
            x[t] = v;
        }
        filter(x, ins, rate, true);
        double peak = 0;
        for (double v : x) peak = std::max(peak, std::abs(v));
        if (peak > 0)
            for (double& v : x) v /= peak;

        const double attack = ins.attack * rate / 1000;
        const double decay = ins.decay * rate / 1000;
        const double level = ins.sustain / 100;
        std::vector<double> y;
        if (level > 0) {
            auto pre = static_cast<std::size_t>(attack + decay);
            pre += pre % 2;
            for (std::size_t t = 0; t < pre + length; ++t)
                y.push_back(x[t % length] * envelope(static_cast<double>(t), attack, decay, level));
            loop_start = pre;
            loop_length = length;
        } else {
            const auto n =
                static_cast<std::size_t>(ins.length > 0 ? ins.length * rate / 1000 : attack + decay);
            for (std::size_t t = 0; t < n; ++t)
                y.push_back(x[t % length] * envelope(static_cast<double>(t), attack, decay, 0));
            const auto fade = std::min<std::size_t>(n, static_cast<std::size_t>(0.003 * rate));
            for (std::size_t i = 0; i < fade; ++i)
                y[n - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
            loop_start = loop_length = 0;
        }
        return y;
    }

    // --- the module ----------------------------------------------------------------------------

    std::vector<std::uint8_t> layout(const std::vector<pattern_cells>& cells,
                                     const std::vector<std::vector<std::int8_t>>& samples,
                                     const std::vector<std::pair<std::size_t, std::size_t>>& loops) const {
        std::vector<std::uint8_t> m;
        auto put_text = [&m](const std::string& s, std::size_t width) {
            for (std::size_t i = 0; i < width; ++i)
                m.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
        };
        auto put_word = [&m](std::size_t w) {
            m.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
            m.push_back(static_cast<std::uint8_t>(w & 0xFF));
        };
        put_text(title_, 20);
        for (std::size_t i = 0; i < max_samples; ++i) {
            if (i < instruments_.size()) {
                const instrument& ins = instruments_[i];
                put_text(ins.sample_name, 22);
                put_word(samples[i].size() / 2);
                m.push_back(0);  // finetune
                m.push_back(static_cast<std::uint8_t>(ins.volume));
                if (loops[i].second > 0) {
                    put_word(loops[i].first / 2);
                    put_word(loops[i].second / 2);
                } else {
                    put_word(0);
                    put_word(1);
                }
            } else {
                put_text("", 22);
                put_word(0);
                m.push_back(0);
                m.push_back(0);
                put_word(0);
                put_word(1);
            }
        }
        m.push_back(static_cast<std::uint8_t>(order_.size()));
        m.push_back(static_cast<std::uint8_t>(loop_position_));
        for (std::size_t i = 0; i < max_order; ++i)
            m.push_back(i < order_.size() ? static_cast<std::uint8_t>(order_[i]) : 0);
        put_text("M.K.", 4);
        for (int p = 0; p < pattern_count_; ++p) {
            for (const auto& row : cells[static_cast<std::size_t>(p)]) {
                for (const cell& c : row) {
                    m.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | (c.period >> 8)));
                    m.push_back(static_cast<std::uint8_t>(c.period & 0xFF));
                    m.push_back(
                        static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.has_effect ? c.effect : 0)));
                    m.push_back(static_cast<std::uint8_t>(c.has_effect ? c.param : 0));
                }
            }
        }
        for (const auto& s : samples)
            for (std::int8_t v : s) m.push_back(static_cast<std::uint8_t>(v));
        return m;
    }

    std::string_view text_;
    std::string file_;
    std::string title_;
    int speed_ = 6;
    int tempo_ = 125;
    int bar_ = 16;
    std::vector<std::pair<channel_def, std::string>> channels_src_;
    std::vector<channel_def> channels_;
    std::vector<instrument> instruments_;
    std::map<std::string, phrase> phrases_;
    std::vector<pattern_src> patterns_;
    std::vector<std::pair<std::string, int>> order_src_;
    std::pair<std::string, int> loop_src_;
    std::vector<int> order_;
    int loop_position_ = 0;
    int pattern_count_ = 0;
};

}  // namespace

std::vector<std::uint8_t> compile(std::string_view text, const std::string& file_name) {
    return compiler(text, file_name).run();
}

}  // namespace songc
