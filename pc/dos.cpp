#include "pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "pc/bios.h"
#include "pc/cp437.h"
#include "pc/dos_names.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/process.h"

namespace pc {

namespace fs = std::filesystem;

struct OpenFile {
    // A printer or serial line: none is attached, so nothing answers.
    enum class Kind : std::uint8_t { console, null_device, unanswered_device, disk };
    Kind kind = Kind::disk;
    std::string dos_name;  // as the program spelled it, for reports and the trace
    int fd = -1;
    OpenMode mode = OpenMode::read_write;
    bool traced = false;  // opened by name, so its close is traced too
    // The host file's identity, for a file open for writing.
    dev_t device = 0;
    ino_t inode = 0;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    // A machine booted anew drops what the old run left without a word.
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

int from_errno(int error, int otherwise) {
    switch (error) {
        case ENOENT:
            return dos_error::file_not_found;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return dos_error::path_not_found;
        case EMFILE:
        case ENFILE:
            return dos_error::too_many_open_files;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case ENOSPC:
        case EDQUOT:
            return dos_error::access_denied;  // a full directory, as DOS says it
        case EBADF:
            return dos_error::invalid_handle;
        default:
            return otherwise;
    }
}

struct HostStatus {
    bool exists = false;
    bool folder = false;
    bool read_only = false;
};

// Larger than any program the pack holds, smaller than what would trouble the host.
constexpr std::uintmax_t largest_program_file = 256u << 20;

// Reads a whole file from its start, up to `limit` bytes.
std::vector<std::uint8_t> read_whole(int fd, std::uintmax_t size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, largest_program_file)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// The pack's programs carry their mark; DOS keeps them from being written over by what they run.
bool is_pack_program(int fd, std::uintmax_t size) {
    return size > 0 && find_program_mark(read_whole(fd, size)).has_value();
}

// A name that holds one of several hard links gets a file of its own, with the bytes it had, in
// place of the shared one: what the program writes reaches this name and no other. Returns the
// new descriptor, or -1 with errno set; `old_fd` stays the caller's.
int replace_linked(const fs::path& start, const fs::path& path, int old_fd, const struct stat& info,
                   bool keep_bytes, int flags) {
    const int folder = open_inside(start, path.parent_path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    const std::string name = path.filename().string();
    struct stat named {};
    // A link to the shared file would have the new file stand in for the link, not the file.
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_ino != info.st_ino || named.st_dev != info.st_dev) {
        ::close(folder);
        errno = EACCES;
        return -1;
    }
    static unsigned counter = 0;
    std::string aside;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        aside = ".kiv-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        fd = ::openat(folder, aside.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_CREAT | O_EXCL | O_NOFOLLOW,
                      info.st_mode & 07777);
        if (fd < 0 && errno != EEXIST) break;
    }
    const auto give_up = [&] {
        const int saved = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(folder, aside.c_str(), 0);
        }
        ::close(folder);
        errno = saved;
        return -1;
    };
    if (fd < 0) return give_up();
    if (keep_bytes) {
        std::vector<std::uint8_t> chunk(64 * 1024);
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(old_fd, chunk.data(), chunk.size(), at);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return give_up();
            if (got == 0) break;
            for (ssize_t put_done = 0; put_done < got;) {
                const ssize_t put =
                    ::write(fd, chunk.data() + put_done, static_cast<std::size_t>(got - put_done));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) {
                    if (put == 0) errno = ENOSPC;
                    return give_up();
                }
                put_done += put;
            }
            at += got;
        }
        if (::lseek(fd, 0, SEEK_SET) != 0) return give_up();
    }
    if (::renameat(folder, aside.c_str(), folder, name.c_str()) != 0) return give_up();
    ::close(folder);
    return fd;
}

HostStatus host_status(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    // The DOS read-only attribute is the owner's write permission, whoever runs us.
    return {true, S_ISDIR(info.st_mode), (info.st_mode & S_IWUSR) == 0};
}

