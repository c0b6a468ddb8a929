// The drop files a BBS leaves a door: DOOR32.SYS, DOOR.SYS, DORINFO1.DEF (DORINFOn.DEF), told
// apart by their names, else by their length. What a door needs of them: the connection, the
// node, who called, the time they have left and the speed of their line.
#pragma once

#include <optional>
#include <string>

namespace host {

struct DropFile {
    // The socket or line handed over by number (DOOR32.SYS); none: standard input and output.
    std::optional<int> handle;
    bool local = false;  // a sysop at the board's own console
    std::uint32_t baud = 0;
    std::string node;
    std::string user;  // the handle, else the real name
    std::optional<double> minutes_left;
    bool ansi = true;  // the caller's emulation shows colours and moves the cursor
};

// False with what is wrong: a file that cannot be read, or is none of the three.
bool read_drop_file(const std::string& path, DropFile& drop, std::string& error);
// The same from the file's text; `name` tells which kind it is.
bool parse_drop_file(const std::string& name, const std::string& text, DropFile& drop, std::string& error);

}  // namespace host
