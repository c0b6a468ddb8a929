// A song as the parser leaves it: every name resolved, every setting in range, nothing expanded
// yet. The later stages (expand, synthesise, lay out) read it and never change it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace songc {

inline constexpr int rows_per_pattern = 64;
inline constexpr int channel_count = 4;
inline constexpr int max_samples = 31;
inline constexpr int max_patterns = 64;  // "M.K." stops at 64
inline constexpr int max_order = 128;
inline constexpr std::size_t max_sample_bytes = 131070;

// ProTracker's periods for C-1 to B-3 at finetune 0.
inline constexpr std::array<int, 36> periods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                                428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                                214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
inline constexpr int tuned_base_index = 12;  // a tuned sample sounds its own pitch at C-2
inline constexpr int hit_index = 24;         // hits always play at C-3, the brightest common rate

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
    double sweep = 0;      // where the low-pass has glided to by the sweep's end, Hz; 0 = no sweep
    double sweeptime = 0;  // how long the glide takes, ms; 0 = the attack and decay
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

// The words of one line of the song, with its number for errors.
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

struct song {
    std::string file;  // names the place in errors
    std::string title;
    int speed = 6;
    int tempo = 125;
    int bar = 16;
    std::vector<channel_def> channels;  // exactly four
    std::vector<instrument> instruments;
    std::map<std::string, phrase> phrases;
    std::vector<pattern_src> patterns;  // as defined, used or not
    std::vector<int> order;             // indexes into patterns
    int loop_position = 0;              // the order position the end jumps back to

    // -1 when no instrument has that id.
    int instrument_index(const std::string& id) const;
    // Throws song_error for this song's file.
    [[noreturn]] void fail(int line, const std::string& what) const;
};

}  // namespace songc
