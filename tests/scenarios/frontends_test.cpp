// The window and the terminal as a user meets them: joinapp under a private X server, typed at
// through the X server's own keyboard, and in a pseudo-terminal, typed at as a terminal does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/terminal.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// For the sanitizer build: what the libraries under SDL keep until exit is not ours.
const std::string leak_options =
    "LSAN_OPTIONS=suppressions=" + (kiv_test::source_dir() / "lsan.supp").string();
// The X libraries SDL loads for a window are unloaded again when it quits, so what they keep
// is reported from an unknown module that no suppression can name: window runs skip the leak
// check, which every other run of the programs keeps.
const std::string window_sanitizer = "ASAN_OPTIONS=detect_leaks=0";

bool installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& dir,
            const std::vector<std::string>& extra_env, bool quiet = true) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, (dir / ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> env_text(extra_env);
    env_text.push_back(leak_options);
    const auto overridden = [&env_text](std::string_view entry) {
        const auto name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : env_text) {
            if (e.starts_with(name)) return true;
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) env_text.emplace_back(*e);
    }
    std::vector<char*> env, argv;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> args_text(args);
    for (std::string& a : args_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for `pid` at most `limit` (which only catches a hang); a process still running then is
// killed and -1 returned.
int wait_exit_within(pid_t pid, std::chrono::seconds limit) {
    const auto until = steady::now() + limit;
    int status = 0;
    while (steady::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// A program started by a test goes with the test, however the test ends.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    // Ends the watch: the caller has reaped the process.
    void reaped() { pid_ = -1; }

private:
    pid_t pid_;
};

// A private X server for the test. It takes a display number of its own, away from the low ones
// a desktop or another tool on the machine may start a server on (a second server told to take a
// display in use can take the first one's socket down with it), and the next one when that is
// taken.
class XServer {
public:
    XServer() {
        const int first = 200 + static_cast<int>(::getpid() % 500) * 4;
        for (int number = first; number < first + 40 && display_.empty(); ++number) {
            const std::string display = ":" + std::to_string(number);
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            std::vector<std::string> args{"Xvfb",         display,     "-screen", "0",
                                          "1280x1024x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            pid_t pid = -1;
            const int error = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (error != 0) return;
            // Ready once its socket is there; a server that found the display taken ends at once.
            const auto until = steady::now() + 30s;
            while (steady::now() < until && !fs::exists(socket)) {
                if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            if (pid > 0 && fs::exists(socket)) {
                pid_ = pid;
                display_ = display;
            } else if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Waits until the program's trace holds `count` events of kind `ev`. The limit only catches a
// hang; how long the program takes on a loaded machine does not matter.
bool wait_for_events(const fs::path& trace, std::string_view ev, std::size_t count,
                     std::chrono::seconds limit = 90s) {
    const auto until = steady::now() + limit;
    while (steady::now() < until) {
        if (fs::exists(trace) && kiv_test::only(kiv_test::read_trace(trace), ev).size() >= count) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool same_file(const fs::path& a, const fs::path& b) {
    const auto x = kiv_test::read_bytes(a);
    return !x.empty() && x == kiv_test::read_bytes(b);
}

TEST(Window, ShowsWhatAHeadlessRunShowsAndKeepsRealTime) {
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_FALSE(x.display().empty());
    const std::string script = "--type=Up Enter wait 1s snap logo Enter snap menu Down Down snap down";
    const auto headless = kiv_test::fresh_folder("headless");
    const auto window = kiv_test::fresh_folder("window");
    EXPECT_EQ(wait_exit(spawn({PROGRAM, "--frontend=headless", script, "--snaps=snaps"}, headless, {})), 80);
    const auto start = steady::now();
    const int code =
        wait_exit_within(spawn({PROGRAM, "--frontend=sdl", script, "--snaps=snaps", "--max-time=4"}, window,
                               {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", window_sanitizer}),
                         90s);
    const double seconds = std::chrono::duration<double>(steady::now() - start).count();
    EXPECT_EQ(code, 81) << kiv_test::read_file(window / ".stderr");
    for (const char* snap : {"logo", "menu", "down"}) {
        for (const char* kind : {".png", ".bin"}) {
            EXPECT_TRUE(same_file(headless / "snaps" / (std::string(snap) + kind),
                                  window / "snaps" / (std::string(snap) + kind)))
                << snap << kind;
        }
    }
    // Four seconds of virtual time never pass in less than four seconds in the window. How much
    // longer a loaded machine takes is no fault of the run: that is measured in the benchmarks.
    EXPECT_GE(seconds, 3.9);
}

TEST(Window, TakesKeysFromTheKeyboardAndEndsCleanlyWhenAskedTo) {
    if (!installed("Xvfb") || !installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    XServer x;
    ASSERT_FALSE(x.display().empty());
    const auto dir = kiv_test::fresh_folder("typed");
    const std::vector<std::string> env{"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", window_sanitizer};
    const pid_t program = spawn(
        {PROGRAM, "--frontend=sdl", "--trace=trace.jsonl", "--screenshot=typed.png", "--dump=typed.bin"}, dir,
        env);
    ASSERT_GT(program, 0);
    Child guard(program);
    // xdotool in a folder of its own, so that its output does not overwrite the program's.
    const auto tool_dir = kiv_test::fresh_folder("xdotool");
    // On a loaded machine the X server now and then refuses a new client for a moment, or a
    // search misses a window being mapped; a tool that could not connect or did not find the
    // window has sent nothing, so it tries again until the hang limit.
    const auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const auto until = steady::now() + 90s;
        for (;;) {
            const int code = wait_exit_within(spawn(args, tool_dir, env), 20s);
            const std::string said = kiv_test::read_file(tool_dir / ".stderr");
            if (code == 0) return code;
            const bool refused = said.find("Can't open display") != std::string::npos || code == -1;
            if (!refused || steady::now() > until) {
                ADD_FAILURE() << "xdotool " << args[1] << " failed (" << code << "): " << said;
                return code;
            }
            std::this_thread::sleep_for(100ms);
        }
    };
    // Focus the window once it is there, and type: Up (the device menu wraps to NO SOUND), Enter,
    // Enter for the logo, Down twice in the menu. Each key goes once the program has taken the
    // one before, as a key script feeds them.
    ASSERT_EQ(xdotool({"search", "--sync", "--onlyvisible", "--name", "joinapp", "windowfocus", "--sync"}),
              0);
    std::size_t taken = 0;
    for (const char* key : {"Up", "Return", "Return", "Down", "Down"}) {
        EXPECT_EQ(xdotool({"key", key}), 0);
        ASSERT_TRUE(wait_for_events(dir / "trace.jsonl", "key", ++taken)) << key << " was never taken";
    }
    // The program draws the highlight as it takes the key; the signal is seen at the next frame.
    ::kill(program, SIGTERM);  // as a desktop closing the window would
    EXPECT_EQ(wait_exit_within(program, 90s), 130);
    guard.reaped();

    const auto expected = kiv_test::fresh_folder("scripted");
    wait_exit(spawn({PROGRAM, "--frontend=headless", "--type=Up Enter Enter Down Down", "--dump=typed.bin"},
                    expected, {}));
    EXPECT_EQ(kiv_test::read_bytes(dir / "typed.bin"), kiv_test::read_bytes(expected / "typed.bin"));
}

TEST(TerminalFrontend, ArrowsEnterAndEscWorkAndTheTerminalIsGivenBack) {
    kiv_test::Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &before), 0);
    const auto dir = kiv_test::fresh_folder("term");
    const auto trace = dir / "trace.jsonl";
    const pid_t program = terminal.start({PROGRAM, "--frontend=term", "--trace=trace.jsonl"}, dir);
    // The device menu on screen: the terminal is in raw mode and the program waits for a key.
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    terminal.type("\x1b[A");  // Up: the device menu wraps to NO SOUND
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 1));
    terminal.type("\r");
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 2));
    terminal.type("\r");  // past the logo
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 3));
    terminal.type("\x1b");  // a lone Esc leaves from the menu
    const int status = terminal.until_exit(program, 90s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal.tail();
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &after), 0);
    EXPECT_TRUE(kiv_test::same_modes(before, after));

    const std::string& out = terminal.output;
    EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(out.find("Enter applies"), std::string::npos);  // the menu was drawn
    const auto left = out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    // The closing picture stays on the normal screen.
    EXPECT_NE(out.find("Thanks for applying!", left), std::string::npos);
}

TEST(TerminalFrontend, CtrlCEndsTheRunAndTheTerminalIsGivenBack) {
    kiv_test::Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &before), 0);
    const auto dir = kiv_test::fresh_folder("ctrlc");
    const pid_t program = terminal.start({PROGRAM, "--frontend=term"}, dir);
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    terminal.type("\x03");
    const int status = terminal.until_exit(program, 90s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << terminal.tail();
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &after), 0);
    EXPECT_TRUE(kiv_test::same_modes(before, after));
    EXPECT_NE(terminal.output.find("interrupted"), std::string::npos);
}

}  // namespace
