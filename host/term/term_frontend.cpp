// The terminal frontend: the screen as 24-bit colour cells on the alternate screen, keys read in
// raw mode, and the terminal given back as it was on every way out: the normal end, Ctrl+C,
// SIGTERM, a crash. At the end the last text screen stays on the normal screen with the
// cursor where DOS would go on.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/closing_screen.h"
#include "host/compose.h"
#include "host/frontend.h"
#include "host/stop.h"
#include "host/term/term_input.h"
#include "host/term/term_screen.h"
#include "pc/machine.h"

namespace host {

namespace {

// Everything a signal handler needs, set up before the handlers go in. Handlers only use
// async-signal-safe calls: write, poll, tcsetattr, dup2, lseek, read, close, raise.
struct Saved {
    termios modes{};
    volatile std::sig_atomic_t owned = 0;  // raw mode and the alternate screen are ours
    int out_fd = STDOUT_FILENO;            // the terminal, opened apart to write without blocking
    int stderr_fd = -1;                    // the real standard error while ours is captured
    int stderr_out_fd = -1;                // the same, to write without blocking
    int capture_fd = -1;
    volatile std::sig_atomic_t stuck = 0;  // the terminal took no output for a while after a stop
};
Saved saved;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

constexpr char leave_sequence[] = "\x1b[?2004l\x1b[?2026l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?2004h\x1b[0m\x1b[2J";

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[NSIG];

// How long a terminal that takes no output may hold up the end of a run once a stop was asked.
constexpr int stuck_after_ms = 1000;
constexpr int stuck_poll_ms = 50;

// Waits for a terminal that takes no output (paused, or its reader busy) for as long as the run
// goes on; once a stop has been asked only a moment, so that it cannot hold up the end, and from
// then on not at all. False when not everything was written.
bool write_all(int fd, const char* data, std::size_t size) {
    int waited_ms = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (saved.stuck != 0) return false;
        const bool stopping = stop_signal() != 0;
        pollfd ready[2] = {{fd, POLLOUT, 0}, {stop_fd(), POLLIN, 0}};
        const nfds_t count = stopping || stop_fd() < 0 ? 1 : 2;
        if (::poll(ready, count, stopping ? stuck_poll_ms : -1) == 0 && stopping) {
            waited_ms += stuck_poll_ms;
            if (waited_ms >= stuck_after_ms) {
                saved.stuck = 1;
                return false;
            }
        }
    }
    return true;
}

// The same terminal or pipe opened once more, non-blocking, so that a write to it can wait
// with a limit without changing the mode of the descriptor others share; `fd` itself when it
// cannot be.
int nonblocking_twin(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int twin = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return twin >= 0 ? twin : fd;
}

// Standard error goes to a hidden file while the screen is ours, so that messages written
// during the run are not lost on the alternate screen; they are shown once it is given back.
void release_stderr() {
    if (saved.stderr_fd < 0) return;
    ::dup2(saved.stderr_fd, STDERR_FILENO);
    ::close(saved.stderr_fd);
    saved.stderr_fd = -1;
    const int out = saved.stderr_out_fd >= 0 ? saved.stderr_out_fd : STDERR_FILENO;
    if (saved.capture_fd >= 0) {
        char buffer[4096];
        if (::lseek(saved.capture_fd, 0, SEEK_SET) == 0) {
            for (;;) {
                const ssize_t n = ::read(saved.capture_fd, buffer, sizeof buffer);
                if (n <= 0 || !write_all(out, buffer, static_cast<std::size_t>(n))) break;
            }
        }
        ::close(saved.capture_fd);
        saved.capture_fd = -1;
    }
    if (saved.stderr_out_fd >= 0 && saved.stderr_out_fd != STDERR_FILENO) ::close(saved.stderr_out_fd);
    saved.stderr_out_fd = -1;
}

void capture_stderr() {
    if (::isatty(STDERR_FILENO) == 0 || saved.stderr_fd >= 0) return;
    int fd = ::memfd_create("kiv-stderr", MFD_CLOEXEC);
    if (fd < 0) {
        char name[] = "/tmp/kiv-stderr-XXXXXX";
        fd = ::mkstemp(name);
        if (fd >= 0) ::unlink(name);
    }
    if (fd < 0) return;
    const int real = ::dup(STDERR_FILENO);
    if (real < 0) {
        ::close(fd);
        return;
    }
    saved.stderr_fd = real;
    saved.stderr_out_fd = nonblocking_twin(real);
    saved.capture_fd = fd;
    ::dup2(fd, STDERR_FILENO);
}

// Gives the terminal back; safe in a signal handler and idempotent.
void leave_terminal() {
    if (saved.owned == 0) return;
    saved.owned = 0;
    write_all(saved.out_fd, leave_sequence, sizeof leave_sequence - 1);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.modes);
    release_stderr();
}

