// The scenario runner: runs a built program headless in a folder of its own and reads back what
// it left: files, the trace (trace.h), the screen dump (text_page.h), what it printed. Every run
// goes into the case's fingerprint (fingerprint.h), held against its file as the case ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "spawn.h"
#include "text_page.h"
#include "trace.h"

namespace kiv_test {

// How the run ended (its exit code, or the signal that killed it) and what it left.
struct Run : Ended {
    std::string out;  // the program's standard output
    std::string err;  // and standard error
    std::filesystem::path dir;
};

// The current test's temporary folder: kept when the test fails, to be looked into, and gone
// when it passes.
std::filesystem::path case_folder();

// A new empty folder in the test's temporary folder.
std::filesystem::path fresh_folder(std::string_view name);

// Copies the named pack files (modules, the driver) from the built pack into `dir`.
void copy_from_pack(const std::filesystem::path& dir, const std::vector<std::string>& files);

// Runs `program` (a path) with `args` in `dir`, headless, through `Spawn`; stdin is /dev/null. A
// trace and a screen dump the arguments do not ask for are written beside the folder, for the
// fingerprint. A program that cannot be started throws.
Run run(const std::filesystem::path& program, const std::vector<std::string>& args,
        const std::filesystem::path& dir);

std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// What a command line (run by the shell, standard error joined to standard output) printed, and
// its wait status.
struct CommandRun {
    int status = -1;
    std::string output;
};
CommandRun run_command(const std::string& command_line);

// Where the test sources and the built pack are.
std::filesystem::path source_dir();  // tests/scenarios
std::filesystem::path pack_dir();

}  // namespace kiv_test
