// Runs a built program headless in a folder of its own and reads back what it left: files, the
// trace, the screen dump, what it printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

struct Run {
    int exit_code = -1;
    std::string out;  // the program's standard output
    std::string err;  // and standard error
    std::filesystem::path dir;
};

// A new empty folder under the test's temporary area, named after the test.
std::filesystem::path fresh_folder(std::string_view name);

// Copies the named pack files (modules, the driver) from the built pack into `dir`.
void copy_from_pack(const std::filesystem::path& dir, const std::vector<std::string>& files);

// Runs `program` (a path) with `args` in `dir`, headless; stdin is /dev/null.
Run run(const std::filesystem::path& program, const std::vector<std::string>& args,
        const std::filesystem::path& dir);

std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// One trace line, with its members found by name.
struct Event {
    std::string line;
    std::string ev;
    std::int64_t frame = 0;
    std::int64_t us = 0;
    std::int64_t number(std::string_view member) const;  // a numeric member, -1 when absent
    std::string text(std::string_view member) const;     // a string member, "" when absent
    bool has(std::string_view member) const;
};
std::vector<Event> read_trace(const std::filesystem::path& path);
std::vector<Event> only(const std::vector<Event>& events, std::string_view ev);

// Text of a row in a text-mode dump (4000 bytes of page 0), characters only, and one attribute.
std::string dump_row(const std::vector<std::uint8_t>& dump, int row, int column = 0, int count = 80);
std::uint8_t dump_attribute(const std::vector<std::uint8_t>& dump, int column, int row);

// Where the test sources and the built pack are.
std::filesystem::path source_dir();  // tests/scenarios
std::filesystem::path pack_dir();

}  // namespace scenario
