#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <thread>
#include <utility>

#include "scenario.h"

extern char** environ;

namespace kiv_test {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

std::string Ended::describe() const {
    if (!error.empty()) return "not started: " + error;
    if (hung) return "still running at the wait limit";
    if (signal != 0) {
        const char* name = sigabbrev_np(signal);
        return "killed by " +
               (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
    }
    return "exit " + std::to_string(exit_code);
}

Ended Ended::from_status(int status) {
    Ended ended;
    if (WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    return ended;
}

std::ostream& operator<<(std::ostream& out, const Ended& ended) { return out << ended.describe(); }

Process::~Process() {
    if (pid_ > 0) kill_and_reap();
    if (pidfd_ >= 0) ::close(pidfd_);
}

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
    if (this == &other) return *this;
    if (pid_ > 0) kill_and_reap();
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    group_ = other.group_;
    reaped_ = other.reaped_;
    ended_ = std::move(other.ended_);
    error_ = std::move(other.error_);
    return *this;
}

bool Process::running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

void Process::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

void Process::signal_group(int number) const {
    if (pid_ > 0) ::kill(-pid_, number);
}

void Process::kill_and_reap() {
    ::kill(group_ ? -pid_ : pid_, SIGKILL);
    int status = 0;
    ::wait4(pid_, &status, 0, &ended_.usage);
    pid_ = -1;
    reaped_ = true;
}

Ended Process::wait(milliseconds limit) {
    if (!error_.empty()) {
        Ended ended;
        ended.error = error_;
        return ended;
    }
    if (pid_ <= 0) return ended_;
    const bool forever = limit == no_wait_limit;
    const auto until = forever ? steady::time_point::max() : steady::now() + limit;
    bool ready = false;
    while (!ready) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - steady::now());
        if (!forever && left.count() <= 0) break;
        if (pidfd_ >= 0) {
            pollfd end{pidfd_, POLLIN, 0};
            const int timeout =
                forever ? -1 : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
            const int n = ::poll(&end, 1, timeout);
            ready = n > 0;
            if (n < 0 && errno != EINTR) break;
        } else {
            ready = !running();
            if (!ready) std::this_thread::sleep_for(milliseconds(5));
        }
    }
    if (!ready) {
        kill_and_reap();
        ended_.hung = true;
        return ended_;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid_, &status, 0, &usage);
    ended_ = Ended::from_status(status);
    ended_.usage = usage;
    pid_ = -1;
    reaped_ = true;
    return ended_;
}

namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

Spawn::Spawn(std::vector<std::string> argv) : argv_(std::move(argv)) {}

Spawn& Spawn::in(const fs::path& dir) {
    dir_ = dir;
    return *this;
}

Spawn& Spawn::input(const fs::path& file) {
    in_ = {Stream::Kind::file_read, file};
    return *this;
}

Spawn& Spawn::no_input() {
    in_ = {Stream::Kind::closed, {}};
    return *this;
}

Spawn& Spawn::output(const fs::path& file) {
    out_ = {Stream::Kind::file_write, file};
    return *this;
}

Spawn& Spawn::errors(const fs::path& file) {
    err_ = {Stream::Kind::file_write, file};
    return *this;
}

Spawn& Spawn::output_and_errors(const fs::path& file) {
    out_ = {Stream::Kind::file_write, file};
    err_ = {Stream::Kind::as_output, {}};
    return *this;
}

Spawn& Spawn::errors_to(int fd) {
    err_ = {Stream::Kind::fd, {}, fd};
    return *this;
}

Spawn& Spawn::env(std::string entry) {
    std::erase_if(env_, [&](const std::string& e) { return name_of(e) == name_of(entry); });
    env_.push_back(std::move(entry));
    return *this;
}

Spawn& Spawn::file_size_limit(rlim_t bytes) {
    file_size_ = bytes;
    return *this;
}

Spawn& Spawn::own_group() {
    group_ = true;
    return *this;
}

Spawn& Spawn::keep_open(int fd) {
    keep_.push_back(fd);
    return *this;
}

Spawn& Spawn::first(std::function<int()> step) {
    first_ = std::move(step);
    return *this;
}

