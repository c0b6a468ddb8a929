// Where the program's sound goes: the host's sound device, a WAV file, a recording. The host
// loop renders the samples that belong to each stretch of virtual time and hands the same
// samples to every sink, so none of them drifts from the picture.
#pragma once

#include <memory>
#include <span>

namespace host {

// Interleaved stereo at this rate everywhere, so a WAV is the same from any frontend.
inline constexpr int audio_rate = 44100;

class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void play(std::span<const float> stereo) = 0;
    // Sound goes out to a person as it comes: each frame must keep its moment of real time.
    virtual bool playing() const { return false; }
};

// The sound devices the table of frontends gives its entries (host/frontend.h). Each is opened
// as it is made; a machine without a sound card gets one that stays silent, so a run never fails
// for want of sound.
std::unique_ptr<AudioSink> make_sdl_audio();  // in the window's library
std::unique_ptr<AudioSink> make_web_audio();  // the page's Web Audio, in a browser build

}  // namespace host
