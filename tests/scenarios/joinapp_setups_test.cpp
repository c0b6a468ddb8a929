// Odd ways to start a program: closed standard streams, a folder that is gone, limits and key
// scripts at the edges of what they take. Each is told plainly, and nothing lands where it
// does not belong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The exit code of a shell's wait status, or -1 when it did not exit.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(JoinappSetups, ClosedStandardStreamsTakeNoFileOfTheRun) {
    for (const char* closing : {"2>&-", "<&- >&- 2>&-"}) {
        const auto dir = kiv_test::fresh_folder("closed");
        // The run ends at its time limit, which it says on standard error.
        const auto run = kiv_test::run_command(
            "{ cd " + quoted(dir) + " && exec " + quoted(PROGRAM) +
            " --type='Up Enter' --max-time=2 --trace=t.jsonl --dump=d.bin " + closing + "; }");
        EXPECT_EQ(exit_code(run.status), 81) << closing << ": " << run.output;
        std::ifstream trace(dir / "t.jsonl");
        int lines = 0;
        for (std::string line; std::getline(trace, line); ++lines) {
            ASSERT_TRUE(line.starts_with("{\"") && line.ends_with("}")) << closing << ": " << line;
        }
        EXPECT_GT(lines, 0) << closing;
        EXPECT_EQ(fs::file_size(dir / "d.bin"), 4000u) << closing;
    }
}

TEST(JoinappSetups, AFolderThatIsGoneIsToldPlainly) {
    const auto dir = kiv_test::fresh_folder("gone") / "here";
    fs::create_directories(dir);
    const auto run = kiv_test::run_command("cd " + quoted(dir) + " && rmdir " + quoted(dir) + " && " +
                                           quoted(PROGRAM) + " --type=Esc");
    EXPECT_EQ(exit_code(run.status), 69) << run.output;
    EXPECT_NE(
        run.output.find("joinapp: cannot run in the current folder, which is the PC's disk: it was deleted"),
        std::string::npos)
        << run.output;
}

TEST(JoinappSetups, TimeLimitsAreLimitsOrRefused) {
    const struct {
        const char* limit;
        int code;
        const char* says;
    } cases[] = {
        {"1e-10", 81, "time limit"},  // tiny, but a limit: the first frame ends the run
        {"0.5", 81, "time limit of 0.500000 s"},
        {"nan", 64, "--max-time takes a number of seconds above 0"},
        {"inf", 64, "--max-time takes"},
        {"-3", 64, "--max-time takes"},
        {"0", 64, "--max-time takes"},
        {"1e9", 64, "--max-time takes"},
    };
    const auto dir = kiv_test::fresh_folder("limits");
    for (const auto& c : cases) {
        // A script that would otherwise run out with the program waiting: 80.
        const auto run =
            kiv_test::run(PROGRAM, {"--type=Up Enter", std::string("--max-time=") + c.limit}, dir);
        EXPECT_EQ(run.exit_code, c.code) << c.limit << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.limit << " said: " << run.err;
    }
}

