#include "host/session.h"

#include <filesystem>
#include <iostream>

#include "host/render.h"
#include "pc/keyboard.h"
#include "pc/sound.h"

namespace host {

namespace {

constexpr double headless_default_limit_s = 3600.0;

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

Session::Session(const Options& options, std::unique_ptr<Frontend> frontend, std::vector<ScriptItem> script)
    : options_(options), frontend_(std::move(frontend)), feeder_(std::move(script)) {
    audio_rate_ = frontend_->audio_rate();
    const double limit =
        options.max_time_s.value_or(frontend_->interactive() ? 0.0 : headless_default_limit_s);
    time_limit_ns_ = static_cast<pc::nanoseconds>(limit * 1e9);
}

Session::~Session() = default;

bool Session::start(std::string& error) {
    if (!options_.trace_file.empty()) {
        trace_.open(options_.trace_file, std::ios::trunc);
        if (!trace_) {
            error = "cannot write the trace file " + options_.trace_file;
            return false;
        }
    }
    if (!options_.wav_file.empty() && !wav_.open(options_.wav_file, audio_rate_)) {
        error = "cannot write the WAV file " + options_.wav_file;
        return false;
    }
    if (!options_.record_file.empty() && !recorder_.start(options_.record_file, audio_rate_, error))
        return false;
    return true;
}

void Session::take_leading_snaps() {
    feeder_.leading_snaps([this](const std::string& name) { snap(name); });
}

void Session::frame(std::uint64_t number) {
    pc::Machine& machine = pc::machine();
    recorder_.frame(machine, number);
    if (!frontend_->frame(machine, number)) throw pc::RunStopped{130, "interrupted"};
    frontend_->poll_input(machine);
    feeder_.pump(machine.clock.now(), machine.keyboard(), false,
                 [this](const std::string& name) { snap(name); });
    check_lights();
    pump_audio();
    if (time_limit_ns_ > 0 && machine.clock.now() >= time_limit_ns_) {
        throw pc::RunStopped{81, "the run reached its time limit of " +
                                     std::to_string(static_cast<double>(time_limit_ns_) / 1e9) + " s"};
    }
}

void Session::key_wanted(bool blocking) {
    pc::Machine& machine = pc::machine();
    frontend_->poll_input(machine);
    feeder_.pump(machine.clock.now(), machine.keyboard(), true,
                 [this](const std::string& name) { snap(name); });
    if (blocking && machine.keyboard().empty() && feeder_.used_up() && !frontend_->interactive()) {
        throw pc::RunStopped{80, "the key script is used up and the program waits for a key"};
    }
}

void Session::event(std::string_view kind, std::string_view members) {
    if (!trace_.is_open()) return;
    const pc::Machine& machine = pc::machine();
    trace_ << "{\"f\":" << machine.clock.frame() << ",\"t\":" << machine.clock.now_us() << ",\"ev\":\""
           << kind << '"';
    if (!members.empty()) trace_ << ',' << members;
    trace_ << "}\n";
}

void Session::snap(const std::string& name) {
    const pc::Machine& machine = pc::machine();
    std::error_code ec;
    std::filesystem::create_directories(options_.snaps_dir, ec);
    const std::string base = (std::filesystem::path(options_.snaps_dir) / name).string();
    Image image;
    render(machine, machine.clock.frame(), image);
    if (!write_png((base + ".png").c_str(), image) || !write_file(base + ".bin", raw_dump(machine))) {
        std::cerr << "cannot write the snap " << base << ".png/.bin\n";
    }
    event("snap", "\"name\":" + pc::json_string(name));
}

void Session::pump_audio() {
    const pc::nanoseconds now = pc::machine().clock.now();
    const std::int64_t rate = audio_rate_;
    const auto due =
        static_cast<std::uint64_t>(now / 1'000'000'000 * rate + now % 1'000'000'000 * rate / 1'000'000'000);
    if (due <= samples_written_) return;
    const std::size_t frames = static_cast<std::size_t>(due - samples_written_);
    audio_.clear();
    if (pc::SoundSource* source = pc::sound_source()) source->render_until(now, audio_rate_, audio_);
    // Whatever the source gave, exactly the samples that belong to this stretch of time go out,
    // so sound and picture never drift apart.
    audio_.resize(frames * 2, 0.0f);
    frontend_->audio(audio_);
    wav_.write(audio_);
    recorder_.audio(audio_);
    samples_written_ = due;
}

void Session::check_lights() {
    const std::uint8_t flags = pc::machine().keyboard().shift_flags();
    const int lights = flags & (pc::lock_num | pc::lock_caps | pc::lock_scroll);
    if (lights == lights_) return;
    if (lights_ >= 0 || lights != 0) {
        const auto flag = [lights](std::uint8_t bit) { return (lights & bit) != 0 ? "true" : "false"; };
        event("lights", std::string("\"num\":") + flag(pc::lock_num) + ",\"caps\":" + flag(pc::lock_caps) +
                            ",\"scroll\":" + flag(pc::lock_scroll));
    }
    lights_ = lights;
}

void Session::finish(int exit_code) {
    pc::Machine& machine = pc::machine();
    pump_audio();
    event("exit", "\"code\":" + std::to_string(exit_code));
    if (!options_.screenshot_file.empty()) {
        Image image;
        render(machine, machine.clock.frame(), image);
        if (!write_png(options_.screenshot_file.c_str(), image)) {
            std::cerr << "cannot write the screenshot " << options_.screenshot_file << '\n';
        }
    }
    if (!options_.dump_file.empty() && !write_file(options_.dump_file, raw_dump(machine))) {
        std::cerr << "cannot write the dump " << options_.dump_file << '\n';
    }
    if (!wav_.close()) std::cerr << "cannot complete the WAV file " << options_.wav_file << '\n';
    if (std::string error; !recorder_.finish(error)) std::cerr << error << '\n';
    trace_.close();
    frontend_->close(machine);
}

}  // namespace host
