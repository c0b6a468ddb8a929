// The process around a program: options, the machine, the frontend, the automation.
#pragma once

#include <initializer_list>
#include <string>

#include "pc/programs.h"

namespace host {

using ProgramInfo = pc::ProgramInfo;

// Parses the options, registers the program and the programs it can start (`starts`) with the
// machine it boots, boots that machine in the current folder, runs the program and returns the
// process exit code.
int run_program(int argc, char** argv, const ProgramInfo& program,
                std::initializer_list<ProgramInfo> starts = {});

// Exit codes of the host itself.
inline constexpr int exit_usage = 64;
inline constexpr int exit_unavailable = 69;    // the frontend asked for cannot start
inline constexpr int exit_output_failed = 74;  // an output could not be written (EX_IOERR)
inline constexpr int exit_script_used_up = 80;
inline constexpr int exit_time_limit = 81;
// A door's ends: the caller's time from the drop file is up, the caller idled, the line dropped.
inline constexpr int exit_door_time_up = 82;
inline constexpr int exit_door_idle = 83;
inline constexpr int exit_door_hangup = 84;
inline constexpr int exit_interrupted = 130;

}  // namespace host
