// The programs of the pack a machine can run, by their DOS names, and the mark by which DOS's
// exec knows a file for one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pc {

struct ProgramInfo {
    std::string_view dos_name;  // "JOINAPP", as typed at the boot screen's prompt
    void (*entry)() = nullptr;  // the program's main procedure
    // What DOS takes from free memory for the program's image when another program starts it.
    std::uint32_t image_bytes = 32 * 1024;
};

// Every executable of the pack carries, once, the mark of the program it is: the prefix, the
// DOS name, the end byte. Only the executable's own main defines it whole, so a file that
// carries the code of a program (netapp links the fire demo) is not taken for that program.
inline constexpr std::string_view program_mark_prefix = "KiV Pack 16 program:";
inline constexpr char program_mark_end = '\x1A';
inline constexpr std::size_t program_name_limit = 8;

constexpr bool is_program_mark(std::string_view mark, std::string_view dos_name) {
    return mark.size() == program_mark_prefix.size() + dos_name.size() + 1 &&
           mark.substr(0, program_mark_prefix.size()) == program_mark_prefix &&
           mark.substr(program_mark_prefix.size(), dos_name.size()) == dos_name &&
           mark.back() == program_mark_end && !dos_name.empty() && dos_name.size() <= program_name_limit;
}

// The DOS name in the first well-formed mark in a file's bytes, if there is one.
std::optional<std::string> find_program_mark(std::span<const std::uint8_t> bytes);

// A program registered with the current machine (Machine::register_program).
const ProgramInfo* find_program(std::string_view dos_name);

}  // namespace pc
