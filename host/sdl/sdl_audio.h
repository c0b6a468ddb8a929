// The program's sound on an SDL audio device, queued from the program's own thread as each frame
// is rendered in virtual time. About 40 ms stay queued: enough that a late wake-up never starves
// the device, little enough that the music keeps with the picture. With no device the run is
// silent, never a failure.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>
#include <vector>

namespace host {

class SdlAudio {
public:
    static constexpr int rate = 44100;  // the headless rate too, so a WAV is the same either way

    ~SdlAudio() { close(); }
    // False when there is no audio device; the run goes on silent.
    bool open();
    void close();
    bool is_open() const { return device_ != 0; }
    void queue(std::span<const float> stereo);

    // The queue the device is kept at, in sample frames, measured just before each push.
    static constexpr int target_queued = 1024;

private:
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    double average_queued_ = target_queued;
    std::vector<float> buffer_;
};

}  // namespace host
