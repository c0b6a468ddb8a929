#include "music/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <sstream>

#include "pc/machine.h"

namespace music {

namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;
constexpr std::size_t header_bytes = 1084;
constexpr std::size_t pattern_bytes = 1024;
constexpr int sample_headers = 31;
// libopenmpt renders far outside the PC's rates, but not at any rate at all.
constexpr int lowest_rate = 1'000;
constexpr int highest_rate = 192'000;
// The bars: a note's level stands for one pass of the intro's light loop (four frames), then
// falls to nothing over six more.
constexpr double bar_hold_frames = 4.0;
constexpr double bar_fall_frames = 6.0;
// Rendered samples the host has not taken are kept this long at most; a host that stops pulling
// gets silence for what was dropped rather than an ever-growing buffer.
constexpr std::int64_t held_seconds = 20;

// Samples at `rate` whose time lies before `t` (t >= 0): ceil(t × rate / 1e9) without overflow.
std::int64_t samples_before(pc::nanoseconds t, std::int64_t rate) {
    const std::int64_t whole = t / ns_per_s * rate;
    const std::int64_t part = t % ns_per_s * rate;
    return whole + (part + ns_per_s - 1) / ns_per_s;
}

// The host's count for `t`: floor(t × rate / 1e9), the samples due by then.
std::int64_t samples_due(pc::nanoseconds t, std::int64_t rate) {
    return t / ns_per_s * rate + t % ns_per_s * rate / ns_per_s;
}

int word_be(std::span<const std::uint8_t> bytes, std::size_t at) { return bytes[at] << 8 | bytes[at + 1]; }

bool four_channel_tag(std::span<const std::uint8_t> tag) {
    static constexpr const char* tags[] = {"M.K.", "M!K!", "FLT4", "4CHN"};
    return std::any_of(std::begin(tags), std::end(tags),
                       [&](const char* t) { return std::memcmp(tag.data(), t, 4) == 0; });
}

// A converter on a printer port is eight resistors in an R-2R ladder. With the 1% parts of the day
// each bit weighs a little more or less than its share, so the staircase is uneven where a high
// bit takes over from those below: in the middle, where bit 7 does, the left ladder's step runs
// half a step backwards and the right one's is almost two. The amplifier's coupling capacitor
// takes the ladder's offset away, so the middle code stands at 0.
constexpr std::array<std::array<double, 8>, 2> ladder_errors = {{
    {+0.005, -0.003, +0.004, -0.006, +0.008, -0.005, +0.007, -0.009},
    {-0.004, +0.006, -0.002, +0.005, -0.007, +0.009, -0.004, +0.006},
}};

using Ladder = std::array<float, 256>;

Ladder make_ladder(const std::array<double, 8>& errors) {
    const auto volts = [&](int code) {
        double v = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((code >> bit & 1) != 0) v += (1 << bit) * (1.0 + errors[static_cast<std::size_t>(bit)]);
        }
        return v;
    };
    const double middle = volts(128);
    const double half_range = (volts(255) - volts(0)) / 2.0;
    Ladder ladder{};
    for (int code = 0; code < 256; ++code) {
        ladder[static_cast<std::size_t>(code)] = static_cast<float>((volts(code) - middle) / half_range);
    }
    return ladder;
}

const std::array<Ladder, 2>& ladders() {
    static const std::array<Ladder, 2> both = {make_ladder(ladder_errors[0]), make_ladder(ladder_errors[1])};
    return both;
}

void say(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
}

}  // namespace