void console_out(std::uint8_t c) {
    if (c != '\t') {
        bios::teletype(c);
        return;
    }
    // DOS expands tabs on the console to the next multiple of eight columns.
    std::uint8_t column = 0, row = 0, start = 0, end = 0;
    bios::get_cursor_position(0, column, row, start, end);
    do {
        bios::teletype(' ');
        ++column;
    } while (column % 8 != 0);
}

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine) {
    std::error_code error;
    start_ = fs::current_path(error);
}

Dos::~Dos() = default;

FileTable& Dos::files() const { return machine_.process().files; }

void Dos::reset(const fs::path& start_folder) {
    // Whatever a run before this one left open is wound up as at its end.
    close_all();
    start_ = start_folder;
}

void Dos::install_standard_handles(FileTable& files) {
    files.clear();
    for (std::uint16_t handle = 0; handle < 5; ++handle) {
        auto file = std::make_shared<OpenFile>();
        file->kind = handle < 3 ? OpenFile::Kind::console : OpenFile::Kind::unanswered_device;
        file->dos_name = std::array<const char*, 5>{"CON", "CON", "CON", "AUX", "PRN"}[handle];
        files[handle] = std::move(file);
    }
}

DosResult Dos::resolve(std::string_view name, fs::path& host_path, bool must_exist) const {
    return resolve_dos_name(start_, name, host_path, must_exist);
}

DosResult Dos::create(std::string_view name) {
    charge();
    return open_file(name, OpenMode::read_write, true);
}

DosResult Dos::open(std::string_view name, OpenMode mode) {
    charge();
    if (static_cast<std::uint8_t>(mode) > 2) return {dos_error::invalid_access};
    return open_file(name, mode, false);
}

DosResult Dos::open_file(std::string_view name, OpenMode mode, bool create) {
    std::uint16_t handle = 0;
    while (handle < handle_limit && files().count(handle) != 0) ++handle;
    auto file = std::make_shared<OpenFile>();
    file->dos_name = std::string(name);
    file->mode = mode;
    file->traced = true;

    const std::string_view last = last_component(name);
    if (is_device_name(last)) {
        fs::path ignored;
        const std::size_t folder_end = name.size() - last.size();
        if (folder_end > 0) {
            // The folder in front of a device name must still exist.
            const DosResult folder = resolve(std::string(name.substr(0, folder_end)) + ".", ignored, true);
            if (!folder.ok()) return folder;
        }
        const std::string device = dos_fold(last.substr(0, last.find('.')));
        file->kind = device == "CON"                         ? OpenFile::Kind::console
                     : device == "NUL" || device == "CLOCK$" ? OpenFile::Kind::null_device
                                                             : OpenFile::Kind::unanswered_device;
    } else {
        if (handle >= handle_limit) {
            // Still resolved first: a bad name is that error before the full table.
            fs::path ignored;
            const DosResult where = resolve(name, ignored, !create);
            return where.ok() ? DosResult{dos_error::too_many_open_files} : where;
        }
        const DosResult opened = open_host_file(name, mode, create, *file);
        if (!opened.ok()) return opened;
        file->kind = OpenFile::Kind::disk;
    }
    if (handle >= handle_limit) return {dos_error::too_many_open_files};

    const char* how = create || mode == OpenMode::write ? "write"
                      : mode == OpenMode::read          ? "read"
                                                        : "readwrite";
    machine_.event(TraceEvent("open").with("path", name).with("how", how));
    files()[handle] = std::move(file);
    return {dos_error::none, handle};
}

DosResult Dos::resolve_to_read(std::string_view name, fs::path& host_path) const {
    const DosResult here = resolve(name, host_path, true);
    if (here.error != dos_error::file_not_found || read_folder_.empty() || last_component(name) != name)
        return here;
    fs::path there;
    if (!resolve_dos_name(read_folder_, name, there, true).ok()) return here;
    host_path = there;
    return {};
}

