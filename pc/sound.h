// Sound made in virtual time. The music player is a source, its machine's (Machine::sound_source);
// the host pulls from it at every frame boundary, at the host's own output rate, and sends the
// samples to the device, the WAV file or the recording.
#pragma once

#include <vector>

#include "pc/clock.h"

namespace pc {

class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Appends interleaved stereo samples (-1 to 1) at `sample_rate` for the virtual time from the
    // previous call up to `until`.
    virtual void render_until(nanoseconds until, int sample_rate, std::vector<float>& stereo) = 0;
    // The same move up to `until` for a host with nowhere to send the sound: the source may skip
    // making the samples, but everything else (the song, the bars) goes on exactly as it would.
    virtual void pass_until(nanoseconds until, int sample_rate) {
        std::vector<float> unheard;
        render_until(until, sample_rate, unheard);
    }
};

}  // namespace pc
