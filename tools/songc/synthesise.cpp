#include "tools/songc/synthesise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>

#include "tools/songc.h"

namespace songc {

namespace {

struct biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::optional<biquad> make_filter(bool high, double cutoff, double q, double rate) {
    if (cutoff <= 0) return std::nullopt;
    if (cutoff >= 0.49 * rate) {
        if (!high) return std::nullopt;  // a low-pass above what the sample can hold changes nothing
        cutoff = 0.49 * rate;
    }
    const double w0 = 2 * std::numbers::pi * cutoff / rate;
    const double alpha = std::sin(w0) / (2 * q);
    const double cw = std::cos(w0);
    const double a0 = 1 + alpha;
    biquad f;
    if (high) {
        f.b0 = (1 + cw) / 2 / a0;
        f.b1 = -(1 + cw) / a0;
        f.b2 = f.b0;
    } else {
        f.b0 = (1 - cw) / 2 / a0;
        f.b1 = (1 - cw) / a0;
        f.b2 = f.b0;
    }
    f.a1 = -2 * cw / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

void filter(std::vector<double>& x, const instrument& ins, double rate, bool periodic) {
    for (const bool high : {true, false}) {
        auto f = make_filter(high, high ? ins.highpass : ins.lowpass, ins.resonance, rate);
        if (!f) continue;
        // A looped signal is filtered as if it had always been playing: the first passes
        // only settle the filter, the last one is kept.
        const int passes = periodic ? 4 : 1;
        for (int p = 0; p < passes; ++p)
            for (double& v : x) {
                const double y = f->run(v);
                if (p == passes - 1) v = y;
            }
    }
}

// An instrument's high-pass alone, for a sound whose low-pass moves.
instrument without_lowpass(const instrument& ins) {
    instrument hp = ins;
    hp.lowpass = 0;
    return hp;
}

// The low-pass gliding from `lowpass` to `sweep` Hz over `time` samples, evenly in pitch as a
// filter envelope moves, then staying there. The filter's state runs on through the glide.
void sweep_lowpass(std::vector<double>& x, const instrument& ins, double rate, double time) {
    biquad f;
    for (std::size_t t = 0; t < x.size(); ++t) {
        const double u = std::min(1.0, static_cast<double>(t) / std::max(time, 1.0));
        const double cutoff = ins.lowpass * std::pow(ins.sweep / ins.lowpass, u);
        const std::optional<biquad> c = make_filter(false, cutoff, ins.resonance, rate);
        f.b0 = c ? c->b0 : 1.0;
        f.b1 = c ? c->b1 : 0.0;
        f.b2 = c ? c->b2 : 0.0;
        f.a1 = c ? c->a1 : 0.0;
        f.a2 = c ? c->a2 : 0.0;
        x[t] = f.run(x[t]);
    }
}

// How long a sweep takes, in samples: its own time, or the attack and decay.
double sweep_samples(const instrument& ins, double rate) {
    return (ins.sweeptime > 0 ? ins.sweeptime : ins.attack + ins.decay) * rate / 1000;
}

struct noise_source {
    std::uint32_t state = 0x12345678u;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
    }
};

// A band-limited waveform at `cycles` whole cycles over `length` samples, sample t.
double additive(wave_kind kind, double cycles, std::size_t length, std::size_t t, double duty) {
    const double theta = 2 * std::numbers::pi * cycles * static_cast<double>(t) / static_cast<double>(length);
    const int top = static_cast<int>(0.45 * static_cast<double>(length) / cycles);
    double v = 0;
    switch (kind) {
        case wave_kind::sine:
            return std::sin(theta);
        case wave_kind::saw:
            for (int h = 1; h <= top; ++h) v += std::sin(h * theta) / h;
            return v * 2 / std::numbers::pi;
        case wave_kind::triangle:
            for (int h = 1; h <= top; h += 2) v += ((h / 2) % 2 ? -1.0 : 1.0) * std::sin(h * theta) / (h * h);
            return v * 8 / (std::numbers::pi * std::numbers::pi);
        case wave_kind::square:
            for (int h = 1; h <= top; ++h)
                v += std::sin(h * std::numbers::pi * duty) * std::cos(h * (theta - std::numbers::pi * duty)) /
                     h;
            return v * 4 / std::numbers::pi;
        case wave_kind::noise:
            return 0;
    }
    return 0;
}

double naive(wave_kind kind, double phase, double duty) {
    switch (kind) {
        case wave_kind::sine:
            return std::sin(2 * std::numbers::pi * phase);
        case wave_kind::saw:
            return 2 * phase - 1;
        case wave_kind::triangle:
            return 1 - 4 * std::abs(phase - 0.5);
        case wave_kind::square:
            return phase < duty ? 1.0 : -1.0;
        case wave_kind::noise:
            return 0;
    }
    return 0;
}

// From attack to the end of the decay: a rise, then a curve that lands exactly on `level`.
double envelope(double t, double attack, double decay, double level) {
    if (t < attack) return t / attack;
    const double u = (t - attack) / decay;
    if (u >= 1) return level;
    const double k = 5.0;
    const double fall = (std::exp(-k * u) - std::exp(-k)) / (1 - std::exp(-k));
    return level + (1 - level) * fall;
}

std::vector<wave_part> tone_parts(const instrument& ins, double& noise_weight) {
    std::vector<wave_part> parts;
    noise_weight = 0;
    for (const wave_part& w : ins.waves) {
        if (w.kind == wave_kind::noise)
            noise_weight += w.weight;
        else
            parts.push_back(w);
    }
    if (ins.waves.empty()) parts.push_back({wave_kind::square, 1.0});
    if (ins.noise > 0) {
        const double n = ins.noise / 100.0;
        for (wave_part& w : parts) w.weight *= 1 - n;
        noise_weight += n;
    }
    return parts;
}

std::vector<double> synth_hit(const instrument& ins) {
    const double rate = amiga_clock_hz / periods[hit_index];
    const double attack = ins.attack * rate / 1000;
    const double decay = ins.decay * rate / 1000;
    const double tonedecay = (ins.tonedecay > 0 ? ins.tonedecay : ins.decay) * rate / 1000;
    const double natural = attack + std::max(decay, tonedecay);
    const auto n = static_cast<std::size_t>(ins.length > 0 ? ins.length * rate / 1000 : natural);
    double noise_weight = 0;
    const std::vector<wave_part> parts = tone_parts(ins, noise_weight);
    noise_source noise;
    std::vector<double> y(n);
    double phase = 0;
    const double drop_time = ins.droptime * rate / 1000;
    for (std::size_t t = 0; t < n; ++t) {
        const double td = static_cast<double>(t);
        double tone = 0;
        if (ins.tone > 0) {
            for (const wave_part& w : parts) tone += w.weight * naive(w.kind, phase, ins.pulse / 100);
            const double f = ins.tone * std::pow(2.0, ins.drop / 12 * std::exp(-td / drop_time));
            phase += f / rate;
            phase -= std::floor(phase);
        }
        y[t] = tone * envelope(td, attack, tonedecay, 0) +
               noise_weight * noise.next() * envelope(td, attack, decay, 0);
    }
    if (ins.sweep > 0) {
        filter(y, without_lowpass(ins), rate, false);
        sweep_lowpass(y, ins, rate, sweep_samples(ins, rate));
    } else {
        filter(y, ins, rate, false);
    }
    const auto fade = std::min<std::size_t>(n, static_cast<std::size_t>(0.002 * rate));
    for (std::size_t i = 0; i < fade; ++i) y[n - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    return y;
}

std::vector<double> synth_tuned(const instrument& ins, std::size_t& loop_start, std::size_t& loop_length) {
    const double rate = amiga_clock_hz / periods[tuned_base_index];
    // One cycle of the instrument's C-2 holds 32 bytes at octave 4, twice that an octave down.
    const std::size_t cycle = std::size_t{256} >> (static_cast<int>(ins.octave) - 1);
    const double f0 = rate / static_cast<double>(cycle);
    double noise_weight = 0;
    const std::vector<wave_part> parts = tone_parts(ins, noise_weight);
    // The loop holds whole cycles of everything in it: one cycle of a plain wave, or one turn
    // of the chorus beat and the pulse-width sweep.
    std::size_t k = 1;
    if (ins.chorus > 0 || ins.pwm > 0)
        k = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(f0 / ins.lfo)));
    if (noise_weight > 0) k = std::max(k, (4096 + cycle - 1) / cycle);
    if (ins.sub > 0 && k % 2) ++k;
    const std::size_t length = cycle * k;
    const double kd = static_cast<double>(k);
    noise_source noise;
    std::vector<double> x(length);
    for (std::size_t t = 0; t < length; ++t) {
        const double duty =
            std::clamp((ins.pulse + ins.pwm * std::sin(2 * std::numbers::pi * static_cast<double>(t) /
                                                       static_cast<double>(length))) /
                           100.0,
                       0.05, 0.95);
        double v = 0;
        for (const wave_part& w : parts) {
            v += w.weight * additive(w.kind, kd, length, t, duty);
            if (ins.chorus > 0) {
                const double c = ins.chorus / 100 / 2;
                v += c * w.weight *
                     (additive(w.kind, kd + 1, length, t, duty) + additive(w.kind, kd - 1, length, t, duty));
            }
        }
        if (ins.sub > 0) v += ins.sub / 100 * additive(wave_kind::sine, kd / 2, length, t, 0.5);
        v += noise_weight * noise.next();
        x[t] = v;
    }
    // A sweep ends on the loop's sound: the loop is filtered at the sweep's end, and what comes
    // before it is the raw wave through the moving filter.
    std::vector<double> raw;
    if (ins.sweep > 0) {
        raw = x;
        filter(raw, without_lowpass(ins), rate, true);
        instrument at_end = ins;
        at_end.lowpass = ins.sweep;
        filter(x, at_end, rate, true);
    } else {
        filter(x, ins, rate, true);
    }
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    if (peak > 0)
        for (double& v : x) v /= peak;
    // The sound at sample t before any envelope.
    std::vector<double> swept;
    const auto unrolled = [&](std::size_t n) {
        swept.resize(n);
        for (std::size_t t = 0; t < n; ++t) swept[t] = raw[t % length];
        sweep_lowpass(swept, ins, rate, sweep_samples(ins, rate));
        if (peak > 0)
            for (double& v : swept) v /= peak;
    };