DosResult Dos::open_host_file(std::string_view name, OpenMode mode, bool create, OpenFile& file) {
    const bool writing = create || mode != OpenMode::read;
    fs::path path;
    const DosResult where = writing ? resolve(name, path, !create) : resolve_to_read(name, path);
    if (!where.ok()) return where;
    // Not blocking on a FIFO or a device that found its way into the folder: only plain files
    // are DOS's files.
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (!writing) {
        // Reading through a link does no harm, wherever it leads.
        file.fd = ::open(path.c_str(), flags | O_RDONLY);
    } else {
        // Read as well, to see the pack's mark; truncated only once it may be.
        file.fd = open_inside(start_, path, flags | O_RDWR | (create ? O_CREAT : 0), 0666);
        if (file.fd < 0 && errno == EACCES && !create)
            file.fd = open_inside(start_, path, flags | O_WRONLY, 0666);
    }
    if (file.fd < 0) return {from_errno(errno, dos_error::access_denied)};
    const auto refuse = [&](int error) {
        ::close(file.fd);
        file.fd = -1;
        return DosResult{error};
    };
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return refuse(dos_error::access_denied);
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    file.kind = OpenFile::Kind::disk;
    if (!writing) return {};

    // The DOS read-only attribute is the owner's write permission, whoever runs us.
    if ((info.st_mode & S_IWUSR) == 0) return refuse(dos_error::access_denied);
    if (is_pack_program(file.fd, static_cast<std::uintmax_t>(info.st_size)))
        return refuse(dos_error::access_denied);
    if (info.st_nlink > 1) {
        const int own = replace_linked(start_, path, file.fd, info, !create, O_RDWR | O_CLOEXEC);
        if (own < 0) return refuse(from_errno(errno, dos_error::access_denied));
        ::close(file.fd);
        file.fd = own;
        if (::fstat(file.fd, &info) != 0) return refuse(dos_error::access_denied);
    }
    if (!take_writer_lock(file, info)) return refuse(dos_error::sharing_violation);
    if (create && ::ftruncate(file.fd, 0) != 0) return refuse(from_errno(errno, dos_error::access_denied));
    return {};
}

