// netapp in the terminal, stopped by SIGTERM, SIGINT or SIGHUP at a stage of its form and while
// the fire demo it started burns: the run ends as interrupted (130), the terminal gets its modes
// and its normal screen back, every file opened was closed, and no half-made application is left.
// The keys are typed one at a time, each once the program has taken the one before.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string leak_options =
    "LSAN_OPTIONS=suppressions=" + (kiv_test::source_dir() / "lsan.supp").string();

// A pseudo-terminal the program runs in; what it writes is read on all the while, so that it
// never blocks on a full terminal.
class Terminal {
public:
    Terminal() {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) master_ = slave_ = -1;
    }
    ~Terminal() {
        if (child_ > 0 && ::waitpid(child_, nullptr, WNOHANG) == 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    bool ok() const { return master_ >= 0; }
    int slave() const { return slave_; }
    pid_t start(const std::vector<std::string>& args, const fs::path& dir) {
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
            ::putenv(const_cast<char*>(leak_options.c_str()));
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        child_ = pid;
        return pid;
    }
    void type(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
    void drain(std::chrono::milliseconds time) {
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
    // Reads on until the trace satisfies `done`, at most `limit` (which only catches a hang).
    bool drain_until(const fs::path& trace,
                     const std::function<bool(const std::vector<kiv_test::Event>&)>& done,
                     std::chrono::seconds limit = 90s) {
        const auto until = steady::now() + limit;
        while (steady::now() < until) {
            if (fs::exists(trace) && done(kiv_test::read_trace(trace))) return true;
            drain(20ms);
        }
        return false;
    }
    int until_exit(pid_t pid, std::chrono::seconds limit) {
        const auto until = steady::now() + limit;
        int status = 0;
        while (steady::now() < until) {
            drain(50ms);
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                child_ = -1;
                drain(50ms);
                return status;
            }
        }
        return -1;
    }
    std::string output;

private:
    int master_ = -1, slave_ = -1;
    pid_t child_ = -1;
};

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The keys from the opening note to the fire demo, one a string: the note, the kit's device
// letter, the title, the file name, the answers, the statement, the three screens after it.
std::vector<std::string> keys_to_the_demo() {
    std::vector<std::string> keys = {"\r", "h", "\r", "x", ".", "a", "p", "p", "\r"};
    for (int k = 0; k < 14 + 1 + 3 + 3; ++k) keys.push_back("\r");
    return keys;
}

struct Stage {
    const char* what;
    std::size_t keys;  // typed before the signal
    bool demo;         // and the fire demo burning
};

void interrupt_at(const Stage& stage) {
    const std::vector<std::string> keys = keys_to_the_demo();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(std::string(stage.what) + ", signal " + std::to_string(signal));
        Terminal terminal;
        ASSERT_TRUE(terminal.ok());
        termios before{};
        ASSERT_EQ(::tcgetattr(terminal.slave(), &before), 0);
        const auto dir = kiv_test::fresh_folder(std::string(stage.what) + std::to_string(signal));
        kiv_test::copy_from_pack(dir, {"flames.exe", "vur.mod"});
        const fs::path trace = dir / "t.jsonl";
        const pid_t program = terminal.start({PROGRAM, "--frontend=term", "--trace=t.jsonl"}, dir);
        // Each key once the one before was taken.
        for (std::size_t k = 0; k < stage.keys; ++k) {
            terminal.type(keys[k]);
            ASSERT_TRUE(terminal.drain_until(
                trace, [&](const auto& events) { return kiv_test::only(events, "key").size() > k; }))
                << "key " << k << " was never taken";
        }
        if (stage.demo) {
            ASSERT_TRUE(terminal.drain_until(trace, [&](const auto& events) {
                for (const auto& mode : kiv_test::only(events, "mode"))
                    if (mode.number("mode") == 19) return true;
                return false;
            })) << "the demo never started";
        } else if (stage.keys == 0) {
            // Nothing is traced before the first key: the opening screen drawn is the sign.
            const auto until = steady::now() + 90s;
            while (steady::now() < until && terminal.output.find("\x1b[?1049h") == std::string::npos) {
                terminal.drain(20ms);
            }
            ASSERT_NE(terminal.output.find("\x1b[?1049h"), std::string::npos) << "the program never drew";
        }
        ::kill(program, signal);
        const int status = terminal.until_exit(program, 90s);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        termios after{};
        ASSERT_EQ(::tcgetattr(terminal.slave(), &after), 0);
        EXPECT_TRUE(same_modes(before, after));
        const auto entered = terminal.output.rfind("\x1b[?1049h");
        const auto left = terminal.output.rfind("\x1b[?1049l");
        EXPECT_TRUE(left != std::string::npos && (entered == std::string::npos || left > entered))
            << "the normal screen is given back";
        const auto events = kiv_test::read_trace(trace);
        EXPECT_EQ(kiv_test::only(events, "open").size(), kiv_test::only(events, "close").size());
        EXPECT_FALSE(fs::exists(dir / "x.app")) << "the run stopped before the application was written";
    }
}

TEST(NetappInterrupted, AtTheOpeningNote) { interrupt_at({"opening", 0, false}); }
TEST(NetappInterrupted, InsideTheFileName) { interrupt_at({"name", 7, false}); }
TEST(NetappInterrupted, InsideTheForm) { interrupt_at({"form", 14, false}); }
TEST(NetappInterrupted, DuringTheFireDemo) { interrupt_at({"demo", keys_to_the_demo().size(), true}); }

}  // namespace