Spawn& Spawn::wait_limit(milliseconds limit) {
    limit_ = limit;
    return *this;
}

namespace {

// What the new process could not do, told back through a pipe that closes by itself at the exec.
struct Failure {
    int step = 0;
    int error = 0;
};
enum Step { open_input = 1, open_output, open_errors, enter_folder, exec_program };

[[noreturn]] void fail(int report, Step step) {
    const Failure failure{step, errno};
    (void)!::write(report, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace

Process Spawn::start() const {
    Process process;
    if (argv_.empty()) {
        process.error_ = "nothing to start";
        return process;
    }
    // Everything the new process needs is made here: between fork and exec it only calls the system.
    std::vector<std::string> env_text(env_);
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const std::string& entry : env_) replaced = replaced || name_of(entry) == name_of(*e);
        if (!replaced) env_text.emplace_back(*e);
    }
    std::vector<char*> env, argv;
    for (const std::string& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    for (const std::string& a : argv_) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const bool search = argv_[0].find('/') == std::string::npos;

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        process.error_ = "cannot make a pipe: " + std::string(std::strerror(errno));
        return process;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        process.error_ = "cannot fork: " + std::string(std::strerror(errno));
        ::close(report[0]);
        ::close(report[1]);
        return process;
    }
    if (pid == 0) {
        ::close(report[0]);
        if (group_) ::setpgid(0, 0);
        if (first_) {
            if (const int code = first_(); code != 0) ::_exit(code);
        }
        if (file_size_) {
            const rlimit limit{*file_size_, *file_size_};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN);
        }
        const auto place = [&](const Stream& stream, int target, Step step) {
            int fd = stream.fd;
            if (stream.kind == Stream::Kind::file_read) fd = ::open(stream.file.c_str(), O_RDONLY);
            if (stream.kind == Stream::Kind::file_write)
                fd = ::open(stream.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (stream.kind == Stream::Kind::as_output) fd = STDOUT_FILENO;
            if (stream.kind == Stream::Kind::inherit || stream.kind == Stream::Kind::closed) return;
            if (fd < 0 || ::dup2(fd, target) < 0) fail(report[1], step);
            if (fd != target && stream.kind != Stream::Kind::fd && stream.kind != Stream::Kind::as_output)
                ::close(fd);
        };
        place(out_, STDOUT_FILENO, open_output);
        place(err_, STDERR_FILENO, open_errors);
        place(in_, STDIN_FILENO, open_input);
        if (in_.kind == Stream::Kind::closed) ::close(STDIN_FILENO);
        for (const int fd : keep_) ::fcntl(fd, F_SETFD, 0);
        if (dir_ && ::chdir(dir_->c_str()) != 0) fail(report[1], enter_folder);
        if (search) {
            ::execvpe(argv[0], argv.data(), env.data());
        } else {
            ::execve(argv[0], argv.data(), env.data());
        }
        fail(report[1], exec_program);
    }
    // In both, so that the group is there before either goes on.
    if (group_) ::setpgid(pid, pid);
    ::close(report[1]);
    Failure failure;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string why = std::strerror(failure.error);
        switch (failure.step) {
            case open_input:
                process.error_ = "cannot read " + in_.file.string() + ": " + why;
                break;
            case open_output:
                process.error_ = "cannot write " + out_.file.string() + ": " + why;
                break;
            case open_errors:
                process.error_ = "cannot write " + err_.file.string() + ": " + why;
                break;
            case enter_folder:
                process.error_ = "cannot enter " + dir_->string() + ": " + why;
                break;
            default:
                process.error_ = "cannot start " + argv_[0] + ": " + why;
                break;
        }
        return process;
    }
    process.pid_ = pid;
    process.group_ = group_;
    process.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return process;
}

bool installed(std::string_view tool) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::string_view dir = dirs.substr(0, dirs.find(':'));
        const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / std::string(tool);
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return true;
        dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
    }
    return false;
}

std::string leak_suppressions() {
    return "LSAN_OPTIONS=suppressions=" + (source_dir() / "lsan.supp").string();
}

}  // namespace kiv_test