// One writer a file: a file another of our runs has open for writing is refused. Two handles of
// this machine's own on one file are DOS's business, as they were without SHARE.
bool Dos::take_writer_lock(OpenFile& file, const struct stat& info) {
    file.device = info.st_dev;
    file.inode = info.st_ino;
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(file.fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return true;  // no locks on this file system
    for (std::size_t depth = 0; depth < machine_.process_depth(); ++depth) {
        for (const auto& entry : machine_.process_at(depth).files) {
            const OpenFile& other = *entry.second;
            if (other.fd >= 0 && other.mode != OpenMode::read && other.device == file.device &&
                other.inode == file.inode)
                return true;
        }
    }
    return false;
#else
    return true;
#endif
}

DosResult Dos::close(std::uint16_t handle) {
    charge();
    const auto found = files().find(handle);
    if (found == files().end()) return {dos_error::invalid_handle};
    const std::shared_ptr<OpenFile> file = std::move(found->second);
    files().erase(found);
    int result = 0;
    if (file->fd >= 0) result = ::close(file->fd);
    file->fd = -1;
    if (file->traced) machine_.event(TraceEvent("close").with("path", file->dos_name));
    if (result != 0) return {dos_error::write_fault};
    return {};
}

DosResult Dos::read(std::uint16_t handle, std::span<std::uint8_t> out) {
    charge();
    const auto found = files().find(handle);
    if (found == files().end()) return {dos_error::invalid_handle};
    OpenFile& file = *found->second;
    if (file.mode == OpenMode::write) return {dos_error::access_denied};
    switch (file.kind) {
        case OpenFile::Kind::null_device:
            return {dos_error::none, 0};
        case OpenFile::Kind::unanswered_device:
            return {dos_error::read_fault};
        case OpenFile::Kind::console:
            return read_console(out);
        case OpenFile::Kind::disk:
            break;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(file.fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (done > 0) break;
            return {from_errno(errno, dos_error::read_fault)};
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return {dos_error::none, static_cast<std::uint32_t>(done)};
}

// A cooked read of the console: DOS collects a whole line with its own editing, echoed, and
// hands it out with its CR LF, as much as each read asks for.
DosResult Dos::read_console(std::span<std::uint8_t> out) {
    constexpr std::size_t line_limit = 127;  // the 128-byte buffer less the CR
    if (console_line_.empty()) {
        std::string line;
        for (;;) {
            const Keystroke key = bios::read_key();
            const std::uint8_t c = key.character;
            if (c == '\r') {
                bios::teletype('\r');
                bios::teletype('\n');
                line += "\r\n";
                break;
            }
            if (c == '\b') {
                if (line.empty()) continue;
                line.pop_back();
                for (const std::uint8_t echo : {'\b', ' ', '\b'}) bios::teletype(echo);
            } else if (c == 0x1B) {
                // Esc abandons the line, as DOS shows it: a backslash and a fresh line.
                line.clear();
                for (const std::uint8_t echo : {'\\', '\r', '\n'}) bios::teletype(echo);
            } else if (c >= 0x20) {
                if (line.size() >= line_limit) {
                    bios::teletype('\a');
                    continue;
                }
                line.push_back(static_cast<char>(c));
                bios::teletype(c);
            }
        }
        console_line_ = std::move(line);
    }
    const std::size_t count = std::min(out.size(), console_line_.size());
    std::copy_n(console_line_.begin(), count, out.begin());
    console_line_.erase(0, count);
    return {dos_error::none, static_cast<std::uint32_t>(count)};
}

DosResult Dos::write(std::uint16_t handle, std::span<const std::uint8_t> in) {
    const auto found = files().find(handle);
    if (found == files().end() || found->second->kind == OpenFile::Kind::disk) {
        // What a program hands DOS for a file is in the file before anything can stop the run
        // (the service's time is when a stop from outside arrives).
        const DosResult result =
            found == files().end() ? DosResult{dos_error::invalid_handle} : write_disk(*found->second, in);
        charge();
        return result;
    }
    charge();
    OpenFile& file = *found->second;
    if (file.mode == OpenMode::read) return {dos_error::access_denied};
    switch (file.kind) {
        case OpenFile::Kind::null_device:
            return {dos_error::none, static_cast<std::uint32_t>(in.size())};
        case OpenFile::Kind::unanswered_device:
            return {dos_error::write_fault};
        case OpenFile::Kind::console:
            for (const MachineScope own(machine_); const std::uint8_t c : in) console_out(c);
            return {dos_error::none, static_cast<std::uint32_t>(in.size())};
        case OpenFile::Kind::disk:
            break;
    }
    return write_disk(file, in);
}

DosResult Dos::write_disk(OpenFile& file, std::span<const std::uint8_t> in) {
    if (file.mode == OpenMode::read) return {dos_error::access_denied};
    if (in.empty()) {
        // A write of nothing cuts the file at the file pointer.
        const off_t at = ::lseek(file.fd, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(file.fd, at) != 0) return {from_errno(errno, dos_error::write_fault)};
        return {};
    }
    std::size_t done = 0;
    while (done < in.size()) {
        const ssize_t put = ::write(file.fd, in.data() + done, in.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A full disk is no error to DOS: the caller sees the short count.
            if (done > 0 || put == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            return {from_errno(errno, dos_error::write_fault)};
        }
        done += static_cast<std::size_t>(put);
    }
    return {dos_error::none, static_cast<std::uint32_t>(done)};
}

DosResult Dos::seek(std::uint16_t handle, std::int32_t offset, SeekFrom from) {
    charge();
    const auto found = files().find(handle);
    if (found == files().end()) return {dos_error::invalid_handle};
    OpenFile& file = *found->second;
    if (file.kind != OpenFile::Kind::disk) return {dos_error::none, 0};
    int whence = SEEK_SET;
    switch (from) {
        case SeekFrom::start:
            whence = SEEK_SET;
            break;
        case SeekFrom::current:
            whence = SEEK_CUR;
            break;
        case SeekFrom::end:
            whence = SEEK_END;
            break;
        default:
            return {dos_error::invalid_function};
    }
    const off_t at = ::lseek(file.fd, offset, whence);
    if (at < 0) return {dos_error::seek_error};
    if (at > 0xFFFFFFFF) return {dos_error::seek_error};
    return {dos_error::none, static_cast<std::uint32_t>(at)};
}

DosResult Dos::remove(std::string_view name) {
    charge();
    if (is_device_name(last_component(name))) return {dos_error::access_denied};
    fs::path path;
    const DosResult where = resolve(name, path, true);
    if (!where.ok()) return where;
    // The name is taken away in its own folder, reached without leaving the start folder; a
    // link there goes, not what it points at.
    const int folder = open_inside(start_, path.parent_path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return {from_errno(errno, dos_error::access_denied)};
    const std::string last = path.filename().string();
    const auto done = [&](int error) {
        ::close(folder);
        return DosResult{error};
    };
    struct stat info {};
    if (::fstatat(folder, last.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return done(from_errno(errno, dos_error::access_denied));
    if (S_ISDIR(info.st_mode)) return done(dos_error::access_denied);
    if (S_ISREG(info.st_mode)) {
        if ((info.st_mode & S_IWUSR) == 0) return done(dos_error::access_denied);
        const int fd = ::openat(folder, last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const bool program = fd >= 0 && is_pack_program(fd, static_cast<std::uintmax_t>(info.st_size));
        if (fd >= 0) ::close(fd);
        if (program) return done(dos_error::access_denied);
    }
    if (::unlinkat(folder, last.c_str(), 0) != 0) return done(from_errno(errno, dos_error::access_denied));
    return done(dos_error::none);
}

DosResult Dos::commit(std::uint16_t handle) {
    charge();
    const auto found = files().find(handle);
    if (found == files().end()) return {dos_error::invalid_handle};
    if (found->second->fd >= 0 && ::fsync(found->second->fd) != 0 && errno != EINVAL) {
        return {dos_error::write_fault};
    }
    return {};
}

void Dos::charge() const {
    if (!winding_up_) machine_.charge_service();
}

void Dos::end_process() {
    winding_up_ = true;
    // The run-times' buffers first, so that what the program wrote reaches its files.
    run_exit_hooks();
    winding_up_ = false;
    FileTable& table = files();
    for (auto& entry : table) {
        if (entry.second->fd >= 0) ::close(entry.second->fd);
        entry.second->fd = -1;
        if (entry.second->traced) machine_.event(TraceEvent("close").with("path", entry.second->dos_name));
    }
    // The standard devices come back for whatever runs next in this process's place.
    install_standard_handles(table);
    machine_.heap().release_owned_by(machine_.process().psp);
}

void Dos::close_all() {
    Machine& m = machine_;
    while (m.process_depth() > 1) {
        end_process();
        m.pop_process();
    }
    end_process();
    console_line_.clear();
}

namespace {

// The registered program a file carries the mark of.
DosResult program_in(const fs::path& path, const ProgramInfo*& program) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return {dos_error::file_not_found};
    if (size > largest_program_file) return {dos_error::invalid_format};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {from_errno(errno, dos_error::access_denied)};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    const std::optional<std::string> name = find_program_mark(bytes);
    program = name ? find_program(*name) : nullptr;
    return program != nullptr ? DosResult{} : DosResult{dos_error::invalid_format};
}

}  // namespace

DosResult Dos::exec(std::string_view program, std::string_view args) {
    charge();
    const auto refuse = [&](int error) {
        machine_.event(TraceEvent("exec").with("path", program).with("started", false));
        return DosResult{error};
    };
    fs::path path;
    const DosResult where = resolve_to_read(program, path);
    if (!where.ok()) return refuse(where.error);
    if (host_status(path).folder) return refuse(dos_error::file_not_found);
    const ProgramInfo* info = nullptr;
    const DosResult checked = program_in(path, info);
    if (!checked.ok()) return refuse(checked.error);
    // A program's data lives with its code here, not in a segment of each copy's own, so a
    // second copy cannot be given the memory it needs while the first runs.
    if (machine_.running(info->dos_name)) return refuse(dos_error::insufficient_memory);
    // The child's image and PSP, from the memory the parent has left free.
    const far_ptr image = machine_.heap().try_allocate(info->image_bytes);
    if (image.segment == 0) return refuse(dos_error::insufficient_memory);
    machine_.event(TraceEvent("exec").with("path", program).with("started", true));
    const int code = run_child(machine_, *info, program, args, image);
    return {dos_error::none, static_cast<std::uint32_t>(code & 0xFF)};
}

void Dos::show_command(std::string_view command) {
    for (const char c : command_prompt) bios::teletype(static_cast<std::uint8_t>(c));
    for (const char c : command) bios::teletype(static_cast<std::uint8_t>(c));
    bios::teletype('\r');
    bios::teletype('\n');
}

Keystroke Dos::prompt() {
    Memory& memory = machine_.memory;
    memory.pokew(bios_data_segment, bios::bda_buffer_head,
                 memory.peekw(bios_data_segment, bios::bda_buffer_tail));
    bios::teletype('\r');
    bios::teletype('\n');
    for (const char c : command_prompt) bios::teletype(static_cast<std::uint8_t>(c));
    // The shape the program last set, where the BIOS keeps it: bit 5 of the start line hides it.
    const std::uint8_t start =
        memory.peekb(bios_data_segment, static_cast<std::uint16_t>(bios::bda_cursor_shape + 1));
    if ((start & 0x20) != 0) bios::set_cursor_shape(6, 7);
    return bios::read_key();
}

std::string_view Dos::handle_name(std::uint16_t handle) const {
    const auto found = files().find(handle);
    return found == files().end() ? std::string_view{} : std::string_view(found->second->dos_name);
}

bool Dos::is_regular_file(std::uint16_t handle) const {
    const auto found = files().find(handle);
    struct stat info {};
    return found != files().end() && found->second->kind == OpenFile::Kind::disk &&
           ::fstat(found->second->fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool Dos::is_device(std::uint16_t handle) const {
    const auto found = files().find(handle);
    return found != files().end() && found->second->kind != OpenFile::Kind::disk;
}

namespace {

struct ErrorText {
    int code;
    std::string_view text;
};

// DOS's error numbers, then the run-time's own (100 and up: I/O, critical errors, fatal errors).
constexpr ErrorText error_texts[] = {
    {1, "invalid function number"},
    {2, "file not found"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "file access denied"},
    {6, "invalid file handle"},
    {8, "not enough memory"},
    {11, "invalid format"},
    {12, "invalid file access code"},
    {15, "invalid drive number"},
    {25, "disk seek error"},
    {29, "write fault"},
    {30, "read fault"},
    {32, "file in use by another program"},
    {39, "disk full"},
    {100, "disk read error"},
    {101, "disk write error"},
    {102, "file not assigned"},
    {103, "file not open"},
    {104, "file not open for input"},
    {105, "file not open for output"},
    {106, "invalid numeric format"},
    {150, "disk is write-protected"},
    {151, "unknown unit"},
    {152, "drive not ready"},
    {153, "unknown command"},
    {154, "CRC error in data"},
    {155, "bad drive request structure length"},
    {156, "disk seek error"},
    {157, "unknown media type"},
    {158, "sector not found"},
    {159, "printer out of paper"},
    {160, "device write fault"},
    {161, "device read fault"},
    {162, "hardware failure"},
    {200, "division by zero"},
    {201, "range check error"},
    {202, "stack overflow error"},
    {203, "heap overflow error"},
    {204, "invalid pointer operation"},
};

}  // namespace

std::string_view error_text(int code) {
    for (const ErrorText& entry : error_texts)
        if (entry.code == code) return entry.text;
    return "unknown error";
}

namespace {

void run_exit_procedure(int code) {
    Process& process = machine().process();
    process.exit_code = code;
    // Taken off before it runs, so that an exit procedure that fails does not run again.
    void (*const procedure)() = process.exit_procedure;
    process.exit_procedure = nullptr;
    if (procedure != nullptr) procedure();
}

}  // namespace

void terminate(int code) {
    run_exit_procedure(code);
    throw ProgramExit{code};
}

void runtime_error(int code, std::string_view what) {
    machine().process().ended_by_error = true;
    run_exit_procedure(code);
    const std::string line = "Runtime error " + std::to_string(code) + ": " + std::string(what);
    machine().report(line);
    // On a fresh line at the DOS cursor, so the report stands clear of what the program wrote.
    std::uint8_t column = 0, row = 0, start = 0, end = 0;
    bios::get_cursor_position(0, column, row, start, end);
    std::string shown = column == 0 ? line : "\r\n" + line;
    shown += "\r\n";
    for (const char c : shown) bios::teletype(static_cast<std::uint8_t>(c));
    throw ProgramExit{code};
}

}  // namespace pc
