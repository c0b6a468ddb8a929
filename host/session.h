// One run of a program: the machine's monitor, tying the frontend, the key script, the trace,
// the pictures and the sound together at every frame boundary.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/frontend.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "host/record.h"
#include "host/wav.h"
#include "pc/machine.h"

namespace host {

class Session final : public pc::Monitor {
public:
    Session(const Options& options, std::unique_ptr<Frontend> frontend, std::vector<ScriptItem> script);
    ~Session() override;

    // Opens the trace and WAV files; false with a message when one cannot be written.
    bool start(std::string& error);
    void take_leading_snaps();
    // After the program has ended, by whatever way: files, pictures, trace, frontend.
    void finish(int exit_code);

    void frame(std::uint64_t number) override;
    void key_wanted(bool blocking) override;
    void event(std::string_view kind, std::string_view members) override;

    Frontend& frontend() { return *frontend_; }

private:
    void snap(const std::string& name);
    void pump_audio();
    void check_lights();

    Options options_;
    std::unique_ptr<Frontend> frontend_;
    ScriptFeeder feeder_;
    std::ofstream trace_;
    WavWriter wav_;
    Recorder recorder_;
    std::vector<float> audio_;
    std::uint64_t samples_written_ = 0;
    int audio_rate_ = 44100;
    pc::nanoseconds time_limit_ns_ = 0;
    int lights_ = -1;
};

}  // namespace host
