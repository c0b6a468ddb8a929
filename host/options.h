// The automation options, the same in every program and frontend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct FrontendEntry;

struct Options {
    std::string keys_file;
    std::optional<std::string> type_script;
    std::string trace_file;
    std::string snaps_dir = ".";
    std::string screenshot_file;
    std::string dump_file;
    std::string wav_file;
    std::string record_file;
    std::optional<double> max_time_s;  // headless default 3600
    std::optional<std::uint32_t> mem_kb;
    const FrontendEntry* frontend = nullptr;  // one of the table's (host/frontend.h); null: auto
    bool help = false;
    bool version = false;
};

// False with a message on a usage error.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usage(const std::string& program);
// "joinapp (KiV Pack 16) 1.0.0", with the commit of a build from git.
std::string version_text(const std::string& program);

}  // namespace host
