#include "host/session.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <variant>

#include "host/cells.h"
#include "host/render.h"
#include "host/stop.h"
#include "host/trace.h"
#include "pc/bios.h"
#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/dos_names.h"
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

// The snaps' folder: a folder, or nothing yet when the script takes snaps (it is made now, so
// that a folder that cannot be made is told before the run, not after it).
bool check_snaps_folder(const std::string& folder, bool snaps_due, std::string& error) {
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    if (std::filesystem::exists(status)) {
        if (std::filesystem::is_directory(status)) return true;
        error = "cannot write the snaps into " + folder + ": it is not a folder";
        return false;
    }
    if (!snaps_due) return true;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot write the snaps into " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

Session::Session(const Options& options, std::unique_ptr<Frontend> frontend, KeyScript script)
    : options_(options),
      frontend_(std::move(frontend)),
      feeder_(std::move(script)),
      scripted_(!feeder_.used_up()),
      snaps_due_(feeder_.takes_snaps()) {
    const double limit =
        options.max_time_s.value_or(frontend_->interactive() ? 0.0 : headless_default_limit_s);
    // However small, a limit is one: it stops the run at the first frame rather than rounding to
    // none.
    time_limit_ns_ = limit > 0 ? std::max<pc::nanoseconds>(1, static_cast<pc::nanoseconds>(limit * 1e9)) : 0;
}

Session::~Session() { flush_trace(); }

bool Session::start(std::string& error) {
    // Every output is looked at before the run, so that one that cannot be written is told now,
    // not after the whole run; none replaces what its name held before all of them can be made.
    if (!options_.trace_file.empty() && !trace_.open(options_.trace_file, "the trace file", true, error))
        return false;
    if (!options_.wav_file.empty() && !wav_.open(options_.wav_file, audio_rate, error)) return false;
    if (!options_.screenshot_file.empty() &&
        !screenshot_.open(options_.screenshot_file, "the screenshot", true, error))
        return false;
    if (!options_.dump_file.empty() && !dump_.open(options_.dump_file, "the dump", true, error)) return false;
    if (!check_snaps_folder(options_.snaps_dir, snaps_due_, error)) return false;
    if (!options_.record_file.empty() && !recorder_.start(options_.record_file, audio_rate, error))
        return false;
    // The trace is watched while the run goes: it takes its name at once.
    if (trace_.is_open() && !trace_.publish(error)) return false;
    if (frontend_->plays_sound()) device_ = make_audio_device();
    if (device_) sinks_.push_back(device_.get());
    if (wav_.is_open()) sinks_.push_back(&wav_);
    if (recorder_.active()) sinks_.push_back(&recorder_);
    return true;
}

void Session::output_failure(const std::string& message) {
    std::cerr << message << '\n';
    output_failed_ = true;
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
    paste_.pump(machine.keyboard());
    feeder_.pump(
        machine.clock.now(), machine.keyboard(), true, [this](const std::string& name) { snap(name); },
        blocking);
    if (blocking && machine.keyboard().empty() && feeder_.used_up() && !frontend_->interactive()) {
        throw pc::RunStopped{80, "the key script is used up and the program waits for a key"};
    }
}

// What the run-time tells the person running the program, such as its error report, goes to
// the host's standard error, beside the host's own messages.
void Session::report(std::string_view line) { std::cerr << pc::cp437_to_utf8(line) << '\n'; }

void Session::event(const pc::TraceEvent& event) {
    if (event.kind == "open") note_written(event);
    if (!trace_.is_open() || trace_.failed()) return;
    const pc::Machine& machine = pc::machine();
    append_json_line(trace_pending_, machine.clock.frame(), machine.clock.now_us(), event);
    trace_pending_ += '\n';
}

// Once a frame for a person, so that whoever watches a running program's trace sees each event
// within a frame of its moment, without a write for every line.
void Session::flush_trace() {
    if (trace_pending_.empty() || !trace_.is_open()) return;
    const std::uint64_t before = trace_.written();
    if (!trace_.failed() && !trace_.write(trace_pending_.data(), trace_pending_.size())) {
        // What fitted is cut back to its last whole line, so that the trace reads to its end.
        const auto got = static_cast<std::size_t>(trace_.written() - before);
        const std::size_t end = std::string_view(trace_pending_).substr(0, got).rfind('\n');
        trace_.truncate(before + (end == std::string_view::npos ? 0 : end + 1));
        output_failure(trace_.error());
    }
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
    for (const pc::KeyEvent& key : input_.keys) {
        if (is_paste(key)) {
            paste_.add(key.text);
        } else {
            machine.keyboard().key(key);
        }
    }
    paste_.pump(machine.keyboard());
    if (input_.stop || stop_signal() != 0 || machine.keyboard().take_break())
        throw pc::RunStopped{130, "interrupted"};
}

void Session::snap(const std::string& name) {
    const pc::Machine& machine = pc::machine();
    std::error_code ec;
    std::filesystem::create_directories(options_.snaps_dir, ec);
    const std::string base = (std::filesystem::path(options_.snaps_dir) / name).string();
    Raster image;
    render(machine, machine.clock.frame(), image);
    std::vector<std::uint8_t> png;
    std::string error;
    if (!encode_png(image, png)) {
        output_failure("cannot make the picture of the snap " + name);
    } else if (!write_output(base + ".png", "the snap", png, error)) {
        output_failure(error);
    }
    if (!write_output(base + ".bin", "the snap", raw_dump(machine), error)) output_failure(error);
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
    std::string error;
    if (screenshot_.is_open()) {
        Raster image;
        render(machine, machine.clock.frame(), image);
        std::vector<std::uint8_t> png;
        if (!encode_png(image, png)) {
            screenshot_.discard();
            output_failure("cannot make the picture for the screenshot " + options_.screenshot_file);
        } else if (screenshot_.write(png), !screenshot_.commit(error)) {
            output_failure(error);
        }
    }
    if (dump_.is_open()) {
        dump_.write(raw_dump(machine));
        if (!dump_.commit(error)) output_failure(error);
    }
}

void Session::finish(int exit_code, bool stopped) {
    pc::Machine& machine = pc::machine();
    pump_audio();
    // Snaps after the last key that the program never looked for a key again to take.
    feeder_.trailing_snaps([this](const std::string& name) { snap(name); });
    event(pc::TraceEvent("exit").with("code", exit_code));
    flush_trace();
    if (std::string error; !wav_.close(error)) output_failure(error);
    if (std::string error; !recorder_.finish(error)) output_failure(error);
    sinks_.clear();
    device_.reset();
    if (!stopped && !scripted_ && frontend_->keeps_last_screen()) {
        frontend_->program_ended();
        hold_at_prompt();
    } else {
        write_end_pictures();
    }
    flush_trace();
    if (trace_.is_open()) {
        const bool told = trace_.failed();
        if (std::string error; !trace_.commit(error) && !told) output_failure(error);
    }
    frontend_->close(machine, stopped);
    tell_written(machine);
}

// The files a program opened to write, by their DOS names, to tell a person where they are.
void Session::note_written(const pc::TraceEvent& event) {
    const pc::TraceValue* how = event.find("how");
    const pc::TraceValue* path = event.find("path");
    if (how == nullptr || path == nullptr) return;
    const auto* mode = std::get_if<std::string>(how);
    const auto* name = std::get_if<std::string>(path);
    if (mode == nullptr || name == nullptr || (*mode != "write" && *mode != "readwrite")) return;
    const std::string folded = pc::dos_fold(*name);
    for (const std::string& known : written_) {
        if (pc::dos_fold(known) == folded) return;
    }
    written_.push_back(*name);
}

// A person who ran the program from a shell learns where its files went: ./run works in the
// pack's folder, not in the folder it was started from. Headless runs print nothing more.
void Session::tell_written(pc::Machine& machine) const {
#ifndef KIV_HAVE_WEB
    if (!frontend_->interactive() || written_.empty()) return;
    std::vector<std::string> paths;
    for (const std::string& name : written_) {
        std::filesystem::path host;
        if (!machine.dos().resolve(name, host, true).ok()) continue;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(host, ec)) continue;
        paths.push_back(std::filesystem::absolute(host, ec).lexically_normal().string());
    }
    if (paths.empty()) return;
    std::cerr << (paths.size() == 1 ? "The program wrote " : "The program wrote these files:\n");
    for (const std::string& path : paths) std::cerr << (paths.size() == 1 ? "" : "  ") << path << '\n';
#else
    (void)machine;
#endif
}

}  // namespace host