std::optional<ModLayout> read_mod_layout(std::span<const std::uint8_t> bytes, std::string* why) {
    if (bytes.size() < header_bytes) {
        say(why, "shorter than a MOD header (" + std::to_string(bytes.size()) + " bytes)");
        return std::nullopt;
    }
    if (!four_channel_tag(bytes.subspan(1080, 4))) {
        say(why, "not a four-channel ProTracker module");
        return std::nullopt;
    }
    ModLayout layout;
    layout.song_length = bytes[950];
    if (layout.song_length < 1 || layout.song_length > 128) {
        say(why, "song length " + std::to_string(layout.song_length) + " is out of range");
        return std::nullopt;
    }
    // As ProTracker does, the highest pattern anywhere in the order table counts.
    for (std::size_t i = 0; i < 128; ++i) layout.patterns = std::max(layout.patterns, bytes[952 + i] + 1);
    std::size_t sample_data = 0;
    for (int s = 0; s < sample_headers; ++s) {
        sample_data +=
            2 * static_cast<std::size_t>(word_be(bytes, 20 + static_cast<std::size_t>(s) * 30 + 22));
    }
    layout.declared_bytes =
        header_bytes + static_cast<std::size_t>(layout.patterns) * pattern_bytes + sample_data;
    if (bytes.size() < layout.declared_bytes) {
        say(why, "holds " + std::to_string(bytes.size()) + " of the " +
                     std::to_string(layout.declared_bytes) + " bytes its header declares");
        return std::nullopt;
    }
    return layout;
}

void strip_volume_slides(std::vector<std::uint8_t>& bytes, const ModLayout& layout) {
    const std::size_t end = header_bytes + static_cast<std::size_t>(layout.patterns) * pattern_bytes;
    for (std::size_t at = header_bytes; at + 4 <= end && at + 4 <= bytes.size(); at += 4) {
        const int effect = bytes[at + 2] & 0x0F;
        const int param = bytes[at + 3];
        int plain = -1;
        if (effect == 0xA) plain = 0x0;
        if (effect == 0x5) plain = 0x3;  // the portamento goes on without the slide
        if (effect == 0x6) plain = 0x4;  // and so does the vibrato
        if (effect == 0xE && ((param >> 4) == 0xA || (param >> 4) == 0xB)) plain = 0x0;
        if (plain < 0) continue;
        bytes[at + 2] = static_cast<std::uint8_t>((bytes[at + 2] & 0xF0) | plain);
        bytes[at + 3] = 0;
    }
}

Player::Player() = default;
Player::~Player() = default;

bool Player::load(std::span<const std::uint8_t> bytes, bool skip_slides, std::string* why) {
    if (playing_) stop(last_until_);
    module_.reset();
    interactive_ = nullptr;
    const std::optional<ModLayout> layout = read_mod_layout(bytes, why);
    if (!layout) return false;
    std::vector<std::uint8_t> data(bytes.begin(),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(layout->declared_bytes));
    if (skip_slides) strip_volume_slides(data, *layout);
    std::ostringstream log;  // libopenmpt's remarks on a file are of no use to a player
    try {
        auto module = std::make_unique<openmpt::module_ext>(data.data(), data.size(), log);
        if (module->get_metadata("type") != "mod" || module->get_num_channels() != channels) {
            say(why, "not a four-channel ProTracker module");
            return false;
        }
        if (!(module->get_duration_seconds() > 0.0)) {
            say(why, "the song has no length");
            return false;
        }
        // Crisp period sound as the PC mixers made it: no interpolation, no ramps.
        module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
        module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
        // The stereo outputs put channels 1 and 4 on the left converter and 2 and 3 on the right,
        // nothing of one side on the other, as the Amiga laid them out. libopenmpt sets a MOD's
        // channels a quarter of the way in from each side; twice its separation puts them hard
        // on their sides.
        module->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 200);
        auto* interactive =
            static_cast<openmpt::ext::interactive*>(module->get_interface(openmpt::ext::interactive_id));
        if (interactive == nullptr) {
            say(why, "libopenmpt lacks its interactive interface");
            return false;
        }
        module_ = std::move(module);
        interactive_ = interactive;
        apply_volumes();
    } catch (const openmpt::exception& error) {
        say(why, std::string("libopenmpt: ") + error.what());
        return false;
    }
    ended_ = false;
    return true;
}