// A job in the background stops here, as shells expect, until it is brought to the foreground;
// giving the terminal back never waits, so SIGTTOU is ignored but for this.
bool enter_raw_mode() {
    struct sigaction stop {
    }, ignored{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTTOU, &stop, &ignored);
    termios raw = saved.modes;
    raw.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    raw.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    const bool done = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    ::sigaction(SIGTTOU, &ignored, nullptr);
    return done;
}

void on_crash(int signal, siginfo_t* info, void*) {
    leave_terminal();
    // The previous handler (the default, or a sanitizer's) takes it from here: a fault comes
    // back by itself when the instruction runs again, a signal that was sent is sent again.
    ::sigaction(signal, &previous[signal], nullptr);
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) ::raise(signal);
}

void on_resize(int) { resized = 1; }

void on_suspend(int) {
    const int error = errno;
    const bool was_owned = saved.owned != 0;
    if (was_owned) {
        write_all(saved.out_fd, leave_sequence, sizeof leave_sequence - 1);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.modes);
    }
    ::raise(SIGSTOP);
    // Running again: the frame loop takes the terminal back.
    if (was_owned) continued = 1;
    errno = error;
}

void install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, &previous[signal]);
}

void install(int signal, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    ::sigaction(signal, &action, &previous[signal]);
}

void uninstall(int signal) { ::sigaction(signal, &previous[signal], nullptr); }

void leave_at_exit() { leave_terminal(); }

