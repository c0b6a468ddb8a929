// Sound made in virtual time. The music player is a source; the host pulls from it at every
// frame boundary, at the host's own output rate, and sends the samples to the device, the WAV
// file or the recording.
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
};

void set_sound_source(SoundSource* source);
SoundSource* sound_source();

}  // namespace pc