void Player::start(pc::nanoseconds at, Output output, int rate, bool loop) {
    if (!module_) return;
    if (playing_) stop(at);
    output_ = output;
    rate_ = output == Output::disney ? disney_rate : std::clamp(rate, lowest_rate, highest_rate);
    levels_ = 256;
    // Pulse-width output resolves as many levels as the timer counts in one pulse.
    if (output == Output::speaker) levels_ = speaker_pulses(rate_).levels;
    module_->set_repeat_count(loop ? -1 : 0);
    // A song that does not loop ends at its last row, without libopenmpt's fade.
    module_->ctl_set_text("play.at_end", loop ? "continue" : "stop");
    ended_ = false;
    bar_block_ = std::max(1, rate_ / 500);
    Segment segment;
    segment.start = at;
    segment.output = output;
    segment.rate = rate_;
    segment.width = is_stereo(output) ? 2 : 1;
    // Straight on from a speaker that was just playing: its pulses go on, with nothing to ease.
    if (!segments_.empty() && segments_.back().output == Output::speaker && output == Output::speaker &&
        segments_.back().end == at) {
        segments_.back().ease_out = false;
        segment.ease_in = false;
    }
    segments_.push_back(std::move(segment));
    playing_ = true;
}

void Player::stop(pc::nanoseconds at) {
    if (!playing_) return;
    catch_up(at);
    segments_.back().finished = true;
    segments_.back().end = std::max(at, segments_.back().start);
    playing_ = false;
    bar_.fill(0.0f);
    last_level_.fill(0.0f);
    hold_.fill(0);
    publish_bars();
}

void Player::unload(pc::nanoseconds at) {
    stop(at);
    module_.reset();
    interactive_ = nullptr;
}

void Player::set_channel_volume(int channel, int volume, pc::nanoseconds at) {
    if (channel < 0 || channel >= channels) return;
    catch_up(at);
    const int v = std::clamp(volume, 0, 255);
    volumes_[static_cast<std::size_t>(channel)] = v;
    apply_volumes();
}

void Player::set_master_volume(int volume, pc::nanoseconds at) {
    catch_up(at);
    master_ = std::clamp(volume, 0, bar_full);
    apply_volumes();
}

void Player::apply_volumes() {
    // libopenmpt takes a channel's volume at its next tick. What the four channels share (the
    // programs always pass one value four times) is applied to the mix instead, from the very
    // sample the call comes at; only the channels' differences wait for the tick.
    const int common = *std::max_element(volumes_.begin(), volumes_.end());
    gain_ = static_cast<float>(master_) / static_cast<float>(bar_full) * static_cast<float>(common) / 255.0f;
    if (interactive_ == nullptr || common == 0) return;
    for (int ch = 0; ch < channels; ++ch) {
        interactive_->set_channel_volume(
            ch, volumes_[static_cast<std::size_t>(ch)] / static_cast<double>(common));
    }
}

int Player::bar(int channel, pc::nanoseconds at) {
    if (channel < 0 || channel >= channels) return 0;
    catch_up(at);
    return published_[static_cast<std::size_t>(channel)];
}

std::array<std::uint16_t, channels> Player::bars(pc::nanoseconds at) {
    catch_up(at);
    return published_;
}

void Player::catch_up(pc::nanoseconds until) {
    if (!playing_ || segments_.empty()) return;
    Segment& segment = segments_.back();
    if (until <= segment.start) return;
    const std::int64_t target = samples_before(until - segment.start, segment.rate);
    if (target > segment.rendered) render(segment, target - segment.rendered);
    const std::int64_t held = segment.rendered - segment.base;
    const std::int64_t limit = held_seconds * segment.rate;
    if (held > limit) {
        const std::int64_t drop = held - limit / 2;
        segment.samples.erase(segment.samples.begin(),
                              segment.samples.begin() + static_cast<std::ptrdiff_t>(drop * segment.width));
        segment.base += drop;
    }
}

void Player::render(Segment& segment, std::int64_t count) {
    const auto width = static_cast<std::size_t>(segment.width);
    while (count > 0) {
        const std::int64_t n = std::min(count, bar_block_ - segment.rendered % bar_block_);
        const auto frames = static_cast<std::size_t>(n);
        const std::size_t at = segment.samples.size();
        segment.samples.resize(at + frames * width, 0.0f);
        float* out = segment.samples.data() + at;
        if (!ended_) {
            const std::size_t got = width == 2 ? module_->read_interleaved_stereo(rate_, frames, out)
                                               : module_->read(rate_, frames, out);
            if (got < frames) {
                std::fill(out + got * width, out + frames * width, 0.0f);
                ended_ = true;
            }
        }
        // A song played out is silence on the card, which is its middle value, not nothing.
        shape(out, frames * width);
        segment.rendered += n;
        count -= n;
        if (segment.rendered % bar_block_ == 0) update_bars(bar_block_);
    }
}

