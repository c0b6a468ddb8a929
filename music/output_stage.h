// What stands between a sound output's converter and the listener: the card's own filters, the
// small speaker's cone. It runs at the host's rate on what the converter holds, so the staircase
// of the converter and the images above its rate are there to be filtered, as they were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace music {

inline constexpr int timer_hz = 1'193'182;  // the PC timer's input clock

// The sound outputs by what comes out of them.
enum class Output : std::uint8_t {
    silent,       // nothing comes out, but the song and the bars run on
    speaker,      // PC speaker by pulse width: as many levels as timer ticks per sample, at most 64
    dac_mono,     // an 8-bit resistor ladder on a printer port, left raw
    dac_stereo,   // two ladders, one a side: two printer ports, a stereo converter
    blaster,      // the Sound Blaster: an 8-bit converter and its fixed output low-pass
    blaster_pro,  // the Sound Blaster Pro: stereo, and a lower output low-pass
    disney,       // 8-bit mono at the Sound Source's own 7 kHz, behind its muffling filter
};

inline constexpr bool is_stereo(Output output) {
    return output == Output::dac_stereo || output == Output::blaster_pro;
}

// How the speaker's driver times its pulses at a mixing rate. A rate low enough to whine in the
// cone's band has each sample sent as several pulses, so the carrier stays above the music; each
// pulse is as many timer ticks as its level, so the music's swing depends on the rate.
struct SpeakerPulses {
    int repeats = 1;   // pulses a sample
    double ticks = 0;  // timer ticks a pulse's period
    int levels = 2;    // pulse lengths the driver uses, from one tick up
    // The share of a period the speaker is on for a silent sample, and the share one full-scale
    // swing of the music moves it by.
    double rest() const { return (levels / 2 + 1) / ticks; }
    double swing() const { return (levels / 2) / ticks; }
};
SpeakerPulses speaker_pulses(int mixing_rate);
// How long the driver takes to ease the speaker onto its resting pulse and off it again: a cone
// driven from rest to the resting width at once gives a thump louder than the music.
inline constexpr std::int64_t speaker_ease_ns = 12'000'000;

// The analog side of one output at one host rate. Filters keep their state from call to call, so
// a stream cut into any pieces comes out the same.
class OutputStage {
public:
    // The speaker's pulses are followed at this many times the host's rate, so that their edges
    // reach the cone where they fall and not folded into the band the host can carry.
    static constexpr int speaker_oversampling = 8;

    // Takes up `output` at `host_rate`, fed at `mixing_rate` (the speaker's level depends on it).
    // A new device starts from rest; a new rate keeps the state.
    void set(Output output, int host_rate, int mixing_rate = 0);
    // Back to rest: nothing ringing.
    void reset();
    // Filters interleaved stereo frames in place. The speaker takes its input from `drive`
    // instead: how much of each of speaker_oversampling parts of every frame it was on.
    void run(float* frames, std::size_t count, const float* drive);
    Output output() const { return output_; }
    int mixing_rate() const { return mixing_rate_; }

private:
    // One second-order section in transposed direct form II.
    struct Section {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        std::array<double, 2> s1{}, s2{};  // per side
    };
    void design();
    void add_butterworth(bool high_pass, int order, double cutoff_hz, int rate);
    double filter(double x, std::size_t side);
    // The speaker's cone: a third-order high-pass and a fourth-order low-pass, four sections.
    static constexpr std::size_t speaker_sections = 4;
    template <std::size_t N>
    void run_speaker(float* frames, std::size_t count, const float* drive);
    static void step(Section& s, double& x, std::size_t side);
    static void step(const Section& s, double& x, double& s1, double& s2);

    Output output_ = Output::silent;
    int rate_ = 0;
    int mixing_rate_ = 0;
    double gain_ = 1.0;
    std::vector<Section> sections_;
    std::vector<double> work_;  // a call's samples between the sections
};

}  // namespace music
