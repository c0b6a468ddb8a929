// The door frontend: a BBS caller's terminal program on the other end of a connection, on
// standard input and output or on the socket a DOOR32.SYS names. The screen goes as ANSI-BBS,
// the caller's keys come back through the terminal's decoder, and the door keeps to what a BBS
// expects of it: the caller's time, an idle caller and a dropped line each end the run at once
// with every file closed, and what the caller wrote reaches the sysop's inbox.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cells.h"
#include "host/compose.h"
#include "host/door/door_drop.h"
#include "host/door/door_inbox.h"
#include "host/door/door_screen.h"
#include "host/door/door_telnet.h"
#include "host/frontend.h"
#include "host/options.h"
#include "host/paste.h"
#include "host/run.h"
#include "host/stop.h"
#include "host/term/term_input.h"
#include "pc/cp437.h"
#include "pc/machine.h"

namespace host {

namespace {

using clock = std::chrono::steady_clock;

// What is read of the caller in one frame: a flood waits in the kernel, not in our memory.
constexpr std::size_t read_most = 4096;
// How long the last words and the frame in flight may take to leave at the end.
constexpr auto farewell_wait = std::chrono::seconds(2);

bool is_socket(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool same_file(int a, int b) {
    struct stat one {
    }, two{};
    return ::fstat(a, &one) == 0 && ::fstat(b, &two) == 0 && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
}

std::string ending_name(int code) {
    switch (code) {
        case exit_door_time_up:
            return "time up";
        case exit_door_idle:
            return "idle";
        case exit_door_hangup:
            return "hung up";
        default:
            return "finished";
    }
}

class DoorFrontend final : public Frontend {
public:
    explicit DoorFrontend(const Options& options) : options_(options.door), telnet_(false) {}

    bool open(std::string& error) override {
        DropFile drop;
        if (!options_.drop_file.empty() && !read_drop_file(options_.drop_file, drop, error)) return false;
        node_ = drop.node;
        user_ = drop.user;
        if (drop.handle) {
            if (::fcntl(*drop.handle, F_GETFD) < 0) {
                error = "the drop file names handle " + std::to_string(*drop.handle) +
                        ", which this process does not have";
                return false;
            }
            in_fd_ = out_fd_ = *drop.handle;
        }
        socket_ = is_socket(out_fd_);
        // A BBS's own terminal line still buffers, echoes and turns LF into CR LF: raw it is.
        if (::isatty(in_fd_) != 0 && ::tcgetattr(in_fd_, &modes_) == 0) {
            termios raw = modes_;
            ::cfmakeraw(&raw);
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            modes_saved_ = ::tcsetattr(in_fd_, TCSANOW, &raw) == 0;
        }
        if (!socket_) write_fd_ = twin(out_fd_);
        // inetd hands over the connection as standard error too: messages are not the caller's.
        if (same_file(STDERR_FILENO, out_fd_) || same_file(STDERR_FILENO, in_fd_)) {
            const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) {
                ::dup2(null, STDERR_FILENO);
                ::close(null);
            }
        }
        // A telnet line's speed in the drop file is made up; a modem's is real.
        baud_ = options_.baud != 0 ? options_.baud : (drop.local ? 0 : drop.baud);
        if (options_.baud == 0 && drop.handle && socket_) baud_ = 0;
        const auto now = clock::now();
        last_key_ = now;
        if (drop.minutes_left) {
            deadline_ = now + std::chrono::duration_cast<clock::duration>(
                                  std::chrono::duration<double>(*drop.minutes_left * 60));
            has_deadline_ = true;
        }
        idle_after_ = std::chrono::duration_cast<clock::duration>(
            std::chrono::duration<double>(options_.idle_minutes * 60));

        std::error_code ec;
        const std::filesystem::path pack = std::filesystem::current_path(ec);
        if (!disk_.make(pack, options_.inbox_dir.empty() ? pack : std::filesystem::path(options_.inbox_dir),
                        error))
            return false;
        if (options_.telnet == TelnetMode::on || (options_.telnet == TelnetMode::automatic && socket_))
            telnet_.start(out_);
        auto_telnet_ = options_.telnet == TelnetMode::automatic;
        send_some();
        return true;
    }

    bool interactive() const override { return true; }
    std::filesystem::path disk_folder() const override { return disk_.folder(); }

    void take_frame(const pc::Machine& machine, std::uint64_t number) override {
        if (telnet_.take_resized()) {
            caller_columns_ = telnet_.columns() > 0 ? telnet_.columns() : door_columns;
            caller_rows_ = telnet_.rows() > 0 ? telnet_.rows() : door_rows;
            repaint_ = true;
        }
        if (watch_.changed(machine, number) || repaint_) {
            layout_.build(machine, number, caller_columns_, caller_rows_, options_.ice, next_);
            waiting_ = true;
        }
    }

    // The frame goes only when the one before has left and the line's speed allows: in between
    // the newest picture replaces the one waiting, so a slow caller sees the latest screen.
    void present(int) override {
        send_some();
        if (!out_.empty() || !waiting_ || hung_up_) return;
        const auto now = clock::now();
        if (now < line_free_at_) return;
        std::string frame;
        paint_ansi(repaint_ ? nullptr : &shown_, next_, options_.charset, options_.ice, frame);
        telnet_.escape(frame, out_);
        shown_ = next_;
        waiting_ = false;
        repaint_ = false;
        if (baud_ > 0) line_free_at_ = now + std::chrono::microseconds(out_.size() * 10'000'000 / baud_);
        bytes_sent_ += out_.size();
        send_some();
    }

    bool still() const override { return !waiting_ && out_.empty(); }

    bool wait_for_person(clock::time_point when) override {
        for (;;) {
            const auto now = clock::now();
            if (now >= when) return false;
            pollfd ready[3] = {{in_fd_, POLLIN, 0}, {stop_fd(), POLLIN, 0}, {write_target(), POLLOUT, 0}};
            const nfds_t count = out_.empty() ? 2 : 3;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
            const int n = ::poll(ready, count, static_cast<int>(ms));
            if (n < 0 && errno != EINTR) return false;
            if (n <= 0) continue;
            if ((ready[0].revents | ready[1].revents) != 0) return true;
            send_some();
        }
    }

    void collect(Input& input) override {
        const std::size_t before = typed_.size();
        read_caller(typed_);
        const auto now = clock::now();
        if (typed_.size() != before) last_key_ = now;
        // What a caller types ahead waits here, as in a serial driver's buffer, and goes to the
        // PC's 15 slots a key a frame when they are empty, so none is lost to a full buffer.
        if (typed_.size() > typed_most) typed_.resize(typed_most);
        std::size_t handed = 0;
        while (handed < typed_.size() && is_paste(typed_[handed])) input.keys.push_back(typed_[handed++]);
        if (handed < typed_.size() && pc::machine().keyboard().empty())
            input.keys.push_back(typed_[handed++]);
        typed_.erase(typed_.begin(), typed_.begin() + static_cast<std::ptrdiff_t>(handed));
        if (hung_up_ || stop_signal() == SIGHUP) {
            hung_up_ = true;
            throw pc::RunStopped{exit_door_hangup, "the caller hung up"};
        }
        if (has_deadline_ && now >= deadline_) {
            farewell_ = "Your time is up. Goodbye!";
            throw pc::RunStopped{exit_door_time_up, "the caller's time is up"};
        }
        if (now - last_key_ >= idle_after_) {
            farewell_ = "No key for too long: the door closes. Goodbye!";
            throw pc::RunStopped{exit_door_idle, "the caller was idle too long"};
        }
    }

    void close(const pc::Machine& machine, bool stopped) override {
        (void)stopped;
        if (!hung_up_) {
            const auto until = clock::now() + farewell_wait;
            // The screen as the program left it, then the last words on its last row.
            drain(until);
            layout_.build(machine, machine.clock.frame(), caller_columns_, caller_rows_, options_.ice, next_);
            std::string last;
            paint_ansi(repaint_ ? nullptr : &shown_, next_, options_.charset, options_.ice, last);
            last += "\x1b[0m\x1b[?7h";
            if (!farewell_.empty()) {
                move_to(last, 0, std::max(0, std::min(caller_rows_, door_rows) - 1));
                last += "\x1b[2K" + farewell_;
            }
            telnet_.escape(last, out_);
            drain(until);
        }
        if (modes_saved_) ::tcsetattr(in_fd_, TCSANOW, &modes_);
        if (write_fd_ >= 0 && write_fd_ != out_fd_) ::close(write_fd_);
        write_fd_ = -1;
        const int code = hung_up_ ? exit_door_hangup : farewell_code();
        disk_.deliver(node_, user_, program_name(), ending_name(code));
    }

private:
    void drain(clock::time_point until) {
        send_some();
        while (!out_.empty() && !hung_up_ && clock::now() < until) {
            pollfd ready{write_target(), POLLOUT, 0};
            ::poll(&ready, 1, 50);
            send_some();
        }
    }

    int farewell_code() const {
        if (farewell_.rfind("Your time", 0) == 0) return exit_door_time_up;
        if (!farewell_.empty()) return exit_door_idle;
        return 0;
    }

    static std::string program_name() {
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string("door") : self.filename().string();
    }

    // A pipe or terminal opened once more, non-blocking, so that a stalled caller never holds
    // up the run and others sharing the descriptor keep its mode.
    static int twin(int fd) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int again = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return again >= 0 ? again : fd;
    }

