#include "pc/sound.h"

namespace pc {

namespace {
SoundSource* current_source = nullptr;
}

void set_sound_source(SoundSource* source) { current_source = source; }
SoundSource* sound_source() { return current_source; }

}  // namespace pc
