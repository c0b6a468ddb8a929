// The run as a video: every frame at the VGA's 70.086 Hz, as the window shows it (4:3 with the
// border and the lock lights), with the program's sound. Frames go raw through a pipe to
// ffmpeg, which encodes them as they come; the sound collects in a WAV beside the file and is
// put in with the picture at the end. File names reach ffmpeg as arguments, never through a
// shell.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/compose.h"
#include "host/presenter.h"
#include "host/wav.h"

namespace pc {
class Machine;
}

namespace host {

class Recorder final : public AudioSink {
public:
    // The video's size: a 720-line picture with its border.
    static constexpr int width = 1020;
    static constexpr int height = 780;

    Recorder() = default;
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts ffmpeg for `path`; false with a message a person can act on (ffmpeg missing, the
    // folder not writable).
    bool start(const std::string& path, int sample_rate, std::string& error);
    bool active() const { return encoder_ > 0; }

    // Frame `number` (from 1) has begun; the first call also writes frame 0, the screen as the
    // program found it, so that picture and sound start together.
    void frame(const pc::Machine& machine, std::uint64_t number);
    void play(std::span<const float> stereo) override;
    // Ends the picture and puts the sound in; false with a message when the video could not
    // be made. Temporary files are removed either way.
    bool finish(std::string& error);

    std::uint64_t frames_written() const { return frames_; }

private:
    void write_frame();
    void abandon();

    std::string path_, video_path_, audio_path_, log_path_;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    bool broken_ = false;
    std::uint64_t frames_ = 0;
    WavWriter wav_;
    ScreenWatch watch_;
    Presenter presenter_;
    std::vector<std::uint32_t> canvas_;
};

}  // namespace host