    int write_target() const { return socket_ ? out_fd_ : write_fd_; }

    void send_some() {
        std::size_t sent = 0;
        while (sent < out_.size() && !hung_up_) {
            ssize_t n = 0;
            if (socket_) {
                n = ::send(out_fd_, out_.data() + sent, out_.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            } else {
                n = ::write(write_fd_, out_.data() + sent, out_.size() - sent);
            }
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            hung_up_ = true;  // EPIPE, ECONNRESET and their kind: the carrier is gone
        }
        out_.erase(0, sent);
        if (hung_up_) out_.clear();
    }

    void read_caller(std::vector<pc::KeyEvent>& keys) {
        char buffer[read_most];
        ssize_t n = 0;
        for (;;) {
            n = socket_ ? ::recv(in_fd_, buffer, sizeof buffer, MSG_DONTWAIT)
                        : read_ready(buffer, sizeof buffer);
            if (n >= 0 || errno != EINTR) break;
        }
        const auto now = clock::now();
        if (n == 0) {
            hung_up_ = true;
        } else if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) hung_up_ = true;
        } else {
            const std::string_view bytes(buffer, static_cast<std::size_t>(n));
            // A caller whose first bytes are telnet's speaks telnet.
            if (auto_telnet_ && !telnet_.on() && static_cast<std::uint8_t>(bytes[0]) == Telnet::iac)
                telnet_.start(out_);
            auto_telnet_ = false;
            std::string data;
            telnet_.feed(bytes, data, out_);
            if (options_.charset == Charset::cp437) {
                std::string text;
                for (const char c : data) {
                    if (static_cast<std::uint8_t>(c) < 0x80) {
                        text.push_back(c);
                    } else {
                        pc::append_utf8(text, pc::cp437_to_unicode(static_cast<std::uint8_t>(c)));
                    }
                }
                data = std::move(text);
            }
            input_.feed(data, now);
            send_some();
        }
        input_.decode(now, keys);
    }

