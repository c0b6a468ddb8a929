#include "host/sdl/sdl_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace host {

namespace {

// An empty queue means the device ran dry (at the start, or after the host stalled): start
// again with the target in silence ahead.
constexpr int starved = 1;
// Well above the target on average (the device started late, or the host caught up on a
// backlog): cut back at once.
constexpr int flooded = 2 * SdlAudio::target_queued;
// Two seconds of silence with nothing left to play: the device is let go until sound comes.
constexpr int release_after = 140;
// Clock drift between the host and the sound card is taken up a sample a frame at most.
constexpr int drift_band = 96;

// The sound libraries under SDL talk on standard error when a machine has no sound card; that is
// not news to the user of a silent run, so they are kept quiet while the device is sought.
class QuietStderr {
public:
    QuietStderr() {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ >= 0) ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

bool SdlAudio::open() {
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystem_ = true;
    if (!open_device()) {
        close();
        return false;
    }
    return true;
}

bool SdlAudio::open_device() {
    const QuietStderr quiet;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device wants.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return false;
    SDL_PauseAudioDevice(device_, 0);
    average_queued_ = target_queued;
    return true;
}

void SdlAudio::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
}

void SdlAudio::play(std::span<const float> stereo) {
    if (!subsystem_ || stereo.size() < 2) return;
    const bool silent = std::all_of(stereo.begin(), stereo.end(), [](float v) {
        return std::abs(v) < 1.0f / 65536;
    });  // below what 16 bits can tell
    silent_frames_ = silent ? silent_frames_ + 1 : 0;
    if (device_ == 0) {
        if (silent || !open_device()) return;
    } else if (silent_frames_ > release_after) {
        // No more of the silence is queued; once the rest has played the device goes.
        if (SDL_GetQueuedAudioSize(device_) == 0) {
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        return;
    }
    const int queued = static_cast<int>(SDL_GetQueuedAudioSize(device_) / (2 * sizeof(float)));
    buffer_.clear();
    if (queued < starved) {
        buffer_.assign(static_cast<std::size_t>(target_queued) * 2, 0.0f);
        average_queued_ = target_queued;
    } else {
        average_queued_ += (queued - average_queued_) / 32.0;
    }
    const std::size_t frames = stereo.size() / 2;
    if (average_queued_ > flooded && queued > target_queued) {
        // Cut back at once to the target, from the front of the chunk.
        const std::size_t skip = std::min(frames, static_cast<std::size_t>(queued - target_queued));
        buffer_.insert(buffer_.end(), stereo.begin() + static_cast<std::ptrdiff_t>(skip * 2), stereo.end());
        average_queued_ = target_queued;
    } else {
        // Drift: the chunk stretched or squeezed by one sample, too little to hear.
        std::size_t out = frames;
        if (average_queued_ > target_queued + drift_band && frames > 2) --out;
        if (average_queued_ < target_queued - drift_band && frames > 2) ++out;
        if (out == frames) {
            buffer_.insert(buffer_.end(), stereo.begin(),
                           stereo.begin() + static_cast<std::ptrdiff_t>(frames * 2));
        } else {
            const double step = static_cast<double>(frames - 1) / static_cast<double>(out - 1);
            for (std::size_t i = 0; i < out; ++i) {
                const double at = static_cast<double>(i) * step;
                const std::size_t k = std::min(static_cast<std::size_t>(at), frames - 2);
                const auto f = static_cast<float>(at - static_cast<double>(k));
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    buffer_.push_back(stereo[k * 2 + ch] * (1.0f - f) + stereo[(k + 1) * 2 + ch] * f);
                }
            }
        }
    }
    if (buffer_.empty()) return;
    SDL_QueueAudio(device_, buffer_.data(), static_cast<Uint32>(buffer_.size() * sizeof(float)));
}

std::unique_ptr<AudioSink> make_sdl_audio() {
    // The host catches its own signals in every frontend; SDL is not to take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    auto device = std::make_unique<SdlAudio>();
    device->open();  // with no device the run goes on silent
    return device;
}

}  // namespace host