TEST(JoinappSetups, KeyScriptsThatAreNoFileOrTooLongAreRefused) {
    const auto dir = kiv_test::fresh_folder("scripts");
    fs::create_directory(dir / "folder.keys");
    {
        // 17 MB that cost no disk.
        std::ofstream(dir / "huge.keys").close();
        fs::resize_file(dir / "huge.keys", (std::uintmax_t{17} << 20));
    }
    const struct {
        const char* script;
        const char* says;
    } cases[] = {
        {"folder.keys", "cannot read the key script folder.keys: it is a folder, not a file"},
        {"huge.keys", "the key script huge.keys is longer than 16 MB"},
        {"missing.keys", "cannot read the key script missing.keys: No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto run = kiv_test::run(PROGRAM, {std::string("--keys=") + c.script}, dir);
        EXPECT_EQ(run.exit_code, 64) << c.script;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.script << " said: " << run.err;
    }
}

// Writes `piece` into the FIFO once, or again and again while anyone reads, from a thread.
class PipeWriter {
public:
    PipeWriter(const fs::path& fifo, std::string piece, bool endless)
        : fifo_(fifo), thread_([this, piece = std::move(piece), endless] {
              // A reader gone is told by EPIPE, here rather than to the whole test.
              sigset_t pipe_signal;
              sigemptyset(&pipe_signal);
              sigaddset(&pipe_signal, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
              const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
              if (fd < 0) return;
              do {
                  if (::write(fd, piece.data(), piece.size()) < 0) break;
              } while (endless);
              ::close(fd);
          }) {}
    // A writer still waiting for a reader, or writing for one, is let go.
    ~PipeWriter() {
        ::close(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        thread_.join();
    }

private:
    fs::path fifo_;
    std::thread thread_;
};

// A pipe is read as it comes: a short script runs, an endless one is cut off at the longest
// script taken, with a message instead of the memory running out.
TEST(JoinappSetups, AKeyScriptFromAPipeIsReadUpToTheLongestTaken) {
    const auto dir = kiv_test::fresh_folder("pipe");
    const auto fifo = dir / "keys.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        const PipeWriter writer(fifo, "Up Enter Enter Esc\n", false);
        const auto run = kiv_test::run(PROGRAM, {"--keys=keys.fifo", "--trace=t.jsonl"}, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(kiv_test::only(kiv_test::read_trace(dir / "t.jsonl"), "key").size(), 4u);
    }
    {
        const PipeWriter writer(fifo, std::string(65536, 'x'), true);
        const auto run = kiv_test::run(PROGRAM, {"--keys=keys.fifo"}, dir);
        EXPECT_EQ(run.exit_code, 64) << run.err;
        EXPECT_NE(run.err.find("the key script keys.fifo is longer than 16 MB"), std::string::npos)
            << run.err;
    }
}

// The peak memory of a run, in kilobytes.
long peak_kb(const std::vector<std::string>& args, const fs::path& dir, int& code) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        std::vector<std::string> text(args);
        std::vector<char*> argv;
        for (std::string& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    code = exit_code(status);
    return usage.ru_maxrss;
}

// A script costs the run about what its text does, not many times that.
TEST(JoinappSetups, ALongTextCostsAboutItsLength) {
    const auto dir = kiv_test::fresh_folder("long-text");
    constexpr std::size_t length = 10'000'000;
    {
        std::ofstream out(dir / "long.keys", std::ios::binary);
        out << "Up Enter Enter \"" << std::string(length, 'a') << "\"\n";
    }
    std::ofstream(dir / "short.keys") << "Up Enter Enter \"aaaa\"\n";
    int code = -1;
    const long small = peak_kb({PROGRAM, "--keys=short.keys", "--max-time=1"}, dir, code);
    EXPECT_EQ(code, 81);
    const long large = peak_kb({PROGRAM, "--keys=long.keys", "--max-time=1"}, dir, code);
    EXPECT_EQ(code, 81);
    ASSERT_GT(small, 0);
    // AddressSanitizer's allocator keeps freed memory in quarantine, which counts in the peak.
#ifdef KIV_SANITIZED
    constexpr std::size_t bytes_per_character = 8;
#else
    constexpr std::size_t bytes_per_character = 4;
#endif
    EXPECT_LT(large - small, static_cast<long>(bytes_per_character * length / 1024))
        << small << " KB against " << large << " KB";
}

TEST(JoinappSetups, WhatAScriptMessageQuotesIsEscaped) {
    const auto dir = kiv_test::fresh_folder("escaped");
    const auto run = kiv_test::run(PROGRAM, {"--type=Up \x1b[2J\x1b]0;owned\x07"}, dir);
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_NE(run.err.find(R"(line 1: unknown key "\x1b[2J\x1b]0;owned\x07")"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

}  // namespace