    ssize_t read_ready(char* buffer, std::size_t size) {
        pollfd ready{in_fd_, POLLIN, 0};
        const int n = ::poll(&ready, 1, 0);
        if (n < 0) return -1;
        if (n == 0) {
            errno = EAGAIN;
            return -1;
        }
        if ((ready.revents & POLLIN) == 0 && (ready.revents & (POLLHUP | POLLERR)) != 0) return 0;
        return ::read(in_fd_, buffer, size);
    }

    DoorOptions options_;
    Telnet telnet_;
    bool auto_telnet_ = false;
    int in_fd_ = STDIN_FILENO, out_fd_ = STDOUT_FILENO, write_fd_ = -1;
    bool socket_ = false;
    termios modes_{};
    bool modes_saved_ = false;
    std::uint32_t baud_ = 0;
    clock::time_point last_key_{}, deadline_{}, line_free_at_{};
    bool has_deadline_ = false;
    clock::duration idle_after_{};
    std::string node_, user_, farewell_;
    DoorDisk disk_;
    int caller_columns_ = door_columns, caller_rows_ = door_rows;
    ScreenWatch watch_;
    DoorLayout layout_;
    DoorPicture shown_, next_;
    bool repaint_ = true, waiting_ = false, hung_up_ = false;
    std::string out_;  // the frame in flight and the answers to the caller's telnet
    std::uint64_t bytes_sent_ = 0;
    TerminalInput input_;
    // Keys typed ahead: far more than any form takes; a flood beyond it is dropped.
    static constexpr std::size_t typed_most = 8192;
    std::vector<pc::KeyEvent> typed_;
};

}  // namespace

std::unique_ptr<Frontend> make_door_frontend(const Options& options) {
    return std::make_unique<DoorFrontend>(options);
}

}  // namespace host
