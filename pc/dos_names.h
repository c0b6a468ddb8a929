// How DOS names reach the host's files: code page 437 and case-blind, `\` and `/` both
// separators, "C:" the start folder and no path above it, the device names in any folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pc/dos.h"

namespace pc {

// The name in the capitals DOS compares names in.
std::string dos_fold(std::string_view name);
// CON, NUL, PRN, AUX, COMn, LPTn, CLOCK$: with any extension.
bool is_device_name(std::string_view component);
// What follows the last separator or drive.
std::string_view last_component(std::string_view name);

// The host path a DOS name stands for under the start folder, or the DOS error: 3 for a bad name
// or a missing folder, 2 for a missing file when it must exist, 15 for another drive. The host
// entry is matched case-blind; an exact spelling wins, then the first in name order.
DosResult resolve_dos_name(const std::filesystem::path& start_folder, std::string_view name,
                           std::filesystem::path& host_path, bool must_exist);

// Opens the host file `host_path` (one that resolve_dos_name gave) with open(2)'s `flags` from the
// start folder without ever leaving it: a symbolic link on the way, or the file itself, is
// followed only while it stays inside, and any way out is EACCES. Returns the descriptor, or -1
// with errno set.
int open_inside(const std::filesystem::path& start_folder, const std::filesystem::path& host_path, int flags,
                unsigned mode = 0);

}  // namespace pc