    const double attack = ins.attack * rate / 1000;
    const double decay = ins.decay * rate / 1000;
    const double level = ins.sustain / 100;
    std::vector<double> y;
    if (level > 0) {
        auto pre = static_cast<std::size_t>(attack + decay);
        pre += pre % 2;
        if (ins.sweep > 0) {
            // The moving filter hands over to the loop's own samples over the last 5 ms before
            // it, so the loop starts without a step.
            unrolled(pre);
            const auto blend = std::min<std::size_t>(pre, static_cast<std::size_t>(0.005 * rate));
            for (std::size_t t = 0; t < pre; ++t) {
                const double a =
                    t + blend < pre ? 0.0 : static_cast<double>(t + blend - pre) / static_cast<double>(blend);
                swept[t] = swept[t] * (1 - a) + x[t % length] * a;
            }
        }
        for (std::size_t t = 0; t < pre + length; ++t) {
            const double v = ins.sweep > 0 && t < pre ? swept[t] : x[t % length];
            y.push_back(v * envelope(static_cast<double>(t), attack, decay, level));
        }
        loop_start = pre;
        loop_length = length;
    } else {
        const auto n = static_cast<std::size_t>(ins.length > 0 ? ins.length * rate / 1000 : attack + decay);
        if (ins.sweep > 0) unrolled(n);
        for (std::size_t t = 0; t < n; ++t) {
            const double v = ins.sweep > 0 ? swept[t] : x[t % length];
            y.push_back(v * envelope(static_cast<double>(t), attack, decay, 0));
        }
        const auto fade = std::min<std::size_t>(n, static_cast<std::size_t>(0.003 * rate));
        for (std::size_t i = 0; i < fade; ++i)
            y[n - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
        loop_start = loop_length = 0;
    }
    return y;
}

}  // namespace

sample synthesise(const song& s, const instrument& ins) {
    sample out;
    std::vector<double> y = ins.is_hit() ? synth_hit(ins) : synth_tuned(ins, out.loop_start, out.loop_length);
    double peak = 0;
    for (double v : y) peak = std::max(peak, std::abs(v));
    // A sound that ends starts with two silent bytes: ProTracker idles on them afterwards.
    if (out.loop_length == 0) out.data = {0, 0};
    const double scale = peak > 0 ? 127.0 * ins.gain / 100.0 / peak : 0;
    for (double v : y)
        out.data.push_back(static_cast<std::int8_t>(std::clamp(std::lround(v * scale), -127L, 127L)));
    if (out.data.size() % 2) out.data.push_back(0);
    if (out.data.size() > max_sample_bytes) {
        std::ostringstream m;
        m << "instrument " << ins.id << " makes a sample of " << out.data.size()
          << " bytes; a sample holds 131070: shorten its length, attack or decay";
        s.fail(ins.line, m.str());
    }
    return out;
}

}  // namespace songc
