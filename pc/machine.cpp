#include "pc/machine.h"

#include <algorithm>
#include <string>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/fonts.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/process.h"

namespace pc {

namespace {

void load_fonts(Memory& memory) {
    std::array<std::uint8_t, 256 * 16> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        for (std::size_t row = 0; row < 16; ++row) table[c * 16 + row] = fonts::vga_8x16[c][row];
    }
    memory.load_rom(linear(bios::rom_font_8x16.segment, bios::rom_font_8x16.offset), table);
    std::array<std::uint8_t, 256 * 8> small{};
    for (std::size_t c = 0; c < 256; ++c) {
        for (std::size_t row = 0; row < 8; ++row) small[c * 8 + row] = fonts::bios_8x8[c][row];
    }
    // The system ROM holds codes 0-127; the upper half lives with the video BIOS (int 1Fh).
    memory.load_rom(linear(bios::rom_font_8x8.segment, bios::rom_font_8x8.offset),
                    std::span<const std::uint8_t>(small).first(128 * 8));
    memory.load_rom(linear(bios::rom_font_8x8_upper.segment, bios::rom_font_8x8_upper.offset),
                    std::span<const std::uint8_t>(small).subspan(128 * 8));
    memory.load_rom(linear(bios::rom_font_8x8_full.segment, bios::rom_font_8x8_full.offset), small);
}

std::vector<MachineHook>& attachments() {
    static std::vector<MachineHook> hooks;
    return hooks;
}

}  // namespace

constinit thread_local Machine* current_machine = nullptr;

void on_every_machine(MachineHook attach) { attachments().push_back(attach); }

Machine::Machine()
    : keyboard_(std::make_unique<Keyboard>(*this)),
      heap_(std::make_unique<Heap>()),
      dos_(std::make_unique<Dos>(*this)) {
    processes_.push_back(std::make_unique<Process>());
    dos_->install_standard_handles(processes_.back()->files);
    clock.set_frame_hook(&Machine::on_frame, this);
    for (const MachineHook attach : attachments()) attach(*this);
}

Machine::~Machine() {
    if (current_machine == this) current_machine = nullptr;
    // The processes first: their files and blocks belong to DOS and the heap.
    processes_.clear();
}

void Machine::make_current() { current_machine = this; }

void Machine::boot(const MachineConfig& config) {
    // The BIOS the boot runs is this machine's.
    make_current();
    config_ = config;
    Monitor* const watching = monitor_;
    monitor_ = nullptr;  // the boot itself is not part of the run's trace
    memory.clear();
    clock.reset();
    load_fonts(memory);
    heap_->reset(config.heap_kb);
    keyboard_->reset();
    // The program the user typed is the only process; whatever an earlier run left is gone with
    // the power.
    processes_.clear();
    auto first = std::make_unique<Process>();
    first->name = config.program_name;
    first->program = config.program_name;
    dos_->install_standard_handles(first->files);
    processes_.push_back(std::move(first));
    heap_->set_owner(first_psp);
    for (const MachineHook hook : boot_hooks_) hook(*this);
    // Int 1Fh points at the upper half of the 8 x 8 font, as the video BIOS sets it.
    memory.pokew(0, 0x1F * 4, bios::rom_font_8x8_upper.offset);
    memory.pokew(0, 0x1F * 4 + 2, bios::rom_font_8x8_upper.segment);
    bios::set_video_mode(0x03);
    // The screen the programs find: DOS has just run the command the user typed.
    dos_->show_command(config.program_name);
    status_polls_ = 0;
    last_status_read_ = -1;
    clock.reset();
    reported_border_ = vga.border();
    monitor_ = watching;
}

void Machine::push_process(std::unique_ptr<Process> child) {
    dos_->install_standard_handles(child->files);
    heap_->set_owner(child->psp);
    processes_.push_back(std::move(child));
}

void Machine::pop_process() {
    if (processes_.size() <= 1) return;
    processes_.pop_back();
    heap_->set_owner(processes_.back()->psp);
}

void Machine::register_program(const ProgramInfo& program) {
    const auto found = std::find_if(programs_.begin(), programs_.end(), [&](const ProgramInfo& each) {
        return each.dos_name == program.dos_name;
    });
    if (found != programs_.end()) {
        *found = program;
    } else {
        programs_.push_back(program);
    }
}

const ProgramInfo* Machine::find_program(std::string_view dos_name) const {
    const auto found = std::find_if(programs_.begin(), programs_.end(),
                                    [&](const ProgramInfo& each) { return each.dos_name == dos_name; });
    return found == programs_.end() ? nullptr : &*found;
}

void Machine::run_exit_hooks() {
    for (const MachineHook hook : exit_hooks_) hook(*this);
}

bool Machine::running(std::string_view program) const {
    for (const auto& process : processes_) {
        if (process->program == program) return true;
    }
    return false;
}

void Machine::charge(nanoseconds cost) { clock.advance(cost); }

void Machine::on_frame(void* self, std::uint64_t frame) {
    auto* machine = static_cast<Machine*>(self);
    if (machine->monitor_ != nullptr) machine->monitor_->frame(frame);
}

void Machine::report_border() {
    if (vga.border() == reported_border_) return;
    reported_border_ = vga.border();
    event(TraceEvent("border").with("colour", reported_border_));
}

void Machine::out_other(std::uint16_t port, std::uint8_t value) {
    vga.out(port, value);
    if (port == port_attribute) report_border();
}

std::uint8_t Machine::inp(std::uint16_t port) {
    if (port != port_input_status) {
        charge_port();
        return vga.in(port, clock.in_retrace());
    }
    const bool consecutive = last_status_read_ == clock.now();
    const std::uint8_t bit_now = clock.in_retrace() ? status_retrace : 0;
    if (consecutive && status_polls_ >= 2 && bit_now == last_status_) {
        // A poll loop: skip the reads that would all see the same bit, to just before it
        // changes. What the program sees is unchanged; only fewer reads are made.
        const nanoseconds last_same = clock.next_retrace_edge() - port_cost_ns;
        if (last_same > clock.now()) clock.advance_to(last_same);
    }
    const std::uint8_t value = vga.in(port, clock.in_retrace());
    const std::uint8_t bit = value & status_retrace;
    status_polls_ = (consecutive && bit == last_status_) ? status_polls_ + 1 : 1;
    last_status_ = bit;
    charge_port();
    last_status_read_ = clock.now();
    return value;
}

Machine& process_machine() {
    if (current_machine == nullptr) {
        static Machine own;
        current_machine = &own;
    }
    return *current_machine;
}

}  // namespace pc
