#include "host/session.h"

#include <filesystem>
#include <iostream>

#include "host/cells.h"
#include "host/render.h"
#include "host/trace.h"
#include "pc/bios.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/sound.h"

namespace host {

namespace {

constexpr double headless_default_limit_s = 3600.0;
constexpr std::size_t headless_trace_batch = 64 * 1024;

// A frame that looks like what the screen shows and brings nothing to hear runs straight after
// the one before, up to this many in a row, and the host wakes once for them all: the wake-up is
// most of what a program waiting on a key costs. A frame that changes the picture still waits
// for its moment, so the cursor blinks in time; the person's key or the first sound ends the
// lead at once, so neither waits for it.
constexpr int frames_run_ahead = 7;

// What the command interpreter prints when a program it started has ended.
constexpr std::string_view dos_prompt = "\r\nC:\\KIV16>";

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

Session::Session(const Options& options, std::unique_ptr<Frontend> frontend, std::vector<ScriptItem> script)
    : options_(options),
      frontend_(std::move(frontend)),
      feeder_(std::move(script)),
      scripted_(!feeder_.used_up()) {
    const double limit =
        options.max_time_s.value_or(frontend_->interactive() ? 0.0 : headless_default_limit_s);
    time_limit_ns_ = static_cast<pc::nanoseconds>(limit * 1e9);
}

Session::~Session() { flush_trace(); }

bool Session::start(std::string& error) {
    if (!options_.trace_file.empty()) {
        trace_.open(options_.trace_file, std::ios::trunc);
        if (!trace_) {
            error = "cannot write the trace file " + options_.trace_file;
            return false;
        }
    }
    if (!options_.wav_file.empty() && !wav_.open(options_.wav_file, audio_rate)) {
        error = "cannot write the WAV file " + options_.wav_file;
        return false;
    }
    if (!options_.record_file.empty() && !recorder_.start(options_.record_file, audio_rate, error))
        return false;
    if (frontend_->interactive()) device_ = make_audio_device();
    if (device_) sinks_.push_back(device_.get());
    if (wav_.is_open()) sinks_.push_back(&wav_);
    if (recorder_.active()) sinks_.push_back(&recorder_);
    return true;
}

void Session::take_leading_snaps() {
    feeder_.leading_snaps([this](const std::string& name) { snap(name); });
}

void Session::frame(std::uint64_t number) {
    pc::Machine& machine = pc::machine();
    recorder_.frame(machine, number);
    frontend_->take_frame(machine, number);
    show(number);
    collect_input(machine);
    feeder_.pump(machine.clock.now(), machine.keyboard(), false,
                 [this](const std::string& name) { snap(name); });
    check_lights();
    pump_audio();
    if (ahead_ && (!input_.keys.empty() || heard())) keep_real_time();
    // Headless, nobody watches the trace frame by frame; it goes out in larger pieces.
    if (frontend_->interactive() || trace_pending_.size() >= headless_trace_batch) flush_trace();
    if (time_limit_ns_ > 0 && machine.clock.now() >= time_limit_ns_) {
        throw pc::RunStopped{81, "the run reached its time limit of " +
                                     std::to_string(static_cast<double>(time_limit_ns_) / 1e9) + " s"};
    }
}

void Session::key_wanted(bool blocking) {
    pc::Machine& machine = pc::machine();
    feeder_.pump(machine.clock.now(), machine.keyboard(), true,
                 [this](const std::string& name) { snap(name); });
    if (blocking && machine.keyboard().empty() && feeder_.used_up() && !frontend_->interactive()) {
        throw pc::RunStopped{80, "the key script is used up and the program waits for a key"};
    }
}

// What the run-time tells the person running the program, such as its error report, goes to
// the host's standard error, beside the host's own messages.
void Session::report(std::string_view line) { std::cerr << pc::cp437_to_utf8(line) << '\n'; }

void Session::event(const pc::TraceEvent& event) {
    if (!trace_.is_open()) return;
    const pc::Machine& machine = pc::machine();
    append_json_line(trace_pending_, machine.clock.frame(), machine.clock.now_us(), event);
    trace_pending_ += '\n';
}

// Once a frame for a person, so that whoever watches a running program's trace sees each event
// within a frame of its moment, without a write for every line.
void Session::flush_trace() {
    if (trace_pending_.empty() || !trace_.is_open()) return;
    trace_.write(trace_pending_.data(), static_cast<std::streamsize>(trace_pending_.size()));
    trace_.flush();
    trace_pending_.clear();
}

// Headless runs as fast as it can; for a person the frame waits until real time has caught up
// with it, or until the refresh of a slower display that shows it. A still, silent frame need
// not wait: it runs ahead, and when the lead is used up the wait gives way to the person.
void Session::show(std::uint64_t number) {
    if (!frontend_->interactive()) {
        frontend_->present(256);
        return;
    }
    const FramePacing::clock::time_point now = FramePacing::clock::now();
    const FramePacing::Step step = pacing_.step(number, frontend_->refresh_ns(), now);
    if (frontend_->still() && !heard()) {
        const auto lead = std::chrono::nanoseconds(frames_run_ahead * pc::frame_ns);
        if (ran_ahead_ < frames_run_ahead && step.at - now <= lead) {
            ++ran_ahead_;
            ahead_ = ahead_ || step.at > now;
        } else {
            ran_ahead_ = 0;
            ahead_ = frontend_->wait_for_person(step.at);
        }
    } else if (ahead_ && !heard()) {
        // A frame that changes the picture after a lead waits out the lead; a key cuts it short.
        ran_ahead_ = 0;
        ahead_ = frontend_->wait_for_person(step.at);
    } else {
        ran_ahead_ = 0;
        ahead_ = false;
        wait_until(step.at);
    }
    if (step.show) frontend_->present(step.weight);
}

// The run was ahead of real time and now something must be on time, the answer to a key or a
// sound: the lead is kept rather than waited out, and the frames go on from here.
void Session::keep_real_time() {
    pacing_.restart();
    ran_ahead_ = 0;
    ahead_ = false;
}

bool Session::heard() const {
    for (const AudioSink* sink : sinks_) {
        if (sink->playing()) return true;
    }
    return false;
}

// Input is taken once a frame, after the wait, so it is as fresh as it can be.
void Session::collect_input(pc::Machine& machine) {
    input_.keys.clear();
    input_.stop = false;
    input_.resumed = false;
    frontend_->collect(input_);
    if (input_.resumed) pacing_.restart();
    for (const pc::KeyEvent& key : input_.keys) machine.keyboard().key(key);
    if (input_.stop || machine.keyboard().take_break()) throw pc::RunStopped{130, "interrupted"};
}

void Session::snap(const std::string& name) {
    const pc::Machine& machine = pc::machine();
    std::error_code ec;
    std::filesystem::create_directories(options_.snaps_dir, ec);
    const std::string base = (std::filesystem::path(options_.snaps_dir) / name).string();
    Raster image;
    render(machine, machine.clock.frame(), image);
    if (!write_png((base + ".png").c_str(), image) || !write_file(base + ".bin", raw_dump(machine))) {
        std::cerr << "cannot write the snap " << base << ".png/.bin\n";
    }
    event(pc::TraceEvent("snap").with("name", name));
}

void Session::pump_audio() {
    const pc::nanoseconds now = pc::machine().clock.now();
    const std::int64_t rate = audio_rate;
    const auto due =
        static_cast<std::uint64_t>(now / 1'000'000'000 * rate + now % 1'000'000'000 * rate / 1'000'000'000);
    if (due <= samples_written_) return;
    const std::size_t frames = static_cast<std::size_t>(due - samples_written_);
    audio_.clear();
    pc::SoundSource* source = pc::machine().sound_source();
    if (sinks_.empty()) {
        if (source != nullptr) source->pass_until(now, audio_rate);
        samples_written_ = due;
        return;
    }
    if (source != nullptr) source->render_until(now, audio_rate, audio_);
    // Whatever the source gave, exactly the samples that belong to this stretch of time go out,
    // so sound and picture never drift apart.
    audio_.resize(frames * 2, 0.0f);
    for (AudioSink* sink : sinks_) sink->play(audio_);
    samples_written_ = due;
}

void Session::check_lights() {
    const std::uint8_t flags = pc::machine().keyboard().shift_flags();
    const int lights = flags & (pc::lock_num | pc::lock_caps | pc::lock_scroll);
    if (lights == lights_) return;
    if (lights_ >= 0 || lights != 0) {
        const auto on = [lights](std::uint8_t bit) { return (lights & bit) != 0; };
        event(pc::TraceEvent("lights")
                  .with("num", on(pc::lock_num))
                  .with("caps", on(pc::lock_caps))
                  .with("scroll", on(pc::lock_scroll)));
    }
    lights_ = lights;
}

// The program has ended and DOS would be back at its prompt: the window shows the last screen
// with the prompt under it, the cursor blinking after it, until a key or the window's close.
// The screen is put back as the program left it afterwards, for the terminal that started us.
void Session::hold_at_prompt() {
    pc::Machine& machine = pc::machine();
    const bool text = machine.vga.mode() != pc::VideoMode::graphics;
    const std::size_t page_bytes = static_cast<std::size_t>(machine.vga.text_rows()) * text_columns * 2;
    std::vector<std::uint8_t> page;
    if (text) {
        const auto view = machine.memory.linear_view(pc::text_memory, page_bytes);
        page.assign(view.begin(), view.end());
    }
    std::uint8_t column = 0, row = 0, start = 0, end = 0;
    pc::bios::get_cursor_position(0, column, row, start, end);
    // Keys typed ahead while the program ended are not the answer to a prompt not yet shown.
    pc::Memory& memory = machine.memory;
    memory.pokew(pc::bios_data_segment, pc::bios::bda_buffer_head,
                 memory.peekw(pc::bios_data_segment, pc::bios::bda_buffer_tail));
    machine.set_monitor(this);
    try {
        for (const char c : dos_prompt) pc::bios::teletype(static_cast<std::uint8_t>(c));
        // A program that hid the cursor leaves it hidden; the prompt shows where typing goes.
        if ((start & 0x20) != 0) pc::bios::set_cursor_shape(6, 7);
        pc::bios::read_key();
    } catch (const pc::RunStopped&) {
        // The window was closed: the run still ends with the program's own code.
    }
    machine.set_monitor(nullptr);
    write_end_pictures();
    if (text) {
        for (std::size_t i = 0; i < page.size(); ++i)
            memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(i), page[i]);
    }
    pc::bios::set_cursor_shape(start, end);
    pc::bios::set_cursor_position(0, column, row);
}

void Session::write_end_pictures() {
    pc::Machine& machine = pc::machine();
    if (!options_.screenshot_file.empty()) {
        Raster image;
        render(machine, machine.clock.frame(), image);
        if (!write_png(options_.screenshot_file.c_str(), image)) {
            std::cerr << "cannot write the screenshot " << options_.screenshot_file << '\n';
        }
    }
    if (!options_.dump_file.empty() && !write_file(options_.dump_file, raw_dump(machine))) {
        std::cerr << "cannot write the dump " << options_.dump_file << '\n';
    }
}

void Session::finish(int exit_code, bool stopped) {
    pc::Machine& machine = pc::machine();
    pump_audio();
    // Snaps after the last key that the program never looked for a key again to take.
    feeder_.trailing_snaps([this](const std::string& name) { snap(name); });
    event(pc::TraceEvent("exit").with("code", exit_code));
    flush_trace();
    if (!wav_.close()) std::cerr << "cannot complete the WAV file " << options_.wav_file << '\n';
    if (std::string error; !recorder_.finish(error)) std::cerr << error << '\n';
    sinks_.clear();
    device_.reset();
    if (!stopped && !scripted_ && frontend_->keeps_last_screen()) {
        frontend_->program_ended();
        hold_at_prompt();
    } else {
        write_end_pictures();
    }
    flush_trace();
    trace_.close();
    frontend_->close(machine, stopped);
}

}  // namespace host
