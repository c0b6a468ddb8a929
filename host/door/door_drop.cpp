/*
 * Turns the text of a drop file into a DropFile. read_drop_file loads a bounded amount of the file
 * and passes it to parse_drop_file, which splits it into lines and picks one of three layout
 * readers by base name, or by line count when the name says nothing. Each reader checks the line
 * count before it indexes, then fills fields by fixed position. Failures come back as false with a
 * message in `error`, and `drop` may by then be partly filled.
 */
#include "host/door/door_drop.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace host {

namespace {

// No drop file is this long; a longer one is not one.
constexpr std::size_t most_bytes = 64 * 1024;

// Blank lines are kept because the readers find fields by position: "a\r\n\r\nb" gives three
// entries. Text after the last newline counts as a line, but a closing newline adds none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only printable ASCII of a name goes on into the log.
std::string printable(const std::string& text) {
    // Bytes above 0x7F fail the test whether char is signed or not, and the result stops at 64
    // characters.
    std::string out;
    for (const char c : trimmed(text)) {
        if (c >= 0x20 && c < 0x7F && out.size() < 64) out.push_back(c);
    }
    return out;
}

// Reads a leading number and ignores what follows, so "38400 bps" gives 38400. Empty text, a
// leading letter or a value too large for long long gives none.
std::optional<long long> number(const std::string& text) {
    const std::string t = trimmed(text);
    long long value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc{} || end == t.data()) return std::nullopt;
    return value;
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void take_minutes(const std::string& text, DropFile& drop) {
    // A value that is missing or out of range leaves the field as it was, so unknown time stays
    // distinct from 0 minutes.
    if (const auto m = number(text); m && *m >= 0 && *m < 1'000'000)
        drop.minutes_left = static_cast<double>(*m);
}

void take_baud(const std::string& text, DropFile& drop) {
    if (const auto b = number(text); b && *b > 0 && *b <= 100'000'000)
        drop.baud = static_cast<std::uint32_t>(*b);
}

bool door32(const std::vector<std::string>& lines, DropFile& drop, std::string& error) {
    if (lines.size() < 11) {
        error = "DOOR32.SYS has " + std::to_string(lines.size()) + " lines, not 11";
        return false;
    }
    const auto comm = number(lines[0]);
    if (!comm || *comm < 0 || *comm > 2) {
        error = "DOOR32.SYS line 1 is not a comm type (0, 1 or 2): " + printable(lines[0]);
        return false;
    }
    drop.local = *comm == 0;
    const auto handle = number(lines[1]);
    // A local session skips this check, so its second line may hold anything. For the others it
    // also ensures that `handle` has a value before it is dereferenced below.
    if (!drop.local && (!handle || *handle < -1 || *handle > 65535)) {
        error = "DOOR32.SYS line 2 is not a handle: " + printable(lines[1]);
        return false;
    }
    // -1 passes the check but sets no handle.
    if (!drop.local && *handle >= 0) drop.handle = static_cast<int>(*handle);
    take_baud(lines[2], drop);
    drop.user = printable(lines[6]).empty() ? printable(lines[5]) : printable(lines[6]);
    take_minutes(lines[8], drop);
    const auto emulation = number(lines[9]);
    drop.ansi = !emulation || *emulation != 0;
    drop.node = printable(lines[10]);
    return true;
}

bool door_sys(const std::vector<std::string>& lines, DropFile& drop, std::string& error) {
    if (lines.size() < 20) {
        error = "DOOR.SYS has " + std::to_string(lines.size()) + " lines, fewer than 20";
        return false;
    }
    drop.local = lower(trimmed(lines[0])) == "com0:";
    take_baud(lines[1], drop);
    drop.node = printable(lines[3]);
    drop.user =
        lines.size() >= 36 && !printable(lines[35]).empty() ? printable(lines[35]) : printable(lines[9]);
    take_minutes(lines[18], drop);
    // Anything but "NG", in either case, leaves colours on.
    drop.ansi = lower(trimmed(lines[19])) != "ng";
    return true;
}

bool dorinfo(const std::vector<std::string>& lines, DropFile& drop, std::string& error) {
    if (lines.size() < 12) {
        error = "DORINFO1.DEF has " + std::to_string(lines.size()) + " lines, fewer than 12";
        return false;
    }
    const std::string port = lower(trimmed(lines[3]));
    drop.local = port == "com0";
    // "19200 BAUD,N,8,1": the number first.
    take_baud(lines[4].substr(0, lines[4].find_first_not_of("0123456789 ")), drop);
    // The outer printable trims again, so an empty second name leaves no trailing space.
    drop.user = printable(trimmed(lines[6]) + " " + trimmed(lines[7]));
    drop.ansi = !number(lines[9]) || *number(lines[9]) != 0;
    take_minutes(lines[11], drop);
    return true;
}

}  // namespace

bool parse_drop_file(const std::string& name, const std::string& text, DropFile& drop, std::string& error) {
    const std::vector<std::string> lines = lines_of(text);
    std::string base =
        lower(name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1));
    if (base == "door32.sys") return door32(lines, drop, error);
    if (base == "door.sys") return door_sys(lines, drop, error);
    if (base.rfind("dorinfo", 0) == 0 && base.size() > 4 && base.substr(base.size() - 4) == ".def") {
        // The matched prefix and suffix take 11 characters, so the subtraction cannot wrap:
        // "dorinfo3.def" has 12 and yields "3", "dorinfo.def" yields an empty string and node "1".
        if (!dorinfo(lines, drop, error)) return false;
        // DORINFOn.DEF: the node is in the name.
        const std::string n = base.substr(7, base.size() - 11);
        drop.node = n.empty() ? "1" : printable(n);
        return true;
    }
    // The order matters: exactly 11 lines, then 20 or more, which leaves 12 to 19 for dorinfo.
    // Testing for 12 earlier would also catch the longer files.
    if (lines.size() == 11) return door32(lines, drop, error);
    if (lines.size() >= 20) return door_sys(lines, drop, error);
    if (lines.size() >= 12) return dorinfo(lines, drop, error);
    error = "it is neither DOOR32.SYS, DOOR.SYS nor DORINFO1.DEF";
    return false;
}

bool read_drop_file(const std::string& path, DropFile& drop, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the drop file " + path + ": " + std::strerror(errno);
        return false;
    }
    // One byte beyond the limit is requested, so that a file of exactly 65536 bytes passes and a
    // longer one shows itself without being read whole.
    std::string text(most_bytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early, and gcount tells how much of the buffer is real.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > most_bytes) {
        error = "the drop file " + path + " is longer than any drop file";
        return false;
    }
    if (!parse_drop_file(path, text, drop, error)) {
        error = "the drop file " + path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace host