void Player::shape(float* values, std::size_t count) const {
    if (output_ == Output::silent) {
        std::fill(values, values + count, 0.0f);
        return;
    }
    const float half = static_cast<float>(levels_ / 2);
    const float scale = gain_ * half;
    const float top = 2.0f * half - 1.0f;
    const float step = 1.0f / half;
    // The speaker's pulse for level q lasts q + 1 ticks of the timer's pulse period.
    const auto ticks = static_cast<float>(speaker_pulses(rate_).ticks);
    // The card's step for each value: the mix scaled by the volumes and rounded to the card's
    // steps, worked shifted above 0 so that truncation rounds; nothing leaves the card's range.
    const auto level = [&](float v) {
        float y = v * scale + half + 0.5f;
        y = y > 0.0f ? y : 0.0f;
        y = y < top ? y : top;
        return static_cast<int>(y);
    };
    // One loop for each output, so that none asks which it is at every sample.
    switch (output_) {
        case Output::speaker:
            for (std::size_t i = 0; i < count; ++i)
                values[i] = std::min(1.0f, static_cast<float>(level(values[i]) + 1) / ticks);
            break;
        case Output::dac_mono:
        case Output::dac_stereo: {
            const std::array<Ladder, 2>& ladder = ladders();
            const std::size_t width = is_stereo(output_) ? 2 : 1;
            for (std::size_t i = 0; i < count; ++i)
                values[i] = ladder[i % width][static_cast<std::size_t>(level(values[i]))];
            break;
        }
        default:
            for (std::size_t i = 0; i < count; ++i)
                values[i] = (static_cast<float>(level(values[i])) - half) * step;
            break;
    }
}

void Player::update_bars(std::int64_t block) {
    const double frame_samples = static_cast<double>(rate_) / pc::frames_per_second;
    const auto hold_samples = static_cast<std::int64_t>(bar_hold_frames * frame_samples);
    const auto fall =
        static_cast<float>(bar_full / (bar_fall_frames * frame_samples) * static_cast<double>(block));
    const float gain = gain_;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        const float vu = ended_ ? 0.0f : module_->get_current_channel_vu_mono(static_cast<std::int32_t>(ch));
        const float level = std::min(static_cast<float>(bar_full), vu * static_cast<float>(bar_full) * gain);
        if (level > last_level_[ch] + 1.0f && level >= bar_[ch]) {
            // A note starts (or its volume rises): the bar jumps to its loudness.
            bar_[ch] = level;
            hold_[ch] = hold_samples;
        } else if (hold_[ch] > 0) {
            hold_[ch] -= block;
        } else {
            bar_[ch] = std::max(0.0f, bar_[ch] - fall);
        }
        // A channel turned down or cut takes its bar down with it.
        bar_[ch] = std::min(bar_[ch], level);
        last_level_[ch] = level;
    }
    publish_bars();
}

void Player::publish_bars() {
    std::array<std::uint16_t, channels> now{};
    for (std::size_t ch = 0; ch < channels; ++ch) now[ch] = static_cast<std::uint16_t>(std::lround(bar_[ch]));
    if (now == published_) return;
    published_ = now;
    if (bar_hook_ != nullptr) bar_hook_(bar_context_, published_);
}

void Player::seek_host(Segment& segment, std::int64_t k, int host_rate) {
    // Host sample k sounds at k / host_rate; it takes the segment sample that sounds last before
    // or at that moment. Worked in whole nanoseconds and remainders so that nothing overflows.
    const std::int64_t hr = host_rate;
    const std::int64_t scaled = k / hr * ns_per_s + k % hr * ns_per_s / hr;  // floor(k × 1e9 / hr)
    const std::int64_t frac = k % hr * ns_per_s % hr;                        // its remainder, in 1 / hr ns
    const std::int64_t since = scaled - segment.start;                       // >= 0 for k inside
    const std::int64_t product = since * segment.rate;                       // in 1e-9 samples
    const std::int64_t denominator = ns_per_s * hr;
    std::int64_t rem = product % ns_per_s * hr + frac * segment.rate;
    segment.j = product / ns_per_s + rem / denominator;
    rem %= denominator;
    segment.rem = rem;
    segment.host_rate = host_rate;
    segment.host_k = k;
}