class TerminalFrontend final : public Frontend {
public:
    bool open(std::string& error) override {
        if (::isatty(STDIN_FILENO) == 0) {
            error = "standard input is not a terminal";
            return false;
        }
        if (::isatty(STDOUT_FILENO) == 0) {
            error = "standard output is not a terminal";
            return false;
        }
        const char* term = std::getenv("TERM");
        if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
            error = std::string(term == nullptr || *term == '\0' ? "TERM is not set" : "TERM is dumb") +
                    ": the terminal frontend needs a terminal that moves the cursor and shows 24-bit colour"
                    " (such as TERM=xterm-256color)";
            return false;
        }
        if (::tcgetattr(STDIN_FILENO, &saved.modes) != 0) {
            error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
            return false;
        }
        static bool registered = false;
        if (!registered) {
            std::atexit(leave_at_exit);
            registered = true;
        }
        // The stop signals are the host's; a third one gives the terminal back on the way out.
        catch_stop_signals();
        catch_stop_signal(SIGQUIT);
        set_last_resort(leave_terminal);
        for (const int s : crash_signals) install(s, on_crash);
        install(SIGWINCH, on_resize);
        install(SIGTSTP, on_suspend);
        install(SIGTTOU, SIG_IGN);
        if (!enter_raw_mode()) {
            error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
            remove_handlers();
            return false;
        }
        if (saved.out_fd == STDOUT_FILENO) saved.out_fd = nonblocking_twin(STDOUT_FILENO);
        write_all(saved.out_fd, enter_sequence, sizeof enter_sequence - 1);
        saved.owned = 1;
        capture_stderr();
        read_size();
        colours_ = choose_cell_colours(terminal_colours(), std::getenv("COLORTERM"), term);
        repaint_all_ = true;
        return true;
    }

    void take_frame(const pc::Machine& machine, std::uint64_t number) override {
        if (continued != 0) {
            continued = 0;
            enter_raw_mode();
            write_all(saved.out_fd, enter_sequence, sizeof enter_sequence - 1);
            saved.owned = 1;
            repaint_all_ = true;
            resumed_ = true;
        }
        if (resized != 0) {
            resized = 0;
            read_size();
            repaint_all_ = true;
        }
        if (watch_.changed(machine, number) || repaint_all_) {
            layout_.build(machine, number, columns_, rows_, next_);
            waiting_paint_ = true;
        }
    }

    void present(int weight) override {
        (void)weight;  // cells cannot be mixed
        const auto now = std::chrono::steady_clock::now();
        if (!waiting_paint_ || now < paint_not_before_) return;
        output_.clear();
        paint(repaint_all_ ? nullptr : &shown_, next_, output_, colours_);
        write_all(saved.out_fd, output_.data(), output_.size());
        shown_ = next_;
        waiting_paint_ = false;
        repaint_all_ = false;
        // A terminal that is fed faster than it draws falls behind and stays behind; a big
        // change waits so that the stream stays within what terminals manage.
        paint_not_before_ = now + std::chrono::microseconds(output_.size() * 1'000'000 / bytes_per_second);
    }

    void collect(Input& input) override {
        read_input(input.keys);
        input.resumed = resumed_;
        resumed_ = false;
    }

    bool interactive() const override { return true; }

    void close(const pc::Machine& machine, bool stopped) override {
        if (saved.owned != 0) {
            saved.owned = 0;
            write_all(saved.out_fd, leave_sequence, sizeof leave_sequence - 1);
            const std::string last = closing_screen(machine, columns_, stopped);
            write_all(saved.out_fd, last.data(), last.size());
            // Waiting for a terminal that takes nothing to drain would never end.
            ::tcsetattr(STDIN_FILENO, saved.stuck != 0 ? TCSANOW : TCSADRAIN, &saved.modes);
        }
        release_stderr();
        remove_handlers();
    }

private:
    static constexpr std::size_t bytes_per_second = 4'000'000;

    void remove_handlers() {
        set_last_resort(nullptr);
        for (const int s : crash_signals) uninstall(s);
        uninstall(SIGWINCH);
        uninstall(SIGTSTP);
        uninstall(SIGTTOU);
    }

    // No screen needs more cells than these; a terminal that says it has more (up to 65535 each
    // way) is drawn in its top left part.
    static constexpr int most_cells = 1000;

    void read_size() {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns_ = std::min<int>(size.ws_col, most_cells);
            rows_ = std::min<int>(size.ws_row, most_cells);
        }
    }

    void read_input(std::vector<pc::KeyEvent>& keys) {
        char buffer[1024];
        const auto now = std::chrono::steady_clock::now();
        // Asking first keeps the read from blocking whatever mode the terminal is in.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) break;
            input_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), now);
            if (static_cast<std::size_t>(n) < sizeof buffer) break;
        }
        input_.decode(now, keys);
    }

    int columns_ = 80;
    int rows_ = 25;
    CellColours colours_ = CellColours::full;
    bool resumed_ = false;
    ScreenWatch watch_;
    TermLayout layout_;
    TermPicture shown_, next_;
    bool repaint_all_ = true;
    bool waiting_paint_ = false;
    std::chrono::steady_clock::time_point paint_not_before_{};
    std::string output_;
    TerminalInput input_;
};

}  // namespace

ColourDepth& asked_colours() {
    static ColourDepth asked = ColourDepth::automatic;
    return asked;
}

void set_terminal_colours(ColourDepth depth) { asked_colours() = depth; }
ColourDepth terminal_colours() { return asked_colours(); }

std::unique_ptr<Frontend> make_terminal_frontend() { return std::make_unique<TerminalFrontend>(); }

}  // namespace host
