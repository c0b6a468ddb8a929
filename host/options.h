// The automation options, the same in every program and frontend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct FrontendEntry;
// How the door speaks to its caller: telnet, raw bytes (an SSH door), or telnet only where the
// connection is a socket or the caller's first bytes are telnet's.
enum class TelnetMode : std::uint8_t { automatic, on, off };
enum class Charset : std::uint8_t { cp437, utf8 };
// The local terminal's colours: 24-bit, the 256 of xterm, the 16 of ANSI; auto from COLORTERM/TERM.
enum class ColourDepth : std::uint8_t { automatic, full, indexed256, ansi16 };

struct DoorOptions {
    std::string drop_file;  // DOOR32.SYS, DOOR.SYS or DORINFO1.DEF
    std::string inbox_dir;  // empty: the pack folder
    double idle_minutes = 5;
    std::uint32_t baud = 0;  // 0: as fast as the caller reads
    TelnetMode telnet = TelnetMode::automatic;
    Charset charset = Charset::cp437;
    bool ice = false;  // the caller's terminal shows bright backgrounds for blink
};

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
    ColourDepth colours = ColourDepth::automatic;
    DoorOptions door;
    bool help = false;
    bool version = false;
};

// False with a message on a usage error.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usage(const std::string& program);
// "joinapp (KiV Pack 16) 1.0.0", with the commit of a build from git.
std::string version_text(const std::string& program);

}  // namespace host
