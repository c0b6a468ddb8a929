// DOS processes. DOS runs one program at a time, but a program can start another and wait for it.
// Each process owns its job file table, the heap blocks it took, its run-time libraries' state,
// its program's globals and its exit code; the machine keeps them on a stack, the running one on top. A child
// runs in the same machine as its parent — same screen, keyboard, clock, music and monitor — and when it
// ends, however it ends, its files are closed and its blocks freed before the parent goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/memory.h"
#include "pc/parts.h"
#include "pc/pascal.h"
#include "pc/programs.h"

namespace pc {

// The owner mark of the blocks the booted program takes (its PSP would lie below the heap).
inline constexpr std::uint16_t first_psp = 0x0800;

struct Process {
    std::string name;               // the DOS name it was started by
    std::string program;            // the registered program it runs
    std::uint16_t psp = first_psp;  // its PSP segment, which marks the heap blocks it owns
    std::string command_tail;       // what it was started with
    FileTable files;                // its job file table
    crt::State crt;
    pascal::State pascal;
    int exit_code = 0;
    // The program's own procedure for its end (the Pascal run-time's ExitProc): run once as it
    // ends by terminate or by a run-time error, before the error's report.
    void (*exit_procedure)() = nullptr;
    bool ended_by_error = false;
    // Its program's globals, made afresh for each process as the program first reaches them.
    DataSegment data;
};

// The current machine's exit hooks (Machine::run_exit_hooks), for DOS as a process ends.
void run_exit_hooks();

// DOS's exec after the file has been found and checked: `image` is the block taken for the
// child, which becomes its PSP. Pushes the child, runs the program, and on its end (exit,
// run-time error, terminate) winds it up, pops it and returns its exit code. A run stopped from
// outside winds the child up too and passes on.
int run_child(Machine& machine, const ProgramInfo& program, std::string_view path, std::string_view args,
              far_ptr image);

}  // namespace pc
