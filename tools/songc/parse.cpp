#include "tools/songc/parse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/songc/words.h"

namespace songc {

namespace {

std::string unquote(const std::string& t) {
    if (t.size() >= 2 && t.front() == '"') return t.substr(1, t.size() - 2);
    return t;
}

class parser {
public:
    parser(std::string_view text, const std::string& file) : text_(text) { s_.file = file; }

    song run() {
        read();
        check_song();
        return std::move(s_);
    }

private:
    [[noreturn]] void fail(int line, const std::string& what) const { s_.fail(line, what); }

    std::vector<std::string> split(const std::string& s, int line) const {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < s.size()) {
            if (std::isspace(static_cast<unsigned char>(s[i]))) {
                ++i;
                continue;
            }
            if (s[i] == '"') {
                const std::size_t end = s.find('"', i + 1);
                if (end == std::string::npos) fail(line, "a quoted name has no closing \"");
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

    int parse_int(const std::string& t, int line, const std::string& what, int lo, int hi) const {
        return songc::parse_int(s_, t, line, what, lo, hi);
    }

    double parse_number(const std::string& t, int line, const std::string& what, double lo, double hi) const {
        return songc::parse_number(s_, t, line, what, lo, hi);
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
            std::vector<std::string> t = split(raw, line);
            if (t.empty()) continue;
            const std::string key = lower(t[0]);
            if (key == "song") {
                expect_args(t, line, 2, "song \"Title\"");
                s_.title = unquote(t[1]);
                if (s_.title.size() > 20)
                    fail(line, "the title has " + std::to_string(s_.title.size()) +
                                   " characters; a module title holds 20");
                sec = section::none;
            } else if (key == "speed") {
                expect_args(t, line, 2, "speed <ticks per row>");
                s_.speed = parse_int(t[1], line, "speed", 1, 31);
                sec = section::none;
            } else if (key == "tempo") {
                expect_args(t, line, 2, "tempo <beats per minute>");
                s_.tempo = parse_int(t[1], line, "tempo", 32, 255);
                sec = section::none;
            } else if (key == "bar") {
                expect_args(t, line, 2, "bar <steps>");
                s_.bar = parse_int(t[1], line, "bar", 1, rows_per_pattern);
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
        for (const instrument& i : s_.instruments)
            if (i.id == t[1])
                fail(line, "instrument " + t[1] + " is already defined at line " + std::to_string(i.line));
        if (s_.instruments.size() == max_samples)
            fail(line, "a module holds 31 instruments; this is the 32nd");
        instrument ins;
        ins.id = t[1];
        ins.sample_name = t.size() == 3 ? unquote(t[2]) : t[1];
        if (ins.sample_name.size() > 22)
            fail(line, "the sample name has " + std::to_string(ins.sample_name.size()) +
                           " characters; it holds 22");
        ins.line = line;
        s_.instruments.push_back(ins);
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
            {"sweep", &instrument::sweep, 20, 20000, false, 0},
            {"sweeptime", &instrument::sweeptime, 1, 8000, false, 0},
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
        instrument& ins = s_.instruments.back();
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
            for (const instrument& o : s_.instruments)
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
        if (ins.has("sweep") && !ins.has("lowpass"))
            fail(ins.line,
                 "instrument " + ins.id + ": a sweep moves the low-pass; give its start with lowpass <Hz>");
        if (ins.has("sweeptime") && !ins.has("sweep"))
            fail(ins.line,
                 "instrument " + ins.id + ": sweeptime times a sweep; give its end with sweep <Hz>");
        if (!ins.is_hit() && ins.sustain > 0 && ins.sweeptime > ins.attack + ins.decay)
            fail(ins.line, "instrument " + ins.id +
                               ": a sustained sound loops once its sweep is over; make sweeptime at most its "
                               "attack and decay (" +
                               std::to_string(std::lround(ins.attack + ins.decay)) + " ms)");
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
        if (s_.phrases.count(name))
            fail(line, "phrase " + name + " is already defined at line " +
                           std::to_string(s_.phrases.at(name).body.line));
        phrase p{name, {line, std::vector<std::string>(t.begin() + 3, t.end())}};
        if (p.body.tokens.empty()) fail(line, "phrase " + name + " has no steps");
        s_.phrases.emplace(name, std::move(p));
    }

    void read_pattern_head(const std::vector<std::string>& t, int line) {
        if (t.size() != 2 && !(t.size() == 4 && lower(t[2]) == "rows"))
            fail(line, "write it as: pattern <name> [rows <1-64>]");
        for (const pattern_src& p : s_.patterns)
            if (p.name == t[1])
                fail(line, "pattern " + t[1] + " is already defined at line " + std::to_string(p.line));
        pattern_src p;
        p.name = t[1];
        p.line = line;
        if (t.size() == 4) p.rows = parse_int(t[3], line, "rows", 1, rows_per_pattern);
        s_.patterns.push_back(p);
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
        s_.patterns.back().tracks[ch].push_back(
            {line, std::vector<std::string>(t.begin() + static_cast<long>(first), t.end())});
    }

    // The rules that need the whole song: the channels' instruments, the order and the loop.
    void check_song() {
        if (channels_src_.size() != channel_count)
            fail(0, "a song declares exactly four channels; this one declares " +
                        std::to_string(channels_src_.size()));
        for (auto& [def, inst] : channels_src_) {
            if (inst != "-") {
                def.instrument = s_.instrument_index(inst);
                if (def.instrument < 0)
                    fail(def.line, "channel " + def.name + " plays \"" + inst + "\", which is no instrument");
                if (s_.instruments[static_cast<std::size_t>(def.instrument)].is_hit())
                    fail(def.line, "channel " + def.name + ": " + inst +
                                       " is a hit, played by its letter; write - here");
            }
            s_.channels.push_back(def);
        }
        if (s_.instruments.empty()) fail(0, "the song has no instruments");
        for (const instrument& ins : s_.instruments) check_instrument(ins);
        if (order_src_.empty()) fail(0, "the song has no order");
        if (order_src_.size() > max_order)
            fail(order_src_[max_order].second, "the order holds 128 positions at most");
        for (const auto& [name, line] : order_src_) {
            // C++20 lets a lambda capture a structured binding, but Clang 14 does not yet.
            const std::string& wanted = name;
            const auto it = std::find_if(s_.patterns.begin(), s_.patterns.end(),
                                         [&wanted](const pattern_src& p) { return p.name == wanted; });
            if (it == s_.patterns.end())
                fail(line, "the order names pattern " + name + ", which is not defined");
            s_.order.push_back(static_cast<int>(it - s_.patterns.begin()));
        }
        if (!loop_src_.first.empty()) {
            const auto it = std::find_if(order_src_.begin(), order_src_.end(),
                                         [&](const auto& o) { return o.first == loop_src_.first; });
            if (it == order_src_.end())
                fail(loop_src_.second, "loop names " + loop_src_.first + ", which is not in the order");
            s_.loop_position = static_cast<int>(it - order_src_.begin());
        }
    }

    std::string_view text_;
    song s_;
    // Names as written, resolved by check_song once the whole song is read.
    std::vector<std::pair<channel_def, std::string>> channels_src_;
    std::vector<std::pair<std::string, int>> order_src_;
    std::pair<std::string, int> loop_src_;
};

}  // namespace

song parse(std::string_view text, const std::string& file_name) { return parser(text, file_name).run(); }

}  // namespace songc
