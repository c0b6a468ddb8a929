// One run of a program, and the host's one loop: the machine's monitor, which at every frame
// boundary has the frontend take the frame, keeps real time (for a person, not headless), shows
// the frame, hands the person's keys to the PC's keyboard, feeds the key script, and sends the
// sound of the frame to every audio sink: the host's device, the WAV file, the recording.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/frontend.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/pacing.h"
#include "host/paste.h"
#include "host/record.h"
#include "host/wav.h"
#include "pc/machine.h"

namespace host {

class Session final : public pc::Monitor {
public:
    // `sound`: the frontend's sound device for a person (its entry's in the table), or none.
    Session(const Options& options, std::unique_ptr<Frontend> frontend, KeyScript script,
            std::unique_ptr<AudioSink> (*sound)() = nullptr);
    ~Session() override;

    // Opens every output (trace, WAV, recording, screenshot, dump; the snaps' folder is looked
    // at) and, for a person, the sound device; false with a message when one cannot be written.
    bool start(std::string& error);
    void take_leading_snaps();
    // After the program has ended, by whatever way: the snaps still due, files, pictures, trace,
    // frontend. `stopped`: the run was ended from outside (interrupted, a limit). A window run
    // without a key script whose program ended by itself first waits at the DOS prompt.
    void finish(int exit_code, bool stopped);
    // An output could not be written on the way or at the end; each failure has been told.
    bool output_failed() const { return output_failed_; }

    void frame(std::uint64_t number) override;
    void key_wanted(bool blocking) override;
    void event(const pc::TraceEvent& event) override;
    void report(std::string_view line) override;

    Frontend& frontend() { return *frontend_; }

private:
    void snap(const std::string& name);
    void hold_at_prompt();
    void write_end_pictures();
    void show(std::uint64_t number);
    void collect_input(pc::Machine& machine);
    void pump_audio();
    bool heard() const;
    void keep_real_time();
    void check_lights();
    void flush_trace();
    void note_written(const pc::TraceEvent& event);
    void tell_written(pc::Machine& machine) const;
    void output_failure(const std::string& message);

    Options options_;
    std::unique_ptr<Frontend> frontend_;
    ScriptFeeder feeder_;
    PasteFeeder paste_;
    bool scripted_ = false;
    FramePacing pacing_;
    int ran_ahead_ = 0;   // still, silent frames run in a row without waiting for their moment
    bool ahead_ = false;  // the run is ahead of real time, by at most those frames
    Input input_;
    OutputFile trace_;
    std::string trace_pending_;  // lines not yet handed to the file
    std::unique_ptr<AudioSink> (*make_sound_)() = nullptr;
    std::unique_ptr<AudioSink> device_;
    WavWriter wav_;
    Recorder recorder_;
    OutputFile screenshot_;
    OutputFile dump_;
    bool snaps_due_ = false;  // the key script takes snaps
    bool output_failed_ = false;
    std::vector<AudioSink*> sinks_;
    std::vector<float> audio_;
    std::uint64_t samples_written_ = 0;
    pc::nanoseconds time_limit_ns_ = 0;
    int lights_ = -1;
    std::vector<std::string> written_;  // DOS names of the files opened to write
};

}  // namespace host
