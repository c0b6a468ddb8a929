// Runs ended from outside, in every frontend: SIGINT, SIGTERM and SIGHUP end the run as
// interrupted (130) with every file it writes whole, whatever holds the run up at that moment: a
// reader of standard error that has gone, a display that never answers, a terminal that takes no
// output, a module that is a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/spawn.h"
#include "tests/support/terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

struct Start {
    std::vector<std::string> args;  // the program first
    fs::path dir;
    std::vector<std::string> env;
    int stderr_fd = -1;      // else standard output and error go to a file beside the folder
    bool own_group = false;  // a process group of its own, as a shell starts a job
};

fs::path said_file(const fs::path& dir) { return dir.parent_path() / (dir.filename().string() + ".out"); }

// The program started in its folder, standard input closed; no file it writes grows past what
// a runaway run could fill the disk with.
kiv_test::Process start(const Start& s) {
    kiv_test::Spawn spawn(s.args);
    spawn.in(s.dir).no_input().output_and_errors(said_file(s.dir)).file_size_limit(1u << 30);
    spawn.env(kiv_test::leak_suppressions());
    if (s.stderr_fd >= 0) spawn.errors_to(s.stderr_fd);
    if (s.own_group) spawn.own_group();
    for (const std::string& e : s.env) spawn.env(e);
    return spawn.start();
}

bool wait_for_file(const fs::path& path, std::uintmax_t larger_than = 0, std::chrono::seconds limit = 90s) {
    const auto until = steady::now() + limit;
    std::error_code ec;
    while (steady::now() < until) {
        if (fs::exists(path, ec) && fs::file_size(path, ec) > larger_than && !ec) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// An output's temporary beside its target (".NAME.XXXXXX") has grown past `larger_than`.
bool wait_for_temporary(const fs::path& dir, const std::string& name, std::uintmax_t larger_than,
                        std::chrono::seconds limit = 90s) {
    const auto until = steady::now() + limit;
    while (steady::now() < until) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("." + name + ".", 0) == 0 && entry.file_size(ec) > larger_than && !ec) return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

// The trace ends on its exit line, every line whole.
void expect_whole_trace(const fs::path& trace, int code) {
    const std::string text = kiv_test::read_file(trace);
    ASSERT_FALSE(text.empty()) << "no trace";
    EXPECT_EQ(text.back(), '\n');
    const auto events = kiv_test::read_trace(trace);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().ev, "exit");
    if (events.back().ev == "exit") {
        EXPECT_EQ(events.back().number("code"), code);
    }
}

void expect_true_wav(const fs::path& wav) {
    const auto bytes = kiv_test::read_bytes(wav);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(le32(bytes, 4) + 8u, bytes.size()) << "RIFF size";
    EXPECT_EQ(le32(bytes, 40) + 44u, bytes.size()) << "data size";
    EXPECT_GT(le32(bytes, 40), 0u);
}

void expect_end_pictures(const fs::path& dir) {
    EXPECT_EQ(kiv_test::read_bytes(dir / "end.bin").size(), 4000u);
    const auto png = kiv_test::read_bytes(dir / "end.png");
    ASSERT_GT(png.size(), 20u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(png.data() + png.size() - 8, "IEND", 4), 0) << "the picture ends whole";
}

TEST(Stops, ASignalEndsAHeadlessRunWith130AndEveryFileWhole) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const auto dir = kiv_test::fresh_folder("headless-" + std::to_string(signal));
        // A run that would go on for days of virtual time; the snap says it has started.
        kiv_test::Process program =
            start({{PROGRAM, "--frontend=headless", "--type=Up Enter snap going wait 100000s Enter",
                    "--max-time=1000000", "--snaps=snaps", "--trace=t.jsonl", "--wav=a.wav", "--dump=end.bin",
                    "--screenshot=end.png"},
                   dir,
                   {}});
        ASSERT_TRUE(program.started()) << program.error();
        ASSERT_TRUE(wait_for_file(dir / "snaps" / "going.bin"));
        program.signal(signal);
        const kiv_test::Ended ended = program.wait(90s);
        EXPECT_TRUE(ended.exited_with(130)) << ended;
        EXPECT_NE(kiv_test::read_file(said_file(dir)).find("interrupted"), std::string::npos);
        expect_whole_trace(dir / "t.jsonl", 130);
        expect_true_wav(dir / "a.wav");
        expect_end_pictures(dir);
    }
}

TEST(Stops, AReaderOfStandardErrorThatHasGoneDoesNotEndTheRun) {
    const auto dir = kiv_test::fresh_folder("stderr-gone");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // The script is used up at the device menu: the run says so on standard error, then writes.
    kiv_test::Process program = start({{PROGRAM, "--frontend=headless", "--type=Up", "--trace=t.jsonl",
                                        "--dump=end.bin", "--screenshot=end.png"},
                                       dir,
                                       {},
                                       fds[1]});
    ::close(fds[1]);
    const kiv_test::Ended ended = program.wait(90s);
    EXPECT_TRUE(ended.exited_with(80)) << ended;
    expect_whole_trace(dir / "t.jsonl", 80);
    expect_end_pictures(dir);
}

