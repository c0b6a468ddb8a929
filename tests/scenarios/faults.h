// What the fault scenarios share: a run with a limit on the size of the files it writes or with
// files that stand on a full disk, and a folder the program cannot create files in.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fingerprint.h"
#include "tests/support/scenario.h"
#include "tests/support/spawn.h"

namespace kiv_test {

// Runs the program with what it prints kept beside its folder rather than in it, and with a limit
// on the size of any file it writes: a disk that fills up on the way. The limit stands for the
// free space, so the program is told, not killed. A limited run's fingerprint holds only what the
// case asked for: a trace or a dump added for it would count against the limit.
//
// Each of `full` (host names in the folder) is a file on a disk with no room left, for this run
// only: a tmpfs of the run's own, filled up, with the file bind-mounted in the folder, all in a
// mount namespace of the run's own. Where the machine does not allow that, the exit code is
// `no_full_disk`.
inline constexpr int no_full_disk = 119;

inline bool make_full(const std::filesystem::path& dir, const std::vector<std::string>& full) {
    if (full.empty()) return true;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::filesystem::path disk = dir.parent_path() / (dir.filename().string() + ".disk");
    std::error_code error;
    std::filesystem::create_directories(disk, error);
    if (mount("kiv-full", disk.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    for (const std::string& name : full) {
        const std::filesystem::path on_disk = disk / name;
        const int fd = open(on_disk.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        close(fd);
        const std::filesystem::path in_folder = dir / name;
        const int place = open(in_folder.c_str(), O_WRONLY | O_CREAT, 0644);
        if (place < 0) return false;
        close(place);
        if (mount(on_disk.c_str(), in_folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    }
    // The filler takes what room is left.
    const std::filesystem::path filler = disk / "filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
    return true;
}

inline Run run_beside(const std::filesystem::path& program, const std::vector<std::string>& args_given,
                      const std::filesystem::path& dir, rlim_t bytes = RLIM_INFINITY,
                      const std::vector<std::string>& full = {}) {
    std::vector<std::string> args = args_given;
    Watch watch(args, dir, bytes == RLIM_INFINITY && full.empty());
    const std::filesystem::path out = dir.parent_path() / (dir.filename().string() + ".out");
    std::vector<std::string> argv{program.string(), "--frontend=headless"};
    argv.insert(argv.end(), args.begin(), args.end());
    Spawn spawn(std::move(argv));
    spawn.in(dir).output_and_errors(out).file_size_limit(bytes);
    // The full disk is made before the limit, which would stop the filler short of full.
    if (!full.empty()) spawn.first([&dir, &full] { return make_full(dir, full) ? 0 : no_full_disk; });
    Run run;
    static_cast<Ended&>(run) = spawn.run();
    run.out = read_file(out);
    run.dir = dir;
    watch.done(run, run.out, "", program);
    return run;
}

// A folder the program cannot create files in. chmod does not stop root, so there the folder is
// made immutable; where neither works the case is skipped.
class Unwritable {
public:
    explicit Unwritable(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::permissions(
            dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                     std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                     std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
        if (!writable()) return;
        fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~Unwritable() {
        if (immutable_) {
            int flags = 0;
            ioctl(fd_, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) close(fd_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
    bool writable() const {
        const std::filesystem::path probe = dir_ / "probe";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) return false;
        close(fd);
        unlink(probe.c_str());
        return true;
    }

private:
    std::filesystem::path dir_;
    int fd_ = -1;
    bool immutable_ = false;
};

}  // namespace kiv_test
