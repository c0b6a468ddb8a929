/*
 * Gives one run a private folder inside the inbox, filled with symbolic links to the pack, and
 * empties it into the inbox afterwards. make must succeed before the program runs, since it sets
 * the two paths deliver works from. deliver then moves the regular files under names not yet
 * taken, logs them, unlinks the pack's links and removes the folder. Keeping the folder within the
 * inbox lets the moves be renames rather than copies.
 */
#include "host/door/door_inbox.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace host {

// This one list drives both the linking in make and the unlinking in deliver, so a name added here
// is handled by both; the array's length is repeated in the header's declaration.
const char* const pack_files[9] = {"joinapp", "netapp",     "TORKIV.EXE",   "flames.exe", "KiV-APP.MOD",
                                   "vur.mod", "TORKIV.000", "SBLASTER.000", "FILE_ID.DIZ"};

namespace {

// rename that never replaces: renameat2's RENAME_NOREPLACE, else a hard link and an unlink,
// which fail the same way on a name that is there.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL means the filesystem lacks the flag and ENOSYS that the kernel lacks the call; just
    // these two go on to the link. Other errors, EEXIST among them, reach deliver through errno.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

// Builds the candidate for one attempt without looking in the folder: the move itself finds out
// whether the name is taken. Attempt 3 turns a.tar.gz into a.tar-3.gz, and a leading dot counts as
// part of the stem, so .notes becomes .notes-3.
std::string free_name(const std::filesystem::path&, const std::string& name, int attempt) {
    if (attempt <= 1) return name;
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    return stem + "-" + std::to_string(attempt) + extension;
}

bool DoorDisk::make(const std::filesystem::path& pack, const std::filesystem::path& inbox,
                    std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(inbox, ec);
    if (ec || !std::filesystem::is_directory(inbox, ec)) {
        error = "cannot use the inbox " + inbox.string() + ": " + (ec ? ec.message() : "it is not a folder");
        return false;
    }
    inbox_ = std::filesystem::absolute(inbox, ec);
    // mkdtemp replaces the six X's in this string in place, which is why the pattern itself
    // becomes folder_.
    std::string pattern = (inbox_ / ".kiv-door-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error =
            "cannot make the caller's folder in the inbox " + inbox_.string() + ": " + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    // A relative link target would be resolved from the folder holding the link, not from the
    // current one, so the pack's path is made absolute first.
    const std::filesystem::path from = std::filesystem::absolute(pack, ec);
    for (const char* name : pack_files) {
        // A pack file that is absent is skipped, not an error.
        if (!std::filesystem::is_regular_file(from / name, ec)) continue;
        if (::symlink((from / name).c_str(), (folder_ / name).c_str()) != 0) {
            error =
                "cannot link the pack's " + std::string(name) + " for the caller: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::vector<std::string> DoorDisk::deliver(const std::string& node, const std::string& user,
                                           const std::string& program, const std::string& ending) {
    std::vector<std::string> moved;
    if (folder_.empty()) return moved;
    std::error_code ec;
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        // is_regular_file follows links, so the pack's links pass it too; the second test is what
        // keeps them out of the inbox.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        const std::string name = entry.path().filename().string();
        for (int attempt = 1; attempt < 10000; ++attempt) {
            const std::string target = free_name(inbox_, name, attempt);
            if (move_without_replacing(entry.path(), inbox_ / target) == 0) {
                moved.push_back(target);
                log += utc_now() + "\tnode " + (node.empty() ? "-" : node) + "\tuser " +
                       (user.empty() ? "-" : user) + "\t" + program + "\t" + target + "\t" + ending + "\n";
                break;
            }
            // A taken name goes round again with the next number; another error gives up on this
            // file and goes on to the next.
            if (errno != EEXIST) {
                std::fprintf(stderr, "cannot move %s into the inbox: %s\n", name.c_str(),
                             std::strerror(errno));
                break;
            }
        }
    }
    if (!log.empty()) {
        // One write of whole lines on an appending descriptor: other nodes' lines never mix in.
        const int fd = ::open((inbox_ / door_log_name).c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 || ::write(fd, log.data(), log.size()) != static_cast<ssize_t>(log.size())) {
            std::fprintf(stderr, "cannot write the door log in %s: %s\n", inbox_.c_str(),
                         std::strerror(errno));
        }
        if (fd >= 0) ::close(fd);
    }
    for (const char* name : pack_files) ::unlink((folder_ / name).c_str());
    // rmdir refuses a folder that still holds something, such as a subfolder the program made, so
    // that stays on disk and is reported.
    if (::rmdir(folder_.c_str()) != 0) {
        std::fprintf(stderr, "the caller's folder %s is left in the inbox: %s\n", folder_.c_str(),
                     std::strerror(errno));
    }
    // An empty path makes a second deliver return at once.
    folder_.clear();
    return moved;
}

DoorDisk::~DoorDisk() = default;

}  // namespace host
