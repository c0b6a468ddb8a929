// The window and the terminal as a user meets them: joinapp under a private X server, typed at
// through the X server's own keyboard, and in a pseudo-terminal, typed at as a terminal does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/spawn.h"
#include "tests/support/terminal.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// The X libraries SDL loads for a window are unloaded again when it quits, so what they keep
// is reported from an unknown module that no suppression can name: window runs skip the leak
// check, which every other run of the programs keeps.
const std::string window_sanitizer = "ASAN_OPTIONS=detect_leaks=0";

using kiv_test::installed;
using kiv_test::XServer;

// The program, or a tool, in `dir`: what it prints in the folder's .stdout and .stderr, the
// sanitizer build's leak suppressions and `env` over the test's environment. The limit on the
// wait only catches a hang.
kiv_test::Spawn spawn(std::vector<std::string> args, const fs::path& dir, const std::vector<std::string>& env,
                      std::chrono::seconds limit = 90s) {
    kiv_test::Spawn program(std::move(args));
    program.in(dir).output(dir / ".stdout").errors(dir / ".stderr").env(kiv_test::leak_suppressions());
    for (const std::string& e : env) program.env(e);
    program.wait_limit(limit);
    return program;
}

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
    if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_FALSE(x.display().empty());
    const std::string script = "--type=Up Enter wait 1s snap logo Enter snap menu Down Down snap down";
    const auto headless = kiv_test::fresh_folder("headless");
    const auto window = kiv_test::fresh_folder("window");
    const auto scripted =
        spawn({PROGRAM, "--frontend=headless", script, "--snaps=snaps"}, headless, {}).run();
    EXPECT_TRUE(scripted.exited_with(80)) << scripted;
    const auto start = steady::now();
    const auto ended = spawn({PROGRAM, "--frontend=sdl", script, "--snaps=snaps", "--max-time=4"}, window,
                             {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", window_sanitizer})
                           .run();
    const double seconds = std::chrono::duration<double>(steady::now() - start).count();
    EXPECT_TRUE(ended.exited_with(81)) << ended << ": " << kiv_test::read_file(window / ".stderr");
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

// Focuses the window once it is there and types `keys`, each once the program has taken the one
// before. On a loaded machine the X server now and then refuses a new client for a moment, or a
// search misses a window being mapped; a tool that could not connect or did not find the
// window has sent nothing, so it tries again until the hang limit.
class XTyping {
public:
    XTyping(std::vector<std::string> env)
        : env_(std::move(env)), dir_(kiv_test::fresh_folder("xdotool-typing")) {}
    bool run(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const auto until = steady::now() + 90s;
        for (;;) {
            const auto ended = spawn(args, dir_, env_, 20s).run();
            const std::string said = kiv_test::read_file(dir_ / ".stderr");
            if (ended.exited_with(0)) return true;
            const bool refused = said.find("Can't open display") != std::string::npos || ended.hung;
            if (!refused || steady::now() > until) {
                ADD_FAILURE() << "xdotool " << args[1] << " failed (" << ended << "): " << said;
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    bool focus(const std::string& name) {
        return run({"search", "--sync", "--onlyvisible", "--name", name, "windowfocus", "--sync"});
    }

private:
    std::vector<std::string> env_;
    fs::path dir_;
};

TEST(Window, TakesKeysFromTheKeyboardAndEndsCleanlyWhenAskedTo) {
    if (!XServer::installed() || !installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    XServer x;
    ASSERT_FALSE(x.display().empty());
    const auto dir = kiv_test::fresh_folder("typed");
    const std::vector<std::string> env{"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", window_sanitizer};
    kiv_test::Process program = spawn({PROGRAM, "--frontend=sdl", "--trace=trace.jsonl",
                                       "--screenshot=typed.png", "--dump=typed.bin"},
                                      dir, env)
                                    .start();
    ASSERT_TRUE(program.started()) << program.error();
    // Focus the window once it is there, and type: Up (the device menu wraps to NO SOUND), Enter,
    // Enter for the logo, Down twice in the menu. Each key goes once the program has taken the
    // one before, as a key script feeds them.
    XTyping xdotool(env);
    ASSERT_TRUE(xdotool.focus("joinapp"));
    std::size_t taken = 0;
    for (const char* key : {"Up", "Return", "Return", "Down", "Down"}) {
        EXPECT_TRUE(xdotool.run({"key", key}));
        ASSERT_TRUE(wait_for_events(dir / "trace.jsonl", "key", ++taken)) << key << " was never taken";
    }
    // The program draws the highlight as it takes the key; the signal is seen at the next frame.
    program.signal(SIGTERM);  // as a desktop closing the window would
    const auto ended = program.wait(90s);
    EXPECT_TRUE(ended.exited_with(130)) << ended;

    const auto expected = kiv_test::fresh_folder("scripted");
    spawn({PROGRAM, "--frontend=headless", "--type=Up Enter Enter Down Down", "--dump=typed.bin"}, expected,
          {})
        .run();
    EXPECT_EQ(kiv_test::read_bytes(dir / "typed.bin"), kiv_test::read_bytes(expected / "typed.bin"));
}

TEST(Window, EachStopSignalEndsTheRunWith130AndItsFilesWhole) {
    if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_FALSE(x.display().empty());
    const std::vector<std::string> env{"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", window_sanitizer};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const auto dir = kiv_test::fresh_folder("window-signal");
        kiv_test::Process program =
            spawn({PROGRAM, "--frontend=sdl", "--trace=trace.jsonl", "--dump=end.bin", "--wav=a.wav"}, dir,
                  env)
                .start();
        ASSERT_TRUE(program.started()) << program.error();
        // The music kit's start is the first event: the window is open and the program runs.
        ASSERT_TRUE(wait_for_events(dir / "trace.jsonl", "music", 1));
        program.signal(signal);
        const auto ended = program.wait(90s);
        ASSERT_FALSE(ended.hung) << "still running";
        EXPECT_TRUE(ended.exited_with(130)) << ended;
        const auto events = kiv_test::read_trace(dir / "trace.jsonl");
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().ev, "exit");
        EXPECT_EQ(kiv_test::read_bytes(dir / "end.bin").size(), 4000u);
        const auto wav = kiv_test::read_bytes(dir / "a.wav");
        ASSERT_GE(wav.size(), 44u);
        const auto data = static_cast<std::size_t>(wav[40] | wav[41] << 8 | wav[42] << 16 | wav[43] << 24);
        EXPECT_EQ(data + 44, wav.size());
    }
}

TEST(Window, KeepsTheLastScreenUnderTheDosPromptUntilAKey) {
    if (!XServer::installed() || !installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    XServer x;
    ASSERT_FALSE(x.display().empty());
    const auto dir = kiv_test::fresh_folder("held");
    const auto trace = dir / "trace.jsonl";
    const std::vector<std::string> env{"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", window_sanitizer};
    kiv_test::Process program =
        spawn({PROGRAM, "--frontend=sdl", "--trace=trace.jsonl", "--dump=end.bin"}, dir, env).start();
    ASSERT_TRUE(program.started()) << program.error();
    XTyping xdotool(env);
    ASSERT_TRUE(xdotool.focus("joinapp"));
    // NO SOUND, past the logo, Esc from the menu: the closing picture, and the program ends.
    std::size_t taken = 0;
    for (const char* key : {"Up", "Return", "Return", "Escape"}) {
        EXPECT_TRUE(xdotool.run({"key", key}));
        ASSERT_TRUE(wait_for_events(trace, "key", ++taken)) << key << " was never taken";
    }
    ASSERT_TRUE(wait_for_events(trace, "exit", 1));
    // The program has ended and the window waits at the prompt for a key.
    EXPECT_TRUE(xdotool.run({"key", "space"}));
    const auto ended = program.wait(90s);
    EXPECT_TRUE(ended.exited_with(0)) << ended << ": " << kiv_test::read_file(dir / ".stderr");
    const auto events = kiv_test::read_trace(trace);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().ev, "key");  // the key that closed the window, read after the exit
    EXPECT_EQ(events.back().number("char"), ' ');
    EXPECT_EQ(kiv_test::only(events, "exit").at(0).number("code"), 0);
    // The end of the run: the closing picture with the prompt on the line after the next.
    const auto dump = kiv_test::read_bytes(dir / "end.bin");
    ASSERT_EQ(dump.size(), 4000u);
    const auto picture =
        kiv_test::read_bytes(kiv_test::source_dir() / ".." / ".." / "data" / "art" / "joinapp" / "END.BIN");
    ASSERT_GE(picture.size(), 4000u);
    int prompt_row = -1;
    for (int row = 0; row < 25; ++row) {
        if (kiv_test::dump_row(dump, row).starts_with("C:\\KIV16> ")) prompt_row = row;
    }
    ASSERT_GT(prompt_row, 0) << "no prompt on the screen";
    EXPECT_EQ(kiv_test::dump_row(dump, prompt_row).find_first_not_of(' ', 9), std::string::npos);
    // Above it the picture, scrolled up as far as the prompt needed.
    const std::vector<std::uint8_t> left(picture.begin(), picture.begin() + 4000);
    int shift = 0;
    while (shift < 3 && kiv_test::dump_row(dump, 0) != kiv_test::dump_row(left, shift)) ++shift;
    ASSERT_LT(shift, 3) << "the picture is not above the prompt";
    for (int row = 0; row < prompt_row; ++row) {
        EXPECT_EQ(kiv_test::dump_row(dump, row), kiv_test::dump_row(left, row + shift)) << row;
    }
}

TEST(Window, ARunWithAKeyScriptClosesAtTheEnd) {
    if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_FALSE(x.display().empty());
    const auto dir = kiv_test::fresh_folder("scripted-end");
    const std::vector<std::string> env{"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", window_sanitizer};
    const auto ended = spawn({PROGRAM, "--frontend=sdl", "--type=Up Enter Enter Esc", "--dump=end.bin",
                              "--trace=trace.jsonl"},
                             dir, env)
                           .run();
    const auto events = kiv_test::read_trace(dir / "trace.jsonl");
    EXPECT_TRUE(ended.exited_with(0))
        << ended << ": " << kiv_test::read_file(dir / ".stderr")
        << (events.empty() ? std::string("no trace") : "last event: " + events.back().line);
    const auto dump = kiv_test::read_bytes(dir / "end.bin");
    ASSERT_EQ(dump.size(), 4000u);
    for (int row = 0; row < 25; ++row) EXPECT_FALSE(kiv_test::dump_row(dump, row).starts_with("C:\\KIV16>"));
}

TEST(Frontends, OneThatCannotStartSaysWhyInOneLineAndExits69) {
    const struct {
        std::string frontend;
        std::vector<std::string> env;
        std::string said;
    } cases[] = {
        {"--frontend=sdl", {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, "no display"},
        {"--frontend=term", {}, "standard input is not a terminal"},  // it is /dev/null
    };
    for (const auto& c : cases) {
        const auto dir = kiv_test::fresh_folder("cannot-start");
        const auto ended = spawn({PROGRAM, c.frontend}, dir, c.env).run();
        EXPECT_TRUE(ended.exited_with(69)) << c.frontend << ": " << ended;
        const std::string said = kiv_test::read_file(dir / ".stderr");
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    // Standard input closed is named too, though it is /dev/null by the time it is looked at.
    const auto closed = kiv_test::run_command(std::string(PROGRAM) + " --frontend=term <&-");
    EXPECT_TRUE(WIFEXITED(closed.status) && WEXITSTATUS(closed.status) == 69) << closed.output;
    EXPECT_EQ(closed.output, "joinapp: standard input is not a terminal\n");
    // Auto passes by the window it cannot open and runs headless here.
    const auto dir = kiv_test::fresh_folder("auto");
    const auto ended =
        spawn({PROGRAM, "--type=Up Enter Enter Esc"}, dir, {"DISPLAY=:0.99", "WAYLAND_DISPLAY="}).run();
    EXPECT_TRUE(ended.exited_with(0)) << ended << ": " << kiv_test::read_file(dir / ".stderr");
}

using kiv_test::same_modes;
using kiv_test::Terminal;

TEST(TerminalFrontend, ArrowsEnterAndEscWorkAndTheTerminalIsGivenBack) {
    Terminal terminal;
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
    EXPECT_TRUE(same_modes(before, after));

    const std::string& out = terminal.output;
    EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(out.find("opens the form"), std::string::npos);  // the menu was drawn
    const auto left = out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    // The closing picture stays on the normal screen.
    EXPECT_NE(out.find("Thanks for running the KiV application generator.", left), std::string::npos);
}

TEST(TerminalFrontend, CtrlCEndsTheRunAndTheTerminalIsGivenBack) {
    Terminal terminal;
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
    EXPECT_TRUE(same_modes(before, after));
    // The message goes below the picture: the closing screen ends on a new line, the cursor
    // not moved back up into it.
    const std::string& out = terminal.output;
    const auto left = out.rfind("\x1b[?1049l");
    const auto said = out.find("interrupted", left);
    ASSERT_NE(left, std::string::npos);
    ASSERT_NE(said, std::string::npos);
    // Up to the message's "joinapp: ".
    const std::string between = out.substr(left, out.rfind("joinapp: ", said) - left);
    EXPECT_NE(between.find("SOUND BLASTER"), std::string::npos);
    const std::string after_last_row = between.substr(between.rfind("\x1b[0m") + 4);
    EXPECT_NE(after_last_row.find('\n'), std::string::npos);
    EXPECT_EQ(after_last_row.find_first_not_of("\r\n"), std::string::npos) << after_last_row;
}

TEST(TerminalFrontend, EightyByTwentyFourShowsTheMenuAndTheRowBeingTyped) {
    Terminal terminal(80, 24);
    ASSERT_TRUE(terminal.ok());
    const auto dir = kiv_test::fresh_folder("rows24");
    const auto trace = dir / "trace.jsonl";
    const pid_t program = terminal.start({PROGRAM, "--frontend=term", "--trace=trace.jsonl"}, dir);
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    EXPECT_EQ(terminal.output.find("too small"), std::string::npos);
    terminal.type("\x1b[A");  // Up: NO SOUND
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 1));
    terminal.type("\r");
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 2));
    terminal.type("\r");  // past the logo
    ASSERT_TRUE(terminal.drain_until("Exit to DOS")) << terminal.tail();
    EXPECT_NE(terminal.output.find("\u25BC"), std::string::npos) << "the hidden row is marked";
    // A form: what is typed shows in its field, wherever the field's row is.
    terminal.type("\r");
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 4));
    terminal.type("Zyx");
    ASSERT_TRUE(terminal.drain_until("Zyx")) << terminal.tail();
    terminal.type("\x03");
    const int status = terminal.until_exit(program, 90s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << terminal.tail();
}

// A paste longer than the PC's 15-key buffer arrives whole: the terminal's bracketed paste is
// typed at the program's pace. At the end the person is told where the file is.
TEST(TerminalFrontend, ABracketedPasteArrivesWhole) {
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    const auto dir = kiv_test::fresh_folder("paste");
    const auto trace = dir / "trace.jsonl";
    const pid_t program = terminal.start({PROGRAM, "--frontend=term", "--trace=trace.jsonl"}, dir);
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    EXPECT_NE(terminal.output.find("\x1b[?2004h"), std::string::npos);  // paste brackets asked for
    std::size_t keys = 0;
    const auto key = [&](const std::string& bytes) {
        terminal.type(bytes);
        ASSERT_TRUE(terminal.drain_until_events(trace, "key", ++keys)) << terminal.tail();
    };
    key("\x1b[A");  // NO SOUND
    key("\r");
    key("\r");  // past the logo
    key("\r");  // the ANSi artist form
    key("P");   // the handle: P.APP
    for (int field = 0; field < 15; ++field) key("\r");
    // The comments page: sixty characters pasted at once.
    const std::string sixty = "012345678901234567890123456789012345678901234567890123456789";
    terminal.type("\x1b[200~" + sixty + "\x1b[201~");
    keys += sixty.size();
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", keys)) << terminal.tail();
    key("\x1b");            // Esc ends the comments
    terminal.type("\x1b");  // and leaves from the menu
    const int status = terminal.until_exit(program, 90s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal.tail();
    EXPECT_TRUE(kiv_test::only(kiv_test::read_trace(trace), "dropped").empty());
    const std::string file = kiv_test::read_file(dir / "P.APP");
    EXPECT_NE(file.find(sixty + "\r\n"), std::string::npos) << file;
    EXPECT_NE(terminal.output.rfind("\x1b[?2004l"), std::string::npos);  // and given back
    // Under the last screen, where the file went.
    const std::string told = "The program wrote " + (dir / "P.APP").string();
    const auto at = terminal.output.find(told);
    ASSERT_NE(at, std::string::npos) << terminal.tail();
    EXPECT_GT(at, terminal.output.rfind("\x1b[?1049l"));
}

TEST(TerminalFrontend, ATooSmallTerminalShowsTheSizeNeededUntilItIsResized) {
    Terminal terminal(70, 20);
    ASSERT_TRUE(terminal.ok());
    const auto dir = kiv_test::fresh_folder("small");
    const auto trace = dir / "trace.jsonl";
    const pid_t program = terminal.start({PROGRAM, "--frontend=term", "--trace=trace.jsonl"}, dir);
    ASSERT_TRUE(terminal.drain_until("this one is 70 \u00D7 20")) << terminal.tail();
    EXPECT_NE(terminal.output.find("80 \u00D7 25"), std::string::npos);
    EXPECT_EQ(terminal.output.find("SOUND BLASTER"), std::string::npos);
    // The program runs on meanwhile: it takes a key.
    terminal.type("\x1b[A");  // Up: NO SOUND
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 1));
    const std::size_t before = terminal.output.size();
    ASSERT_TRUE(terminal.resize(80, 25));
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    // Redrawn whole: cleared, then the menu.
    const auto menu = terminal.output.find("SOUND BLASTER", before);
    ASSERT_NE(menu, std::string::npos);
    EXPECT_NE(terminal.output.substr(before, menu - before).find("\x1b[2J"), std::string::npos);
    terminal.type("\x03");
    const int status = terminal.until_exit(program, 90s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << terminal.tail();
}

// A terminal without cursor movement or colour, or with standard output elsewhere, is refused
// for --frontend=term with the reason, and passed by under auto with it.
TEST(TerminalFrontend, ATerminalThatCannotShowTheRunIsRefusedOrPassedBy) {
    const std::string no_display = "-u DISPLAY -u WAYLAND_DISPLAY ";
    const struct {
        std::string command;
        int code;
        const char* says;
    } cases[] = {
        {"env " + no_display + "TERM=dumb " + PROGRAM + " --frontend=term", 69,
         "joinapp: TERM is dumb: the terminal frontend needs a terminal that moves the cursor"},
        {"env " + no_display + "-u TERM " + PROGRAM + " --frontend=term", 69, "joinapp: TERM is not set"},
        {"exec " + std::string(PROGRAM) + " --frontend=term >out.txt", 69,
         "joinapp: standard output is not a terminal"},
        {"env " + no_display + "TERM=dumb " + PROGRAM + " --type='Up Enter Enter Esc'", 0,
         "joinapp: running headless: TERM is dumb"},
    };
    for (const auto& c : cases) {
        Terminal terminal;
        ASSERT_TRUE(terminal.ok());
        const auto dir = kiv_test::fresh_folder("refused");
        const pid_t shell = terminal.start({"/bin/sh", "-c", c.command}, dir);
        const int status = terminal.until_exit(shell, 90s);
        ASSERT_NE(status, -1) << c.command << ": still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code)
            << c.command << ": " << terminal.tail();
        EXPECT_NE(terminal.output.find(c.says), std::string::npos) << c.command << ": " << terminal.tail();
        EXPECT_EQ(terminal.output.find("\x1b[?1049h"), std::string::npos) << c.command;
    }
}

// A job in the background leaves the terminal to the one in the foreground: under auto it runs
// headless, and with --frontend=term it stops, as shells expect, until it is brought back.
TEST(TerminalFrontend, ABackgroundJobLeavesTheTerminalAlone) {
    {
        Terminal terminal;
        ASSERT_TRUE(terminal.ok());
        const auto dir = kiv_test::fresh_folder("background-auto");
        const std::string job = "set -m; env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(PROGRAM) +
                                " --type='Up Enter Enter Esc' & wait $!; echo \"exit=$?\"";
        const pid_t shell = terminal.start({"/bin/bash", "-c", job}, dir);
        const int status = terminal.until_exit(shell, 90s);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_NE(terminal.output.find("exit=0"), std::string::npos) << terminal.tail();
        EXPECT_NE(terminal.output.find("joinapp: running headless: this job is in the background"),
                  std::string::npos)
            << terminal.tail();
        EXPECT_EQ(terminal.output.find("\x1b[?1049h"), std::string::npos);
    }
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &before), 0);
    const auto dir = kiv_test::fresh_folder("background-term");
    const auto trace = dir / "trace.jsonl";
    // The shell waits for the job to stop, says so, and brings it to the foreground.
    const std::string job =
        "set -m; " + std::string(PROGRAM) +
        " --frontend=term --trace=trace.jsonl & job=$!; "
        "for i in $(seq 900); do grep -q '^State:.T' /proc/$job/status && break; sleep 0.1; done; "
        "echo \"job: $(grep '^State:' /proc/$job/status)\"; fg; echo \"exit=$?\"";
    const pid_t shell = terminal.start({"/bin/bash", "-c", job}, dir);
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    // Nothing drawn before it stopped.
    const auto stopped = terminal.output.find("job: State:\tT (stopped)");
    ASSERT_NE(stopped, std::string::npos) << terminal.tail();
    EXPECT_GT(terminal.output.find("\x1b[?1049h"), stopped);
    terminal.type("\x1b[A");
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 1));
    terminal.type("\r");
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 2));
    terminal.type("\r");
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 3));
    terminal.type("\x1b");
    const int status = terminal.until_exit(shell, 90s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_NE(terminal.output.find("exit=0"), std::string::npos) << terminal.tail();
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &after), 0);
    EXPECT_TRUE(same_modes(before, after));
}

