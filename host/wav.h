// A 16-bit stereo WAV file written as the run goes; the header is completed at the end.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "host/audio.h"

namespace host {

// Samples of [-1, 1] as the file's 16-bit little-endian ones, appended to `out`: clamped,
// rounded to the nearest (ties to even), NaN as silence.
void append_samples(std::span<const float> stereo, std::vector<char>& out);

class WavWriter final : public AudioSink {
public:
    bool open(const std::string& path, int sample_rate);
    void write(std::span<const float> stereo);
    void play(std::span<const float> stereo) override { write(stereo); }
    bool close();  // false when the file could not be completed
    bool is_open() const { return out_.is_open(); }

private:
    // A frame's samples are a few kilobytes; they go to the file in pieces of about this size, a
    // system call every second of sound or so instead of one a frame.
    static constexpr std::size_t batch_bytes = 1 << 18;
    void write_pending();

    std::ofstream out_;
    std::vector<char> bytes_;  // samples not yet handed to the file
    std::uint32_t data_bytes_ = 0;
    int rate_ = 44100;
};

}  // namespace host
