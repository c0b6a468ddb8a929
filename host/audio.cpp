#include "host/audio.h"

#ifdef KIV_HAVE_SDL
#include "host/sdl/sdl_audio.h"
#endif

namespace host {

std::unique_ptr<AudioSink> make_audio_device() {
#if defined(KIV_HAVE_WEB)
    return make_web_audio();
#elif defined(KIV_HAVE_SDL)
    auto device = std::make_unique<SdlAudio>();
    device->open();  // with no device the run goes on silent
    return device;
#else
    return nullptr;
#endif
}

}  // namespace host