// A terminal that says it is 65535 cells each way is drawn in a part of it the run can afford.
TEST(TerminalFrontend, AnAbsurdlyLargeTerminalIsDrawnInAPartOfIt) {
    Terminal terminal(65535, 65535);
    ASSERT_TRUE(terminal.ok());
    const auto dir = kiv_test::fresh_folder("huge");
    const auto trace = dir / "trace.jsonl";
    const pid_t program = terminal.start({PROGRAM, "--frontend=term", "--trace=trace.jsonl"}, dir);
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    terminal.type("\x1b[A");
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 1));
    terminal.type("\x03");
    const int status = terminal.until_exit(program, 90s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << terminal.tail();
    // Drawn in its first 1000 x 1000 cells.
    EXPECT_NE(terminal.output.find("\x1b[1000;1H"), std::string::npos);
    EXPECT_EQ(terminal.output.find("\x1b[1001;"), std::string::npos);
}

// The answers a terminal gives to questions are no keys for the program.
TEST(TerminalFrontend, TheTerminalsAnswersAreNotTyped) {
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    const auto dir = kiv_test::fresh_folder("answers");
    const auto trace = dir / "trace.jsonl";
    const pid_t program = terminal.start({PROGRAM, "--frontend=term", "--trace=trace.jsonl"}, dir);
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    terminal.type("\x1b]11;rgb:0000/0000/0000\x1b\\\x1bP>|XTerm(388)\x1b\\\x1b[12;40R\x1b[?62;22c\x1b[A");
    ASSERT_TRUE(terminal.drain_until_events(trace, "key", 1));
    terminal.type("\x03");
    const int status = terminal.until_exit(program, 90s);
    ASSERT_NE(status, -1) << "still running";
    const auto keys = kiv_test::only(kiv_test::read_trace(trace), "key");
    ASSERT_EQ(keys.size(), 1u) << terminal.tail();
    EXPECT_EQ(keys[0].number("scan"), 0x48);  // Up, and nothing of the answers before it
}

}  // namespace
