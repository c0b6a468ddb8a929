// A 16-bit stereo WAV file written as the run goes; the header is completed at the end. To a
// FIFO or a device, which cannot go back to it, the header says the lengths are unknown, as
// streamed WAV does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/output_file.h"

namespace host {

// Samples of [-1, 1] as the file's 16-bit little-endian ones, appended to `out`: clamped,
// rounded to the nearest (ties to even), NaN as silence.
void append_samples(std::span<const float> stereo, std::vector<char>& out);

class WavWriter final : public AudioSink {
public:
    bool open(const std::string& path, int sample_rate, std::string& error);
    bool open(const std::string& path, int sample_rate) {
        std::string error;
        return open(path, sample_rate, error);
    }
    void write(std::span<const float> stereo);
    void play(std::span<const float> stereo) override { write(stereo); }
    // False, with why, when the file could not be completed; it then keeps nothing of the run
    // (a stream keeps what it was sent).
    bool close(std::string& error);
    bool close() {
        std::string error;
        return close(error);
    }
    bool is_open() const { return out_.is_open(); }

private:
    // A frame's samples are a few kilobytes; they go to the file in pieces of about this size, a
    // system call every second of sound or so instead of one a frame.
    static constexpr std::size_t batch_bytes = 1 << 18;
    void write_pending();

    OutputFile out_;
    std::vector<char> bytes_;  // samples not yet handed to the file
    std::uint64_t data_bytes_ = 0;
    int rate_ = 44100;
    std::string path_;
};

}  // namespace host
