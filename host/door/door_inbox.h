// A door's disk and the sysop's inbox. Each caller's program runs on a folder of its own, made
// inside the inbox and holding links to the pack's files, so that callers on other nodes never
// see, replace or lock each other's files. When the run is over, whatever it wrote is moved
// into the inbox by a rename, so that a file is there whole or not at all; a name already taken
// there gets -2, -3 ... before its extension, and nothing is ever replaced. Each file moved is
// a line in the door log beside it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// The pack's own files, which a program reads and none may write.
extern const char* const pack_files[9];

class DoorDisk {
public:
    DoorDisk() = default;
    DoorDisk(const DoorDisk&) = delete;
    DoorDisk& operator=(const DoorDisk&) = delete;
    ~DoorDisk();

    // Makes the run's folder in `inbox` (made first when missing) with the pack's files in
    // `pack` linked into it; false with what failed.
    bool make(const std::filesystem::path& pack, const std::filesystem::path& inbox, std::string& error);
    const std::filesystem::path& folder() const { return folder_; }

    // Moves every file the run wrote into the inbox and logs each, then removes the run's
    // folder. The names the files got in the inbox, in the order moved.
    std::vector<std::string> deliver(const std::string& node, const std::string& user,
                                     const std::string& program, const std::string& ending);

private:
    std::filesystem::path inbox_;
    std::filesystem::path folder_;
};

// The first name free in `folder` for `name`: itself, else NAME-2.EXT, NAME-3.EXT ...
std::string free_name(const std::filesystem::path& folder, const std::string& name, int attempt);

// The door log's name in the inbox.
inline constexpr char door_log_name[] = "kiv-door.log";

}  // namespace host
