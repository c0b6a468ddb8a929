// Starting a program from a test, and how it ended. The one place a wait status is read, so that
// a run a signal killed never passes for one that exited: SIGINT is not exit 130.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_test {

// How a process ended: it exited with `exit_code`, or `signal` killed it, or it was still
// running at the wait limit and was killed there (`hung`), or it never started (`error` says
// why). Only one of them holds.
struct Ended {
    int exit_code = -1;  // -1 unless it exited
    int signal = 0;      // 0 unless a signal killed it
    bool hung = false;
    std::string error;
    rusage usage{};  // what it used: peak memory in ru_maxrss (KB), its CPU time

    bool exited_with(int code) const { return exit_code == code; }
    bool killed_by(int number) const { return signal == number; }
    // "exit 0", "killed by SIGINT", …, for a failure's message.
    std::string describe() const;
    // From waitpid's status.
    static Ended from_status(int status);
};
std::ostream& operator<<(std::ostream& out, const Ended& ended);

using std::chrono::milliseconds;
inline constexpr milliseconds no_wait_limit = milliseconds::max();

// A started process. It goes with its owner, however the test ends: one still running then is
// killed (its group too when it has one of its own) and reaped.
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0 || reaped_; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    // Started and not yet ended (an ended one is not reaped by this).
    bool running() const;
    // Sends `number` to the process, or to its whole group (as Ctrl+C in a shell reaches a job).
    void signal(int number) const;
    void signal_group(int number) const;
    // Waits for the end, at most `limit` (which only catches a hang: then the process is killed
    // and the end is `hung`). Once ended, the same end again.
    Ended wait(milliseconds limit = no_wait_limit);

private:
    friend class Spawn;
    void kill_and_reap();

    pid_t pid_ = -1;
    int pidfd_ = -1;  // for a wait that wakes at the end, not by polling
    bool group_ = false;
    bool reaped_ = false;
    Ended ended_;
    std::string error_;
};

// What to start and how. Standard input is /dev/null unless told; standard output and error are
// the test's own unless told; the environment is the test's own with `env`'s entries in place.
class Spawn {
public:
    // The program first: a path, or a name looked for on PATH.
    explicit Spawn(std::vector<std::string> argv);

    Spawn& in(const std::filesystem::path& dir);  // the folder it starts in
    Spawn& input(const std::filesystem::path& file);
    Spawn& no_input();                                 // standard input closed
    Spawn& output(const std::filesystem::path& file);  // made anew
    Spawn& errors(const std::filesystem::path& file);
    Spawn& output_and_errors(const std::filesystem::path& file);
    Spawn& errors_to(int fd);  // onto a descriptor the test holds
    // "NAME=value" in place of the test's own NAME ("NAME=" leaves it empty); the last given wins.
    Spawn& env(std::string entry);
    // No file it writes grows past `bytes`, and a write past it fails as on a full disk rather
    // than killing the program (SIGXFSZ ignored).
    Spawn& file_size_limit(rlim_t bytes);
    // A process group of its own, as a shell starts a job.
    Spawn& own_group();
    // A descriptor of the test's (close-on-exec or not) that the program keeps.
    Spawn& keep_open(int fd);
    // Done in the new process before anything else: 0 goes on to the program, any other number
    // ends it with that exit code. The test's own memory is a copy there: nothing it does returns.
    Spawn& first(std::function<int()> step);
    // For `run`: how long the end is waited for (only to catch a hang).
    Spawn& wait_limit(milliseconds limit);

    Process start() const;
    Ended run() const { return start().wait(limit_); }

private:
    struct Stream {
        enum class Kind { inherit, file_read, file_write, fd, closed, as_output } kind = Kind::inherit;
        std::filesystem::path file;
        int fd = -1;
    };

    std::vector<std::string> argv_;
    std::optional<std::filesystem::path> dir_;
    Stream in_{Stream::Kind::file_read, "/dev/null"}, out_, err_;
    std::vector<std::string> env_;
    std::optional<rlim_t> file_size_;
    bool group_ = false;
    std::vector<int> keep_;
    std::function<int()> first_;
    milliseconds limit_ = no_wait_limit;
};

// Whether `tool` is an executable on PATH.
bool installed(std::string_view tool);

// LSAN_OPTIONS naming the leak suppressions of the sanitizer build: what the libraries under
// the frontends keep until exit is not ours.
std::string leak_suppressions();

}  // namespace kiv_test
