#include "music/output_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace music {

namespace {

// States this small are 140 dB under full scale, far below any converter's step; dropping them lets a filter
// that rings down come to true silence instead of creeping through the denormals.
constexpr double rest = 1e-7;

struct Design {
    struct Filter {
        bool high_pass;
        int order;
        double cutoff_hz;
    };
    std::vector<Filter> filters;
    double gain = 1.0;
};

// What one full swing of the music in the speaker's pulses is heard at, through the cone, beside
// the converters: the cone passes the music at a fraction of the pulses' own swing.
constexpr double speaker_level = 1.16;

// The listening levels: a listener switching outputs hears each as loud as the Sound Blaster
// (integrated loudness over a song, within a decibel and a half). Two converters, each with two
// channels at the full scale one converter gives all four, are 3 dB louder without it; the Sound
// Source's box takes that much of the band away that its amplifier makes up 1.6 dB.
constexpr double stereo_level = 0.70;
constexpr double disney_level = 1.20;

Design design_of(Output output, int mixing_rate) {
    switch (output) {
        case Output::blaster:
            // The Sound Blaster 2.0 (it plays the intro's 32 kHz, which the 1.x cannot) has a fixed
            // low-pass after its converter; measured on real cards it falls 12 dB an octave from
            // about 4.8 kHz, so the images of a 10 kHz mix are dulled but not gone.
            return {{{false, 2, 4'800.0}}};
        case Output::blaster_pro:
            // The Pro's output filter is on from reset: 12 dB an octave from about 3.2 kHz.
            return {{{false, 2, 3'200.0}}, stereo_level};
        case Output::disney:
            // The Sound Source's box filters its 7 kHz converter hard: matched by ear and by spectrum
            // to recordings of a real unit, 12 dB an octave under 100 Hz and above 2 kHz. That is
            // what makes it sound muffled beside the Sound Blaster.
            return {{{true, 2, 100.0}, {false, 2, 2'000.0}}, disney_level};
        case Output::speaker:
            // The pulses drive a 2¼-inch cone in the case: it gives little below its resonance near
            // 300 Hz (18 dB an octave under it, so a 52 Hz kick is a click) and its mass rolls it off
            // steeply above 3.5 kHz, which leaves the carrier a faint whine. The music swings the
            // pulses by a share of their period that depends on the rate; the gain brings every
            // rate to the converters' loudness.
            return {{{true, 3, 300.0}, {false, 4, 3'500.0}},
                    speaker_level / speaker_pulses(mixing_rate > 0 ? mixing_rate : 10'000).swing()};
        case Output::silent:
        case Output::dac_mono:
            // A ladder on a printer port feeds the amplifier straight: staircase, images and all.
            break;
        case Output::dac_stereo:
            return {{}, stereo_level};
    }
    return {};
}

}  // namespace

SpeakerPulses speaker_pulses(int mixing_rate) {
    // Below this the carrier would sound in the cone's band, louder than the music.
    constexpr int lowest_carrier = 10'000;
    SpeakerPulses p;
    const int rate = std::max(mixing_rate, 1);
    p.repeats = std::max(1, (lowest_carrier + rate - 1) / rate);
    p.ticks = static_cast<double>(timer_hz) / (static_cast<double>(rate) * p.repeats);
    // As many levels as the timer counts in one pulse, at most 64.
    p.levels = std::clamp(static_cast<int>(std::lround(p.ticks)), 2, 64);
    return p;
}

void OutputStage::set(Output output, int host_rate, int mixing_rate) {
    if (output == output_ && host_rate == rate_ && mixing_rate == mixing_rate_) return;
    const bool new_device = output != output_;
    output_ = output;
    rate_ = host_rate;
    mixing_rate_ = mixing_rate;
    std::vector<Section> kept;
    if (!new_device) kept = std::move(sections_);
    sections_.clear();
    design();
    // A new rate changes the coefficients; what rings in the filters rings on.
    for (std::size_t i = 0; i < sections_.size() && i < kept.size(); ++i) {
        sections_[i].s1 = kept[i].s1;
        sections_[i].s2 = kept[i].s2;
    }
}

void OutputStage::reset() {
    for (Section& s : sections_) {
        s.s1 = {};
        s.s2 = {};
    }
}

void OutputStage::design() {
    const Design d = design_of(output_, mixing_rate_);
    gain_ = d.gain;
    if (rate_ <= 0) return;
    const int rate = output_ == Output::speaker ? rate_ * speaker_oversampling : rate_;
    for (const Design::Filter& f : d.filters) add_butterworth(f.high_pass, f.order, f.cutoff_hz, rate);
}

void OutputStage::add_butterworth(bool high_pass, int order, double cutoff_hz, int rate) {
    // Bilinear transform of the analog Butterworth prototype, warped so the cutoff falls where it
    // should at this rate; a cutoff beyond the rate's reach is held just under half of it.
    const double fc = std::min(cutoff_hz, 0.45 * rate);
    const double k = std::tan(std::numbers::pi * fc / rate);
    for (int pair = 1; pair <= order / 2; ++pair) {
        const double q = 1.0 / (2.0 * std::sin((2 * pair - 1) * std::numbers::pi / (2.0 * order)));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        Section s;
        if (high_pass) {
            s.b0 = norm;
            s.b1 = -2.0 * norm;
        } else {
            s.b0 = k * k * norm;
            s.b1 = 2.0 * s.b0;
        }
        s.b2 = s.b0;
        s.a1 = 2.0 * (k * k - 1.0) * norm;
        s.a2 = (1.0 - k / q + k * k) * norm;
        sections_.push_back(s);
    }
    if (order % 2 == 1) {
        Section s;
        s.b0 = high_pass ? 1.0 / (1.0 + k) : k / (1.0 + k);
        s.b1 = high_pass ? -s.b0 : s.b0;
        s.a1 = (k - 1.0) / (k + 1.0);
        sections_.push_back(s);
    }
}

// One sample through one section: `x` in, its output out. The state is the caller's, so that a
// loop keeps it in registers instead of storing and loading it at every sample.
void OutputStage::step(const Section& s, double& x, double& s1, double& s2) {
    const double y = s.b0 * x + s1;
    s1 = s.b1 * x - s.a1 * y + s2;
    s2 = s.b2 * x - s.a2 * y;
    // Both at once and only without input: one state dropped alone can keep the other alive.
    if (std::fabs(x) < rest && std::fabs(s1) < rest && std::fabs(s2) < rest) {
        s1 = 0.0;
        s2 = 0.0;
    }
    x = y;
}

void OutputStage::step(Section& s, double& x, std::size_t side) { step(s, x, s.s1[side], s.s2[side]); }

double OutputStage::filter(double x, std::size_t side) {
    for (Section& s : sections_) step(s, x, side);
    return x;
}

// The speaker's chain with its states held in locals: each pulse value goes through every section
// in turn, as filter() takes it, but no state waits on being stored and loaded again between the
// eight values of a frame, which is most of the speaker's cost.
template <std::size_t N>
void OutputStage::run_speaker(float* frames, std::size_t count, const float* drive) {
    std::array<Section, N> chain;
    std::array<double, N> s1, s2;
    for (std::size_t k = 0; k < N; ++k) {
        chain[k] = sections_[k];
        s1[k] = chain[k].s1[0];
        s2[k] = chain[k].s2[0];
    }
    for (std::size_t i = 0; i < count; ++i) {
        double y = 0;
        for (int part = 0; part < speaker_oversampling; ++part) {
            double x = *drive++;
            for (std::size_t k = 0; k < N; ++k) step(chain[k], x, s1[k], s2[k]);
            y = x;
        }
        frames[2 * i] = static_cast<float>(std::clamp(y * gain_, -1.0, 1.0));
        frames[2 * i + 1] = frames[2 * i];
    }
    for (std::size_t k = 0; k < N; ++k) {
        sections_[k].s1[0] = s1[k];
        sections_[k].s2[0] = s2[k];
    }
}

void OutputStage::run(float* frames, std::size_t count, const float* drive) {
    const auto out = [&](std::size_t i, std::size_t side, double v) {
        frames[2 * i + side] = static_cast<float>(std::clamp(v * gain_, -1.0, 1.0));
    };
    if (output_ == Output::speaker) {
        if (sections_.size() == speaker_sections) {
            run_speaker<speaker_sections>(frames, count, drive);
            return;
        }
        // What the cone makes of the pulses, heard once a frame.
        for (std::size_t i = 0; i < count; ++i) {
            double y = 0;
            for (int part = 0; part < speaker_oversampling; ++part) y = filter(*drive++, 0);
            out(i, 0, y);
            frames[2 * i + 1] = frames[2 * i];
        }
        return;
    }
    if (sections_.empty() && gain_ == 1.0) return;
    const std::size_t sides = is_stereo(output_) ? 2 : 1;
    if (sections_.size() == 1) {
        // One section (the Sound Blasters): straight through it, with nothing held between; the
        // two sides' chains side by side in one loop, so that neither waits on the other.
        Section& s = sections_.front();
        if (sides == 2) {
            double l1 = s.s1[0], l2 = s.s2[0], r1 = s.s1[1], r2 = s.s2[1];
            for (std::size_t i = 0; i < count; ++i) {
                double left = frames[2 * i];
                double right = frames[2 * i + 1];
                step(s, left, l1, l2);
                step(s, right, r1, r2);
                out(i, 0, left);
                out(i, 1, right);
            }
            s.s1 = {l1, r1};
            s.s2 = {l2, r2};
        } else {
            double s1 = s.s1[0], s2 = s.s2[0];
            for (std::size_t i = 0; i < count; ++i) {
                double x = frames[2 * i];
                step(s, x, s1, s2);
                out(i, 0, x);
                frames[2 * i + 1] = frames[2 * i];
            }
            s.s1[0] = s1;
            s.s2[0] = s2;
        }
        return;
    }
    // Section by section over the whole call: each section's state follows only its own input,
    // so this gives every sample exactly as one sample at a time through the chain does, with a
    // tight loop for each.
    work_.resize(count * sides);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t side = 0; side < sides; ++side) work_[i * sides + side] = frames[2 * i + side];
    }
    for (Section& s : sections_) {
        if (sides == 2) {
            double l1 = s.s1[0], l2 = s.s2[0], r1 = s.s1[1], r2 = s.s2[1];
            for (std::size_t i = 0; i < count; ++i) {
                step(s, work_[2 * i], l1, l2);
                step(s, work_[2 * i + 1], r1, r2);
            }
            s.s1 = {l1, r1};
            s.s2 = {l2, r2};
        } else {
            double s1 = s.s1[0], s2 = s.s2[0];
            for (std::size_t i = 0; i < count; ++i) step(s, work_[i], s1, s2);
            s.s1[0] = s1;
            s.s2[0] = s2;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t side = 0; side < sides; ++side) out(i, side, work_[i * sides + side]);
        if (sides == 1) frames[2 * i + 1] = frames[2 * i];
    }
}

}  // namespace music
