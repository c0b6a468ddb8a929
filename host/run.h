// The process around a program: options, the machine, the frontend, the automation.
#pragma once

#include <string>

namespace host {

struct ProgramInfo {
    std::string dos_name;       // "JOINAPP", as typed at the boot screen's prompt
    void (*entry)() = nullptr;  // the program's main procedure
};

// Parses the options, boots the machine in the current folder, runs the program and returns the
// process exit code.
int run_program(int argc, char** argv, const ProgramInfo& program);

// Exit codes of the host itself.
inline constexpr int exit_usage = 64;
inline constexpr int exit_script_used_up = 80;
inline constexpr int exit_time_limit = 81;
inline constexpr int exit_interrupted = 130;

}  // namespace host