void Player::render_until(pc::nanoseconds until, int sample_rate, std::vector<float>& stereo) {
    advance_host(until, sample_rate, &stereo);
}

void Player::pass_until(pc::nanoseconds until, int sample_rate) { advance_host(until, sample_rate, nullptr); }

void Player::advance_host(pc::nanoseconds until, int sample_rate, std::vector<float>* heard) {
    if (sample_rate <= 0 || until < 0) return;
    if (until < last_until_) {
        // The clock went back: a new run on the same machine. What was owed belongs to the old one.
        segments_.clear();
        stage_.reset();
        if (playing_) {
            Segment segment;
            segment.start = until;
            segment.output = output_;
            segment.rate = rate_;
            segment.width = is_stereo(output_) ? 2 : 1;
            segments_.push_back(std::move(segment));
        }
        host_next_ = samples_due(until, sample_rate);
        host_rate_ = sample_rate;
    }
    if (sample_rate != host_rate_) {
        host_next_ = samples_due(last_until_, sample_rate);
        host_rate_ = sample_rate;
    }
    last_until_ = until;
    catch_up(until);

    const std::int64_t hr = sample_rate;
    const std::int64_t k_end = samples_due(until, hr);
    std::int64_t k = host_next_;
    if (k_end <= k) return;
    // Everything due is written in place; what no stretch covers is the converter at rest. When
    // nobody listens, the stretches are followed exactly the same way and nothing is made of them.
    float* out = nullptr;
    const std::int64_t k_first = k;
    const auto frames = static_cast<std::size_t>(k_end - k_first);
    bool pulsing = false;
    if (heard != nullptr) {
        const std::size_t first = heard->size();
        heard->resize(first + 2 * frames, 0.0f);
        out = heard->data() + first;
        takeovers_.clear();
        // The speaker's pulses, finer than the host's samples, for the cone to take.
        pulsing = stage_.output() == Output::speaker ||
                  std::any_of(segments_.begin(), segments_.end(),
                              [](const Segment& s) { return s.output == Output::speaker; });
        drive_.assign(pulsing ? frames * OutputStage::speaker_oversampling : 0, 0.0f);
    }
    while (k < k_end && !segments_.empty()) {
        Segment& s = segments_.front();
        const std::int64_t k_start = samples_before(s.start, hr);
        if (k < k_start) {
            k = std::min(k_end, k_start);
            continue;
        }
        if (s.host_rate != sample_rate || s.host_k != k) seek_host(s, k, sample_rate);
        // A stopped stretch is silent from its stop on, even inside its last sample.
        const std::int64_t k_limit = s.finished ? std::min(k_end, samples_before(s.end, hr)) : k_end;
        if (out == nullptr) {
            k = follow(s, k, k_limit, sample_rate);
        } else if (s.output == Output::speaker) {
            // A stopped speaker eases off its pulses, until the next stretch begins.
            std::int64_t k_eased = k_limit;
            if (s.finished && s.ease_out) {
                k_eased = std::min(k_end, samples_before(s.end + speaker_ease_ns, hr));
                if (segments_.size() > 1) k_eased = std::min(k_eased, samples_before(segments_[1].start, hr));
                k_eased = std::max(k_eased, k_limit);
            }
            if (k < k_eased) takeovers_.push_back({k - k_first, s.output, s.rate});
            const auto at = static_cast<std::size_t>(k - k_first);
            k = pulses(s, drive_.data() + at * OutputStage::speaker_oversampling, k, k_eased, sample_rate);
        } else {
            if (k < k_limit) takeovers_.push_back({k - k_first, s.output, s.rate});
            k = hold(s, out + 2 * static_cast<std::size_t>(k - k_first), k, k_limit, sample_rate);
        }
        if (k == k_end) break;
        if (!s.finished) break;  // rendered up to `until`, so not reached: the rest stays silent
        segments_.pop_front();
    }
    host_next_ = k_end;
    if (!segments_.empty()) drop_consumed(segments_.front());
    if (out == nullptr) return;

    // The analog side runs over the whole block, the rests included, so that what rings at a stop
    // dies away as it would; each stretch's device takes over where the stretch starts.
    std::size_t done = 0;
    const auto run = [&](std::size_t to) {
        stage_.run(out + 2 * done, to - done,
                   pulsing ? drive_.data() + done * OutputStage::speaker_oversampling : nullptr);
        done = to;
    };
    stage_.set(stage_.output(), sample_rate, stage_.mixing_rate());
    for (const Takeover& t : takeovers_) {
        run(static_cast<std::size_t>(t.at));
        stage_.set(t.output, sample_rate, t.rate);
    }
    run(frames);
}

