#include "host/options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "host/frontend.h"
#include "kiv_version.h"
#include "pc/machine.h"

namespace host {

namespace {

bool parse_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && value > 0 && value < 1e9;
}

// "auto, sdl, term or headless": what --frontend= takes, for the error that names it.
std::string frontend_choices() {
    std::vector<std::string_view> names{"auto"};
    for (const FrontendEntry& entry : frontend_table()) {
        if (!entry.name.empty()) names.push_back(entry.name);
    }
    std::string told;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) told += i + 1 == names.size() ? " or " : ", ";
        told += names[i];
    }
    return told;
}

// The door's options and the terminal's colours; false with `error` empty for a name not theirs.
bool parse_door_option(const std::string& name, const std::string& value, Options& options,
                       std::string& error) {
    DoorOptions& door = options.door;
    if (name == "door") {
        door.drop_file = value;
    } else if (name == "inbox") {
        door.inbox_dir = value;
    } else if (name == "idle") {
        if (!parse_number(value, door.idle_minutes) || door.idle_minutes > 1e6) {
            error = "--idle takes a number of minutes above 0, not " + value;
            return false;
        }
    } else if (name == "baud") {
        unsigned baud = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), baud);
        if (ec != std::errc{} || end != value.data() + value.size() || baud < 300 || baud > 100'000'000) {
            error = "--baud takes a line speed from 300 to 100000000, not " + value;
            return false;
        }
        door.baud = baud;
    } else if (name == "telnet") {
        if (value == "auto") {
            door.telnet = TelnetMode::automatic;
        } else if (value == "on") {
            door.telnet = TelnetMode::on;
        } else if (value == "off") {
            door.telnet = TelnetMode::off;
        } else {
            error = "--telnet takes auto, on or off, not " + value;
            return false;
        }
    } else if (name == "charset") {
        if (value == "cp437") {
            door.charset = Charset::cp437;
        } else if (value == "utf8" || value == "utf-8") {
            door.charset = Charset::utf8;
        } else {
            error = "--charset takes cp437 or utf8, not " + value;
            return false;
        }
    } else if (name == "ice") {
        if (value != "on" && value != "off") {
            error = "--ice takes on or off, not " + value;
            return false;
        }
        door.ice = value == "on";
    } else if (name == "colours" || name == "colors") {
        if (value == "auto") {
            options.colours = ColourDepth::automatic;
        } else if (value == "24bit") {
            options.colours = ColourDepth::full;
        } else if (value == "256") {
            options.colours = ColourDepth::indexed256;
        } else if (value == "16") {
            options.colours = ColourDepth::ansi16;
        } else {
            error = "--colours takes auto, 24bit, 256 or 16, not " + value;
            return false;
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        const auto eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos) {
            error = "unknown option " + arg;
            return false;
        }
        const std::string name = arg.substr(2, eq - 2);
        const std::string value = arg.substr(eq + 1);
        if (value.empty() && name != "type") {
            error = "--" + name + " needs a value";
            return false;
        }
        if (name == "keys") {
            options.keys_file = value;
        } else if (name == "type") {
            options.type_script = value;
        } else if (name == "trace") {
            options.trace_file = value;
        } else if (name == "snaps") {
            options.snaps_dir = value;
        } else if (name == "screenshot") {
            options.screenshot_file = value;
        } else if (name == "dump") {
            options.dump_file = value;
        } else if (name == "wav") {
            options.wav_file = value;
        } else if (name == "record") {
            options.record_file = value;
        } else if (name == "max-time") {
            double seconds = 0;
            if (!parse_number(value, seconds)) {
                error = "--max-time takes a number of seconds above 0 and under 1e9, not " + value;
                return false;
            }
            options.max_time_s = seconds;
        } else if (name == "mem") {
            unsigned kb = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), kb);
            if (ec != std::errc{} || end != value.data() + value.size() || kb == 0 || kb > pc::max_heap_kb) {
                error = "--mem takes a number of kilobytes from 1 to " + std::to_string(pc::max_heap_kb) +
                        ", not " + value;
                return false;
            }
            options.mem_kb = kb;
        } else if (name == "frontend") {
            if (value == "auto") {
                options.frontend = nullptr;
            } else if (const FrontendEntry* entry = find_frontend(value)) {
                options.frontend = entry;
            } else {
                error = "--frontend takes " + frontend_choices() + ", not " + value;
                return false;
            }
        } else if (!parse_door_option(name, value, options, error)) {
            if (error.empty()) error = "unknown option --" + name;
            return false;
        }
    }
    if (!options.keys_file.empty() && options.type_script) {
        error = "--keys and --type cannot be used together";
        return false;
    }
    return true;
}

std::string usage(const std::string& program) {
    return "usage: " + program + " [options]\n" + frontend_usage() +
           "  --colours=auto|24bit|256|16        the terminal's colours (auto: from COLORTERM, TERM)\n"
           "  --door=FILE                        the BBS's drop file: DOOR32.SYS, DOOR.SYS, DORINFO1.DEF\n"
           "  --inbox=DIR                        where a door puts its callers' files (default .)\n"
           "  --idle=MIN                         a door's caller may idle this long (default 5)\n"
           "  --baud=N                           a door's line speed (default the drop file's, else\n"
           "                                     as fast as the caller reads)\n"
           "  --telnet=auto|on|off               a door speaks telnet (auto: on a socket, or when\n"
           "                                     the caller does)\n"
           "  --charset=cp437|utf8               a door's bytes to the caller (default cp437)\n"
           "  --ice=on|off                       the caller shows bright backgrounds (iCE colours)\n"
           "  --keys=FILE, --type=SCRIPT         keys to type: a key script from a file or inline\n"
           "  --trace=FILE                       one JSON object per line for each event\n"
           "  --snaps=DIR                        where `snap NAME` writes NAME.png and NAME.bin\n"
           "  --screenshot=FILE.png              the picture at the end of the run\n"
           "  --dump=FILE                        the raw screen at the end of the run\n"
           "  --wav=FILE                         the program's audio, rendered in virtual time\n"
           "  --record=FILE.mp4                  the run as a video at 70.086 fps (needs ffmpeg)\n"
           "  --max-time=SECONDS                 virtual time limit (headless default 3600)\n"
           "  --mem=KB                           free DOS memory for the heap (default 512)\n"
           "  --help                             this text\n"
           "  --version                          the release and the build\n"
           "Exit codes: the program's own; 64 usage error; 69 the frontend cannot start; 74 an\n"
           "output could not be written; 80 key script used up while the program waits for a\n"
           "key; 81 time limit reached; 82 a door's caller ran out of time; 83 a door's caller\n"
           "was idle too long; 84 a door's caller hung up; 130 interrupted.\n";
}

std::string version_text(const std::string& program) {
    std::string text = program + " (KiV Pack 16) " KIV_VERSION;
    if (std::string_view(KIV_COMMIT).empty()) return text + "\n";
    return text + " (git " KIV_COMMIT ")\n";
}

}  // namespace host
