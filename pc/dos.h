// DOS: files in the program's folder with DOS error numbers, standard input and output, exec,
// terminate, and the run-time error report.
//
// Names are code page 437 and case-blind: a name's CP437 bytes become its UTF-8 spelling on the
// host, opening finds an existing file whatever its case, creating over a name that differs only
// in case replaces that file. `\` and `/` both separate; "C:" is the start folder, any other
// drive is error 15. A path can never climb above the start folder, and what is written never
// leaves it: a symbolic link is followed for writing only while it stays inside (one that leads
// out is error 5; reading follows any), a name that shares its file with other hard links gets a
// file of its own as it is opened for writing, and only plain files are files. The pack's
// programs (a file with a program's mark) are read-only to what runs. One writer a file: a file
// another run holds open for writing is error 32. CON, NUL, PRN, AUX, COMn, LPTn are devices in
// any folder and with any extension, as in DOS; CON is the console, NUL takes everything and
// gives nothing, and with no printer or serial line attached a write to the others is a write
// fault (29), a read a read fault (30).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct stat;

namespace pc {

class Machine;

namespace dos_error {
inline constexpr int none = 0;
inline constexpr int invalid_function = 1;
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;
inline constexpr int invalid_handle = 6;
inline constexpr int insufficient_memory = 8;
inline constexpr int invalid_format = 11;
inline constexpr int invalid_access = 12;
inline constexpr int invalid_drive = 15;
inline constexpr int seek_error = 25;
inline constexpr int write_fault = 29;  // no device answers
inline constexpr int read_fault = 30;
inline constexpr int sharing_violation = 32;
inline constexpr int disk_full = 39;
}  // namespace dos_error

// A short English description of a DOS or run-time error number, for reports.
std::string_view error_text(int code);

// The command interpreter's prompt: the start folder is the pack's folder, KIV16, on C:.
inline constexpr std::string_view command_prompt = "C:\\KIV16>";

struct Keystroke;

enum class OpenMode : std::uint8_t { read = 0, write = 1, read_write = 2 };
enum class SeekFrom : std::uint8_t { start = 0, current = 1, end = 2 };

struct DosResult {
    int error = dos_error::none;  // 0 on success
    std::uint32_t value = 0;      // handle, byte count or position
    bool ok() const { return error == dos_error::none; }
};

inline constexpr std::uint16_t stdin_handle = 0;
inline constexpr std::uint16_t stdout_handle = 1;
inline constexpr std::uint16_t stderr_handle = 2;
// The job file table of a DOS process: 20 handles, the first five the standard devices.
inline constexpr std::uint16_t handle_limit = 20;

// A file or device DOS has open; a process's handles refer to them.
struct OpenFile;
using FileTable = std::map<std::uint16_t, std::shared_ptr<OpenFile>>;

class Dos {
public:
    explicit Dos(Machine& machine);
    ~Dos();

    // The folder that is C:\ for this run; what an earlier run left open is closed first.
    void reset(const std::filesystem::path& start_folder);
    const std::filesystem::path& start_folder() const { return start_; }
    // A folder the pack's own files are read from when the start folder has no file of that
    // name: an installed pack's data. Never written; empty for none.
    void set_read_folder(const std::filesystem::path& folder) { read_folder_ = folder; }

    DosResult create(std::string_view name);                            // 3Ch
    DosResult open(std::string_view name, OpenMode mode);               // 3Dh
    DosResult close(std::uint16_t handle);                              // 3Eh
    DosResult read(std::uint16_t handle, std::span<std::uint8_t> out);  // 3Fh
    // 40h; 0 bytes = truncate. A full disk is no error: the count tells how much was written.
    DosResult write(std::uint16_t handle, std::span<const std::uint8_t> in);
    DosResult seek(std::uint16_t handle, std::int32_t offset, SeekFrom from);  // 42h
    DosResult remove(std::string_view name);                                   // 41h
    // Commits a handle's data to the host's disk (int 21h 68h).
    DosResult commit(std::uint16_t handle);

    // Ends every process still running, the current one first: the host calls it on every way
    // out, so that what each program wrote reaches its files.
    void close_all();
    // DOS's part of a process's end, for the current one: the exit hooks (the run-times'
    // buffers), then every handle it has open, then its heap blocks. The program has ended, so
    // none of this is charged to the clock.
    void end_process();
    // The five standard handles of a new process.
    void install_standard_handles(FileTable& files);

    // The host path a DOS name stands for, or an error (for tests and exec).
    DosResult resolve(std::string_view name, std::filesystem::path& host_path, bool must_exist) const;

    // 4B00h: loads and runs a child program and waits for it. The file must carry the mark of
    // a program registered with this executable. Returns the DOS error (2 no such file, 11 not
    // a program of the pack, 8 not enough free memory for it, or a copy of it is running) or the
    // child's exit code.
    DosResult exec(std::string_view program, std::string_view args);

    // The command interpreter, as far as the pack meets it. The boot screen: the command typed
    // at the prompt, and the new line it ends with.
    void show_command(std::string_view command);
    // Back at the prompt once a program has ended: the keys typed ahead are dropped (they are
    // not the answer to a prompt not yet shown), the prompt goes on a line of its own through
    // the BIOS teletype, a cursor the program hid is shown where typing goes, and the key typed
    // at it is read through int 16h, as long as the machine's monitor has it wait.
    Keystroke prompt();

    std::string_view handle_name(std::uint16_t handle) const;
    // A character device (the console, NUL, the printer) rather than a disk file (IOCTL 4400h).
    bool is_device(std::uint16_t handle) const;
    // A file of the host's disk rather than a device or a pipe a host path may name.
    bool is_regular_file(std::uint16_t handle) const;

private:
    DosResult open_file(std::string_view name, OpenMode mode, bool create);
    DosResult open_host_file(std::string_view name, OpenMode mode, bool create, OpenFile& file);
    bool take_writer_lock(OpenFile& file, const struct stat& info);
    DosResult read_console(std::span<std::uint8_t> out);
    DosResult write_disk(OpenFile& file, std::span<const std::uint8_t> in);
    FileTable& files() const;

    Machine& machine_;
    std::filesystem::path start_;
    std::filesystem::path read_folder_;
    // A file to read or run: in the start folder, else a plain name in the read folder.
    DosResult resolve_to_read(std::string_view name, std::filesystem::path& host_path) const;
    std::string console_line_;  // what a cooked read of the console has not handed out yet
    bool winding_up_ = false;   // inside end_process
    void charge() const;
};

// Terminate with a return code (int 21h 4Ch): runs the program's exit procedure, then throws
// ProgramExit.
[[noreturn]] void terminate(int code);

// The run-time library's error stop: runs the program's exit procedure, prints "Runtime error
// N: what" on the emulated screen and reports it to the monitor (the host prints it on its
// standard error), then terminates with N as the exit code.
[[noreturn]] void runtime_error(int code, std::string_view what);

}  // namespace pc