TEST(Stops, AModuleThatIsAPipeIsRefusedNotWaitedFor) {
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a writer that never writes" : "no writer");
        const auto dir = kiv_test::fresh_folder(writer ? "fifo-writer" : "fifo");
        ASSERT_EQ(::mkfifo((dir / "KiV-APP.MOD").c_str(), 0644), 0);
        // Held open at both ends by the test, so that opening it would not wait but reading would.
        const int held = writer ? ::open((dir / "KiV-APP.MOD").c_str(), O_RDWR | O_CLOEXEC) : -1;
        // The sound card's menu entry loads the module; the logo; Esc ends the program.
        const kiv_test::Ended ended = start({{PROGRAM, "--frontend=headless", "--type=Enter Enter Esc",
                                              "--trace=t.jsonl", "--dump=end.bin"},
                                             dir,
                                             {}})
                                          .wait(90s);
        if (held >= 0) ::close(held);
        EXPECT_TRUE(ended.exited_with(0)) << ended;
        const auto setups = kiv_test::only(kiv_test::read_trace(dir / "t.jsonl"), "music");
        bool refused = false;
        for (const auto& call : setups) {
            if (call.text("call") == "MODSETUP") refused = call.number("status") != 0;
        }
        EXPECT_TRUE(refused) << "the module was not refused";
        EXPECT_EQ(kiv_test::read_bytes(dir / "end.bin").size(), 4000u);
    }
}

// An X server on a display number nobody uses that takes connections and never answers: a
// listening socket under the name the X library tries first, which nobody accepts from.
class SilentDisplay {
public:
    SilentDisplay() {
        const std::string sockets = kiv_test::read_file("/proc/net/unix");
        for (int n = 400; n < 800 && fd_ < 0; ++n) {
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                sockets.find("@" + name + "\n") != std::string::npos || fs::exists(name))
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                ::listen(fd, 16) == 0) {
                fd_ = fd;
                display_ = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay() {
        if (fd_ >= 0) ::close(fd_);
    }
    const std::string& display() const { return display_; }
    // A client is connected and waits for the answer.
    bool connected(std::chrono::seconds limit = 90s) const {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(limit.count() * 1000)) == 1;
    }
    // Lets the next client's connection be seen.
    void forget_client() const {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client >= 0) ::close(client);
    }

private:
    int fd_ = -1;
    std::string display_;
};

TEST(Stops, ADisplayThatNeverAnswersIsStoppedByASignalOrToldAfterAWhile) {
    SilentDisplay x;
    ASSERT_FALSE(x.display().empty());
    const std::vector<std::string> env{"DISPLAY=" + x.display(),
                                       "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=dummy",
                                       "ASAN_OPTIONS=detect_leaks=0"};
    for (const char* frontend : {"--frontend=sdl", "--frontend=auto"}) {
        SCOPED_TRACE(frontend);
        const auto dir = kiv_test::fresh_folder("silent-display");
        kiv_test::Process program = start({{PROGRAM, frontend, "--trace=t.jsonl"}, dir, env});
        ASSERT_TRUE(x.connected());
        program.signal(SIGTERM);
        const kiv_test::Ended ended = program.wait(90s);
        EXPECT_TRUE(ended.exited_with(130)) << ended;
        EXPECT_NE(kiv_test::read_file(said_file(dir)).find("interrupted"), std::string::npos);
        x.forget_client();
    }
    // Left alone, the window cannot start, and says why.
    const auto dir = kiv_test::fresh_folder("silent-display-told");
    const kiv_test::Ended ended = start({{PROGRAM, "--frontend=sdl"}, dir, env}).wait(90s);
    EXPECT_TRUE(ended.exited_with(69)) << ended;
    EXPECT_NE(kiv_test::read_file(said_file(dir)).find("does not answer"), std::string::npos);
}

TEST(Stops, ATerminalThatTakesNoOutputDoesNotHoldUpTheEnd) {
    kiv_test::Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &before), 0);
    const auto dir = kiv_test::fresh_folder("term-stuck");
    const pid_t program =
        terminal.start({PROGRAM, "--frontend=term", "--trace=t.jsonl", "--dump=end.bin", "--wav=a.wav"}, dir);
    ASSERT_TRUE(terminal.drain_until("SOUND BLASTER")) << terminal.tail();
    // As a terminal paused by its user: nothing the program writes gets through.
    ASSERT_EQ(::tcflow(terminal.slave(), TCOOFF), 0);
    ::kill(program, SIGTERM);
    const int status = terminal.until_exit(program, 90s);
    ::tcflow(terminal.slave(), TCOON);
    ASSERT_NE(status, -1) << "still running";
    const kiv_test::Ended ended = kiv_test::Ended::from_status(status);
    EXPECT_TRUE(ended.exited_with(130)) << ended;
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &after), 0);
    EXPECT_TRUE(kiv_test::same_modes(before, after));
    expect_whole_trace(dir / "t.jsonl", 130);
    expect_true_wav(dir / "a.wav");
    EXPECT_EQ(kiv_test::read_bytes(dir / "end.bin").size(), 4000u);
}

bool have_ffmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0;
}

TEST(Stops, ARecordingIsFinishedWhenTheWholeJobIsInterrupted) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto dir = kiv_test::fresh_folder("record-job");
    kiv_test::copy_from_pack(dir, {"vur.mod"});
    // Ctrl+C in the shell that started the job reaches every process of its group.
    kiv_test::Process program = start({{FLAMES, "--frontend=headless", "--max-time=100000", "--record=v.mp4",
                                        "--wav=a.wav", "--trace=t.jsonl"},
                                       dir,
                                       {},
                                       -1,
                                       true});
    // The WAV is written under a hidden name beside its own until it is complete.
    ASSERT_TRUE(wait_for_temporary(dir, "a.wav", 64 * 1024));
    program.signal_group(SIGINT);
    const kiv_test::Ended ended = program.wait(90s);
    EXPECT_TRUE(ended.exited_with(130)) << ended << kiv_test::read_file(said_file(dir));
    expect_whole_trace(dir / "t.jsonl", 130);
    expect_true_wav(dir / "a.wav");
    const auto probe = kiv_test::run_command("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                             (dir / "v.mp4").string() + "'");
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_GT(std::atof(probe.output.c_str()), 0.0) << probe.output;
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }
}

}  // namespace
