// The one music player under both kits: a libopenmpt module rendered in virtual time at the rate
// the program asked for, shaped by the chosen output, and handed to the host at the host's rate.
//
// Everything runs on the program thread: the kits call in with the virtual time of each call, and
// the host pulls at every frame boundary. Samples are rendered only up to the time asked for, so a
// volume change acts from the moment it is made, and the same calls at the same times give the
// same samples on every run.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "music/output_stage.h"
#include "pc/clock.h"
#include "pc/sound.h"

namespace openmpt {
class module_ext;
namespace ext {
class interactive;
}
}  // namespace openmpt

namespace music {

inline constexpr int channels = 4;
inline constexpr int bar_full = 64;
inline constexpr int disney_rate = 7'000;  // the Sound Source's FIFO drains at a fixed rate

// Where a four-channel ProTracker-family module keeps its parts, read from its header.
struct ModLayout {
    int song_length = 0;
    int patterns = 0;
    std::size_t declared_bytes = 0;  // header, patterns and sample data
};

// The header checks the kits make before a file counts as a MOD: size, tag, song length, and
// that the file holds all its header declares. A short reason when it fails.
std::optional<ModLayout> read_mod_layout(std::span<const std::uint8_t> bytes, std::string* why = nullptr);

// With volume slides skipped, every slide effect of the pattern data becomes its plain
// counterpart (Axy and fine slides vanish, 5xy keeps the portamento, 6xy the vibrato).
void strip_volume_slides(std::vector<std::uint8_t>& bytes, const ModLayout& layout);

class Player final : public pc::SoundSource {
public:
    Player();
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Loads a module (checked with read_mod_layout, then by libopenmpt: a ProTracker-type MOD of
    // four channels with a song that lasts). False and nothing loaded when it does not count.
    // Any module loaded before is dropped.
    bool load(std::span<const std::uint8_t> bytes, bool skip_slides, std::string* why = nullptr);
    bool loaded() const { return module_ != nullptr; }
    // Starts playback at virtual time `at` from where the song stands, at `rate` samples per second.
    void start(pc::nanoseconds at, Output output, int rate, bool loop);
    // Stops playback at `at`; what was rendered up to then is still handed to the host.
    void stop(pc::nanoseconds at);
    void unload(pc::nanoseconds at);
    bool playing() const { return playing_; }
    // A song that does not loop has played to its end (it is still playing: silence).
    bool ended() const { return ended_; }
    int rate() const { return rate_; }
    Output output() const { return output_; }

    // 0 to 255 per channel (1 to 4 counted from 0), 0 to 64 for the master; larger values are full.
    void set_channel_volume(int channel, int volume, pc::nanoseconds at);
    void set_master_volume(int volume, pc::nanoseconds at);
    int channel_volume(int channel) const { return volumes_[static_cast<std::size_t>(channel)]; }
    int master_volume() const { return master_; }

    // The bar level of channel 0 to 3 at `at`, 0 to 64: it jumps with a note's loudness, holds
    // for a few frames and falls off over a few more.
    int bar(int channel, pc::nanoseconds at);
    std::array<std::uint16_t, channels> bars(pc::nanoseconds at);
    // Called whenever the bars change, so a driver can keep its copy current.
    using BarHook = void (*)(void* context, const std::array<std::uint16_t, channels>& bars);
    void set_bar_hook(BarHook hook, void* context) {
        bar_hook_ = hook;
        bar_context_ = context;
    }

    // Renders the module up to `until` without handing anything out yet.
    void catch_up(pc::nanoseconds until);

    void render_until(pc::nanoseconds until, int sample_rate, std::vector<float>& stereo) override;
    void pass_until(pc::nanoseconds until, int sample_rate) override;

    // Back to power-on: no module, full volumes, nothing owed to the host.
    void reset();

private:
    // A stretch of playback at one rate: sample j sounds at start + j / rate.
    struct Segment {
        pc::nanoseconds start = 0;
        Output output = Output::silent;
        int rate = 1;
        int width = 1;               // values per sample: 1 mono, 2 stereo
        std::int64_t base = 0;       // index of the first sample still held
        std::vector<float> samples;  // from `base` on, `width` values each
        std::int64_t rendered = 0;   // samples rendered in all
        bool finished = false;       // playback stopped; nothing more will come
        bool ease_in = true;         // the speaker eased onto its pulses at the start
        bool ease_out = true;        // and off them after the stop
        pc::nanoseconds end = 0;     // when it stopped, once finished
        // Where the host's sample clock stands in this stretch.
        int host_rate = 0;
        std::int64_t host_k = -1;  // next host sample
        std::int64_t j = 0;        // the segment sample it takes
        std::int64_t rem = 0;      // remainder of j, in units of 1 / (1e9 × host_rate)

        struct Place {
            int host_rate;
            std::int64_t host_k, j, rem;
        };
        Place place() const { return {host_rate, host_k, j, rem}; }
        void go(const Place& p) {
            host_rate = p.host_rate;
            host_k = p.host_k;
            j = p.j;
            rem = p.rem;
        }
    };

    void apply_volumes();
    void render(Segment& segment, std::int64_t count);
    void shape(float* values, std::size_t count) const;
    // One stretch over host samples [k, k_limit), from where the stretch's clock stands; each
    // returns the host sample it stopped at. hold: a converter's held values, into stereo
    // frames. pulses: how long the speaker was on, speaker_oversampling values a frame.
    std::int64_t hold(Segment& s, float* out, std::int64_t k, std::int64_t k_limit, int host_rate) const;
    std::int64_t pulses(Segment& s, float* drive, std::int64_t k, std::int64_t k_limit, int host_rate) const;
    std::int64_t follow(Segment& s, std::int64_t k, std::int64_t k_limit, int host_rate);
    // render_until, or with `heard` null the same steps with nothing made of them.
    void advance_host(pc::nanoseconds until, int sample_rate, std::vector<float>* heard);
    void update_bars(std::int64_t block);
    void publish_bars();
    void drop_consumed(Segment& segment);
    static void seek_host(Segment& segment, std::int64_t k, int host_rate);

    std::unique_ptr<openmpt::module_ext> module_;
    openmpt::ext::interactive* interactive_ = nullptr;
    bool playing_ = false;
    bool ended_ = false;  // a song that does not loop has played out
    Output output_ = Output::silent;
    int rate_ = 10'000;
    int levels_ = 256;  // output resolution
    std::array<int, channels> volumes_{255, 255, 255, 255};
    int master_ = bar_full;
    float gain_ = 1.0f;  // master and the channels' common volume, applied to the mix

    std::deque<Segment> segments_;
    std::int64_t host_next_ = 0;  // next host sample to hand out
    pc::nanoseconds last_until_ = 0;
    int host_rate_ = 0;

    std::int64_t bar_block_ = 1;  // samples between bar updates
    std::array<float, channels> bar_{};
    std::array<float, channels> last_level_{};
    std::array<std::int64_t, channels> hold_{};
    std::array<std::uint16_t, channels> published_{};
    BarHook bar_hook_ = nullptr;
    void* bar_context_ = nullptr;

    // The analog side after the converter, and where in a host block each stretch's device
    // takes over (host sample, device).
    OutputStage stage_;
    struct Takeover {
        std::int64_t at;
        Output output;
        int rate;
    };
    std::vector<Takeover> takeovers_;
    std::vector<float> drive_;  // the speaker's pulses in the block being handed out
};

// The current machine's player; the kits drive it and the host pulls from it.
Player& player();

}  // namespace music
