// The whole virtual PC, and the narrow door through which the host watches it. A process may hold
// several machines side by side: each keeps its own parts, programs and hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/memory.h"
#include "pc/parts.h"
#include "pc/programs.h"
#include "pc/trace.h"
#include "pc/vga.h"

namespace pc {

// What the machine tells whoever runs it. The host implements this; nothing in pc/ knows more.
class Monitor {
public:
    virtual ~Monitor() = default;
    // Virtual time crossed a frame boundary: present, move the music on, feed input.
    virtual void frame(std::uint64_t number) = 0;
    // The program looked for a key and found the buffer empty. `blocking` when it will wait.
    virtual void key_wanted(bool blocking) = 0;
    // A trace event, for the host to write down.
    virtual void event(const TraceEvent& event) = 0;
    // A key was pressed into a full buffer.
    virtual void beep() {}
    // A line for the person running the program, outside the emulated screen: the run-time's
    // error report. Code page 437, without its line end.
    virtual void report(std::string_view line) { (void)line; }
};

// Ends the program: DOS's terminate with a return code. Thrown through the program's frames to
// where it was started (the host, or the exec of its parent), which closes its files.
struct ProgramExit {
    int code = 0;
};

// Ends the run from outside the program (script used up, time limit, window closed): passes
// through every exec, so that the whole run ends, each process wound up on the way.
struct RunStopped {
    int code = 0;
    std::string reason;
};

struct MachineConfig {
    std::string program_name = "PROGRAM";  // as typed at the boot screen's prompt
    std::uint32_t heap_kb = 512;           // free DOS memory for the heap
};

inline constexpr std::uint32_t max_heap_kb = 560;

class Heap;
class Keyboard;
class Dos;
class SoundSource;
struct Process;
class Machine;

// Parts that keep state on a machine learn of a new run (boot hooks: as the machine boots, before
// the program's first step) and of a process's end (exit hooks: for the current process as it
// ends, however it ends, before DOS closes its handles, so the run-times write out their buffers).
using MachineHook = void (*)(Machine& machine);

// Code linked into the executable that keeps state on every machine (the run-times, the music)
// says so once, at start-up: each machine made afterwards calls `attach` on itself, where the
// part sets up its hooks and its own state on that machine.
void on_every_machine(MachineHook attach);

class Machine {
public:
    Memory memory;
    Clock clock;
    Vga vga;

    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Back to power-on, then the DOS boot screen with the program's name at the prompt; the boot
    // hooks run and the program's process stands alone. The clock starts at 0 once the screen
    // stands. The machine booted becomes the current one.
    void boot(const MachineConfig& config);
    // The current machine is the one the programs, the BIOS and the run-times work on
    // (`pc::machine()`): the one booted or made current last on this thread.
    void make_current();
    const MachineConfig& config() const { return config_; }

    // The process running now, and the stack under it.
    Process& process() { return *processes_.back(); }
    std::size_t process_depth() const { return processes_.size(); }
    Process& process_at(std::size_t depth) { return *processes_.at(depth); }
    void push_process(std::unique_ptr<Process> child);
    // Back to the parent; the first process stays.
    void pop_process();
    // Whether a process on the stack runs that registered program.
    bool running(std::string_view program) const;
    // Called by the BIOS after a mode set, and by the port side after attribute writes.
    void video_changed() { report_border(); }

    // The programs this machine's DOS can start, by their DOS names; a later registration of the
    // same name replaces the earlier. The registry outlives boots.
    void register_program(const ProgramInfo& program);
    const ProgramInfo* find_program(std::string_view dos_name) const;

    void on_boot(MachineHook hook) { boot_hooks_.push_back(hook); }
    void on_process_exit(MachineHook hook) { exit_hooks_.push_back(hook); }
    void run_exit_hooks();

    // Where the host takes the machine's sound from at every frame boundary (the music player).
    void set_sound_source(SoundSource* source) { sound_source_ = source; }
    SoundSource* sound_source() const { return sound_source_; }

    // The machine's own T of a part outside pc/ (the music player, a kit's driver state), made the
    // first time it is asked for.
    template <class T>
    T& part() {
        return parts_.get<T>();
    }

    Keyboard& keyboard() { return *keyboard_; }
    Heap& heap() { return *heap_; }
    Dos& dos() { return *dos_; }

    void set_monitor(Monitor* monitor) { monitor_ = monitor; }
    Monitor* monitor() const { return monitor_; }
    void event(const TraceEvent& event) const {
        if (monitor_ != nullptr) monitor_->event(event);
    }
    void report(std::string_view line) const {
        if (monitor_ != nullptr) monitor_->report(line);
    }

    // Costs of the work a real PC paid for.
    void charge_port() { clock.advance(port_cost_ns); }
    void charge_service() { charge(service_cost_ns); }

    // Port I/O with the retrace poll shortcut: a program that reads 3DAh over and over with
    // nothing else in between jumps straight to the next change of the bit, which keeps
    // headless runs fast and the host idle without changing what the program sees.
    void outp(std::uint16_t port, std::uint8_t value) {
        charge_port();
        if (port == port_dac_data) {
            vga.write_dac_data(value);  // inline: the fades make hundreds of these a frame
            return;
        }
        out_other(port, value);
    }
    std::uint8_t inp(std::uint16_t port);

private:
    void out_other(std::uint16_t port, std::uint8_t value);
    void charge(nanoseconds cost);
    static void on_frame(void* self, std::uint64_t frame);

    MachineConfig config_;
    Monitor* monitor_ = nullptr;
    std::vector<ProgramInfo> programs_;
    std::vector<MachineHook> boot_hooks_;
    std::vector<MachineHook> exit_hooks_;
    SoundSource* sound_source_ = nullptr;
    // Before the processes, so that these outlive them.
    Parts parts_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Heap> heap_;
    std::unique_ptr<Dos> dos_;
    std::vector<std::unique_ptr<Process>> processes_;
    void report_border();

    int status_polls_ = 0;  // consecutive 3DAh reads that saw the same bit
    std::uint8_t last_status_ = 0;
    nanoseconds last_status_read_ = -1;
    int reported_border_ = -1;
};

// The current machine of this thread (Machine::make_current); until one is made current, one
// the process keeps for itself. Inline, so that the programs' memory and port helpers below
// compile to plain accesses, with no call for every byte moved.
extern constinit thread_local Machine* current_machine;
Machine& process_machine();
inline Machine& machine() { return current_machine != nullptr ? *current_machine : process_machine(); }

// A machine made current for a while, and the one before put back: the BIOS that a machine's DOS
// runs for its console is that machine's own.
class MachineScope {
public:
    explicit MachineScope(Machine& machine) : before_(current_machine) { current_machine = &machine; }
    ~MachineScope() { current_machine = before_; }
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* before_;
};

// The programs' spelling of port I/O and memory access.
inline void outp(std::uint16_t port, std::uint8_t value) { machine().outp(port, value); }
inline std::uint8_t inp(std::uint16_t port) { return machine().inp(port); }
inline std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset) {
    return machine().memory.peekb(segment, offset);
}
inline void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    machine().memory.pokeb(segment, offset, value);
}
inline std::uint16_t peekw(std::uint16_t segment, std::uint16_t offset) {
    return machine().memory.peekw(segment, offset);
}
inline void pokew(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    machine().memory.pokew(segment, offset, value);
}

// Interrupts on and off: the programs keep their cli/sti pairs; one thread makes them no-ops.
inline void disable_interrupts() {}
inline void enable_interrupts() {}

}  // namespace pc
