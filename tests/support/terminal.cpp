#include "terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "spawn.h"

namespace kiv_test {

namespace {

using steady = std::chrono::steady_clock;

}  // namespace

Terminal::Terminal(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) master_ = slave_ = -1;
}

bool Terminal::resize(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    return ::ioctl(master_, TIOCSWINSZ, &size) == 0;
}

Terminal::~Terminal() {
    if (child_ > 0 && ::waitpid(child_, nullptr, WNOHANG) == 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

pid_t Terminal::start(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    const std::string leaks = leak_suppressions();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(slave_, 0);
        ::dup2(slave_, 1);
        ::dup2(slave_, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        std::vector<std::string> text(args);
        std::vector<char*> argv;
        for (std::string& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        ::putenv(const_cast<char*>(leaks.c_str()));
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    child_ = pid;
    return pid;
}

void Terminal::type(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

void Terminal::drain(std::chrono::milliseconds time) {
    const auto until = steady::now() + time;
    char buffer[65536];
    while (steady::now() < until) {
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
        }
    }
}

bool Terminal::drain_until(std::string_view text, std::chrono::seconds limit) {
    const auto until = steady::now() + limit;
    while (steady::now() < until) {
        if (output.find(text) != std::string::npos) return true;
        drain(std::chrono::milliseconds(50));
    }
    return output.find(text) != std::string::npos;
}

bool Terminal::drain_until(const std::filesystem::path& trace,
                           const std::function<bool(const std::vector<Event>&)>& done,
                           std::chrono::seconds limit) {
    const auto until = steady::now() + limit;
    while (steady::now() < until) {
        if (std::filesystem::exists(trace) && done(read_trace(trace))) return true;
        drain(std::chrono::milliseconds(20));
    }
    return false;
}

bool Terminal::drain_until_events(const std::filesystem::path& trace, std::string_view ev, std::size_t count,
                                  std::chrono::seconds limit) {
    return drain_until(
        trace, [&](const std::vector<Event>& events) { return only(events, ev).size() >= count; }, limit);
}

int Terminal::until_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = steady::now() + limit;
    int status = 0;
    while (steady::now() < until) {
        drain(std::chrono::milliseconds(50));
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (pid == child_) child_ = -1;
            drain(std::chrono::milliseconds(50));
            return status;
        }
    }
    return -1;
}

std::string Terminal::tail() const { return output.substr(output.size() > 3000 ? output.size() - 3000 : 0); }

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace kiv_test