std::int64_t Player::hold(Segment& s, float* out, std::int64_t k, std::int64_t k_limit, int host_rate) const {
    // Each host sample repeats the stretch's sample sounding at its moment, as a converter holds
    // its value until the next one arrives.
    const std::int64_t hr = host_rate;
    const std::int64_t denominator = ns_per_s * hr;
    const std::int64_t step_j = s.rate / hr;
    const std::int64_t step_rem = s.rate % hr * ns_per_s;
    const float* data = s.samples.data();
    const std::int64_t rendered = s.rendered;
    const std::int64_t base = s.base;
    std::int64_t j = s.j;
    std::int64_t rem = s.rem;
    const auto next = [&] {
        j += step_j;
        rem += step_rem;
        if (rem >= denominator) {
            rem -= denominator;
            ++j;
        }
    };
    // Samples already dropped stay as the host's buffer had them, then j only grows; one loop
    // for each width, so that neither computes where its sample lies.
    for (; k < k_limit && j < rendered && j < base; ++k, out += 2) next();
    if (s.width == 2) {
        for (; k < k_limit && j < rendered; ++k, out += 2) {
            const float* v = data + 2 * (j - base);
            out[0] = v[0];
            out[1] = v[1];
            next();
        }
    } else {
        for (; k < k_limit && j < rendered; ++k, out += 2) {
            const float v = data[j - base];
            out[0] = v;
            out[1] = v;
            next();
        }
    }
    s.j = j;
    s.rem = rem;
    s.host_k = k;
    return k;
}

std::int64_t Player::follow(Segment& s, std::int64_t k, std::int64_t k_limit, int host_rate) {
    // Usually the stretch holds a sample for every host sample up to k_limit; then where the host
    // ends up is worked out at once, as seek_host works it out for any sample.
    if (k < k_limit) {
        const Segment::Place from = s.place();
        seek_host(s, k_limit - 1, host_rate);
        if (s.j < s.rendered) {
            seek_host(s, k_limit, host_rate);
            return k_limit;
        }
        s.go(from);
    }
    // Else step by step, as hold and pulses step, up to the last sample rendered.
    const std::int64_t hr = host_rate;
    const std::int64_t denominator = ns_per_s * hr;
    const std::int64_t step_j = s.rate / hr;
    const std::int64_t step_rem = s.rate % hr * ns_per_s;
    std::int64_t j = s.j;
    std::int64_t rem = s.rem;
    for (; k < k_limit && j < s.rendered; ++k) {
        j += step_j;
        rem += step_rem;
        if (rem >= denominator) {
            rem -= denominator;
            ++j;
        }
    }
    s.j = j;
    s.rem = rem;
    s.host_k = k;
    return k;
}

