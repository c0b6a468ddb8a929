// The program's sound on an SDL audio device, queued from the program's own thread as each frame
// is rendered in virtual time. The queue is held near 17 ms just before each frame's push: in a
// simulation of pushes every 14.3 ms against 512-sample device periods, with wake-ups up to
// 10 ms late and 0.1 % clock drift, that never starved the device, and the newest sample is
// heard some 40-55 ms after its frame. Drift is taken up a sample a frame, stretching or
// squeezing the chunk, which no ear hears. While the program is silent for a while the device
// is let go, so that a program waiting in silence costs the host nothing for its sound; it is
// taken again with the first sound. With no device the run is silent, never a failure.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>
#include <vector>

#include "host/audio.h"

namespace host {

class SdlAudio final : public AudioSink {
public:
    static constexpr int rate = audio_rate;

    ~SdlAudio() override { close(); }
    // False when there is no audio device; the run goes on silent.
    bool open();
    void close();
    bool is_open() const { return subsystem_; }
    void play(std::span<const float> stereo) override;
    bool playing() const override { return device_ != 0; }

    // The queue the device is kept at, in sample frames, measured just before each push.
    static constexpr int target_queued = 768;

private:
    bool open_device();

    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    int silent_frames_ = 0;
    double average_queued_ = target_queued;
    std::vector<float> buffer_;
};

}  // namespace host
