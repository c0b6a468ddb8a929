#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a name that does not exist yet would be made: a dangling link makes the file it names.
std::string follow_links(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (n <= 0) return path;
        const std::string next(target.data(), static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : folder_of(path) + "/" + next;
    }
    return path;
}

// A hidden name beside `target`, for mkstemp and mkdtemp; the name is cut short so that the
// temporary's stays within a file name's length.
std::string temporary_pattern(const std::string& target) {
    std::string name = name_of(target);
    if (name.size() > 200) name.resize(200);
    return folder_of(target) + "/." + name + ".XXXXXX";
}

mode_t creation_mask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

std::string kind_text(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISBLK(mode)) return "it is a block device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a file";
}

}  // namespace

OutputTarget classify_output(const std::string& path) {
    OutputTarget target;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            target.kind = OutputKind::missing;
            target.path = follow_links(path);
        } else {
            target.kind = OutputKind::other;
            target.path = path;
            target.why = std::strerror(errno);
        }
        return target;
    }
    target.path = path;
    // Our own standard output or error by any name (/dev/stdout, /proc/self/fd/1, the file
    // they were sent to): written through them, where the rest of what goes there goes.
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (::fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino) {
            target.kind = OutputKind::stream;
            target.standard = fd;
            return target;
        }
    }
    if (S_ISREG(st.st_mode)) {
        // Replaced where it really is, so that a link to it stays a link.
        char* real = ::realpath(path.c_str(), nullptr);
        struct stat again {};
        if (real != nullptr && ::stat(real, &again) == 0 && again.st_dev == st.st_dev &&
            again.st_ino == st.st_ino) {
            target.kind = OutputKind::regular;
            target.path = real;
        } else {
            target.kind = OutputKind::other;
            target.why = "it is a file with no name of its own";
        }
        std::free(real);
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        target.kind = OutputKind::stream;
    } else {
        target.kind = S_ISDIR(st.st_mode) ? OutputKind::folder : OutputKind::other;
        target.why = kind_text(st.st_mode);
    }
    return target;
}

bool replace_with(const std::string& temporary, const OutputTarget& target, std::string& error) {
    struct stat st {};
    if (::lstat(target.path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = S_ISLNK(st.st_mode) ? "it has become a link" : kind_text(st.st_mode);
            return false;
        }
    } else if (errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    } else {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(RENAME_NOREPLACE)
        // Nothing was there: whatever appears meanwhile is not ours to replace.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) {
            error = "something else took its name meanwhile";
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            error = std::strerror(errno);
            return false;
        }
#endif
    }
    if (::rename(temporary.c_str(), target.path.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::open(const std::string& path, std::string_view what, bool streams, std::string& error) {
    discard();
    what_ = what;
    target_ = classify_output(path);
    written_ = 0;
    reason_.clear();
    published_ = false;
    stream_ = false;
    path_ = path;
    switch (target_.kind) {
        case OutputKind::folder:
        case OutputKind::other:
            error = failure(target_.why);
            return false;
        case OutputKind::stream: {
            if (!streams) {
                error = failure("it is not a regular file");
                return false;
            }
            stream_ = true;
            // A reader that goes away is a failed write to tell, not a signal that ends us.
            std::signal(SIGPIPE, SIG_IGN);
            fd_ = target_.standard >= 0 ? ::fcntl(target_.standard, F_DUPFD_CLOEXEC, 3)
                                        : ::open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) {
                error = failure(std::strerror(errno));
                return false;
            }
            return true;
        }
        case OutputKind::missing:
        case OutputKind::regular:
            break;
    }
    std::string pattern = temporary_pattern(target_.path);
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = failure(std::strerror(errno));
        return false;
    }
    temporary_ = pattern;
    // The file is made as an ordinary one would be; one it replaces keeps its mode and owner.
    struct stat old {};
    if (target_.kind == OutputKind::regular && ::stat(target_.path.c_str(), &old) == 0) {
        ::fchmod(fd_, old.st_mode & 07777);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(fd_, old.st_uid, old.st_gid);
    } else {
        // A new file as open() would make it, and never one its owner cannot read back (a
        // browser build's file system reports a mask of 0777).
        ::fchmod(fd_, (0666 & ~creation_mask()) | 0600);
    }
    return true;
}

std::string OutputFile::failure(std::string_view reason) const {
    return "cannot write " + what_ + " " + path_ + ": " + std::string(reason);
}

namespace {

// Writes all `size` bytes, at `*offset` when there is one (moving it on), else where the file
// stands; false with the reason when the file takes no more.
bool write_whole(int fd, const char* at, std::size_t size, std::uint64_t* offset, std::uint64_t& written,
                 std::string& reason) {
    while (size > 0) {
        const ssize_t n =
            offset != nullptr ? ::pwrite(fd, at, size, static_cast<off_t>(*offset)) : ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = n < 0 ? std::strerror(errno) : "nothing more could be written";
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
        if (offset != nullptr) *offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

bool OutputFile::write(const void* data, std::size_t size) {
    if (fd_ < 0 || failed()) return false;
    return write_whole(fd_, static_cast<const char*>(data), size, nullptr, written_, reason_);
}

bool OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0 || failed()) return false;
    if (stream_) {
        reason_ = "it cannot be rewritten";
        return false;
    }
    std::uint64_t rewritten = 0;  // over bytes already counted
    return write_whole(fd_, static_cast<const char*>(data), size, &offset, rewritten, reason_);
}

bool OutputFile::truncate(std::uint64_t size) {
    if (fd_ < 0 || stream_) return false;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
    written_ = size;
    return ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) >= 0;
}

bool OutputFile::publish(std::string& error) {
    if (fd_ < 0 || stream_ || published_) return fd_ >= 0;
    if (std::string why; !replace_with(temporary_, target_, why)) {
        error = failure(why);
        discard();
        return false;
    }
    published_ = true;
    temporary_.clear();
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (fd_ < 0) {
        error = failure("it was not opened");
        return false;
    }
    if (failed()) {
        error = failure(reason_);
        discard();
        return false;
    }
    // A full disk may only show when the data goes out; a file about to take its name goes
    // to the disk first, so that a crash cannot leave it there empty.
    if (!stream_ && !published_ && ::fsync(fd_) != 0) {
        error = failure(std::strerror(errno));
        discard();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        error = failure(std::strerror(errno));
        discard();
        return false;
    }
    if (stream_ || published_) return true;
    if (std::string why; !replace_with(temporary_, target_, why)) {
        error = failure(why);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool write_output(const std::string& path, std::string_view what, std::span<const std::uint8_t> bytes,
                  std::string& error) {
    OutputFile file;
    if (!file.open(path, what, true, error)) return false;
    file.write(bytes);
    return file.commit(error);
}

std::string make_work_folder(const OutputTarget& target, std::string& error) {
    std::string pattern = temporary_pattern(target.path);
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = std::strerror(errno);
        return {};
    }
    return pattern;
}

}  // namespace host