std::int64_t Player::pulses(Segment& s, float* drive, std::int64_t k, std::int64_t k_limit,
                            int host_rate) const {
    // The speaker is either on or off. Each sample period starts as many pulses as the driver
    // sends a sample, each as long as the stretch's sample says (a share of its period, 0 to 1);
    // each part of a host sample takes the share of its span that the speaker was on. Spans are
    // counted from the stretch sample the host sample starts in.
    constexpr int parts = OutputStage::speaker_oversampling;
    const SpeakerPulses timing = speaker_pulses(s.rate);
    const double repeats = timing.repeats;
    const std::int64_t hr = host_rate;
    const std::int64_t denominator = ns_per_s * hr;
    const std::int64_t step_j = s.rate / hr;
    const std::int64_t step_rem = s.rate % hr * ns_per_s;
    const double span = static_cast<double>(s.rate) / static_cast<double>(hr);
    const double part = span / parts;
    // The driver eases the pulses in from nothing and, after a stop, out from the resting width.
    const double ease = static_cast<double>(speaker_ease_ns) * static_cast<double>(hr) / 1e9;
    const std::int64_t k_begin = samples_before(s.start, hr);
    const std::int64_t k_stop = s.finished ? std::min(k_limit, samples_before(s.end, hr)) : k_limit;
    const float* data = s.samples.data();
    std::int64_t j = s.j;
    std::int64_t rem = s.rem;
    for (; k < k_stop && j < s.rendered; ++k, drive += parts) {
        const double x0 = static_cast<double>(rem) / static_cast<double>(denominator);
        const double x1 = x0 + span;
        const double eased = s.ease_in ? std::min(1.0, (static_cast<double>(k - k_begin) + 0.5) / ease) : 1.0;
        std::int64_t p = j;
        for (double edge = 0.0; edge < x1 && p < s.rendered; edge += 1.0, ++p) {
            if (p < s.base) continue;
            const double width = static_cast<double>(data[p - s.base]) / repeats;
            for (int r = 0; r < timing.repeats; ++r) {
                const double pulse = edge + r / repeats;
                const double on_from = std::max(x0, pulse);
                const double on_to = std::min(x1, pulse + width);
                for (int m = 0; m < parts && on_to > on_from; ++m) {
                    const double lo = std::max(on_from, x0 + m * part);
                    const double hi = std::min(on_to, x0 + (m + 1) * part);
                    if (hi > lo) drive[m] += static_cast<float>(eased * (hi - lo) / part);
                }
            }
        }
        j += step_j;
        rem += step_rem;
        if (rem >= denominator) {
            rem -= denominator;
            ++j;
        }
    }
    // After the stop: the resting width narrowing to nothing, heard as the share it is on (its
    // carrier is far above what the cone passes).
    if (s.finished && s.ease_out) {
        if (k < k_stop) {
            drive += (k_stop - k) * parts;
            k = k_stop;
        }
        for (; k < k_limit; ++k, drive += parts) {
            const double left = 1.0 - (static_cast<double>(k - k_stop) + 0.5) / ease;
            if (left <= 0.0) {
                k = k_limit;
                break;
            }
            std::fill(drive, drive + parts, static_cast<float>(timing.rest() * left));
        }
    }
    s.j = j;
    s.rem = rem;
    s.host_k = k;
    return k;
}

void Player::drop_consumed(Segment& segment) {
    if (segment.host_k < 0) return;
    // Keep the sample the host stands on; it may take it again.
    const std::int64_t used = std::min(segment.j, segment.rendered) - segment.base;
    if (used <= 0 || 2 * used < segment.rendered - segment.base) return;
    segment.samples.erase(segment.samples.begin(),
                          segment.samples.begin() + static_cast<std::ptrdiff_t>(used * segment.width));
    segment.base += used;
}

void Player::reset() {
    module_.reset();
    interactive_ = nullptr;
    playing_ = false;
    ended_ = false;
    output_ = Output::silent;
    rate_ = 10'000;
    levels_ = 256;
    volumes_.fill(255);
    master_ = bar_full;
    gain_ = 1.0f;
    segments_.clear();
    stage_ = OutputStage();
    takeovers_.clear();
    host_next_ = 0;
    last_until_ = 0;
    host_rate_ = 0;
    bar_.fill(0.0f);
    last_level_.fill(0.0f);
    hold_.fill(0);
    published_.fill(0);
    bar_hook_ = nullptr;
    bar_context_ = nullptr;
}

Player& player() { return pc::machine().part<Player>(); }

}  // namespace music
