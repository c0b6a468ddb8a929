// What stands between a sound output's converter and the listener: the card's own filters, the
// small speaker's cone. It runs at the host's rate on what the converter holds, so the staircase
// of the converter and the images above its rate are there to be filtered, as they were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace music {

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

// The analog side of one output at one host rate. Filters keep their state from call to call, so
// a stream cut into any pieces comes out the same.
class OutputStage {
public:
    // The speaker's pulses are followed at this many times the host's rate, so that their edges
    // reach the cone where they fall and not folded into the band the host can carry.
    static constexpr int speaker_oversampling = 8;

    // Takes up `output` at `host_rate`. A new device starts from rest; a new rate keeps the state.
    void set(Output output, int host_rate);
    // Back to rest: nothing ringing.
    void reset();
    // Filters interleaved stereo frames in place. The speaker takes its input from `drive`
    // instead: how much of each of speaker_oversampling parts of every frame it was on.
    void run(float* frames, std::size_t count, const float* drive);
    Output output() const { return output_; }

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
    double gain_ = 1.0;
    std::vector<Section> sections_;
    std::vector<double> work_;  // a call's samples between the sections
};

}  // namespace music
