// Outputs: what each kind of target becomes, and that a failure leaves the target as it was
// with nothing of ours beside it.
#include "host/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes through host::write_output and host::OutputFile to real files in a scratch folder, then
// reads back contents, permissions and folder listings. The fixture makes the folder afresh for
// each test, and comparing whole listings shows up a temporary file left behind. The last two
// tests follow an OutputFile through its life: open leaves the target alone, publish puts the new
// file under the name, commit finishes it, and destruction without either drops what was written.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed before put returns and the file is
// complete for the next step.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The span borrows the string's memory. A temporary passed here lives to the end of the calling
// statement, so the span must not be kept beyond it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets the tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

class OutputFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at once out of each other's folder.
        dir_ = fs::temp_directory_path() / ("kiv-output-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "elsewhere");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(OutputFileTest, EachKindOfTargetTakesTheOutputOrRefusesIt) {
    put(dir_ / "old", "old contents");
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so the check
    // below can tell kept permissions from default ones.
    fs::permissions(dir_ / "old", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    put(dir_ / "elsewhere" / "real", "old contents");
    fs::create_symlink(dir_ / "elsewhere" / "real", dir_ / "link");
    fs::create_symlink(dir_ / "elsewhere" / "made", dir_ / "dangling");
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    std::string from_fifo;
    // Opening a FIFO blocks until its other end is opened too, so the reader needs its own thread.
    // It reads until the writer closes.
    std::thread reader([&] {
        std::ifstream in(dir_ / "fifo", std::ios::binary);
        from_fifo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });

    const struct {
        const char* name;
        bool written;
        // Left empty for the FIFO, whose bytes the reader thread collects, and for the folder,
        // which takes none.
        fs::path holds;  // where the bytes end up, for a file
    } cases[] = {
        {"new", true, dir_ / "new"},
        {"old", true, dir_ / "old"},
        {"link", true, dir_ / "elsewhere" / "real"},
        {"dangling", true, dir_ / "elsewhere" / "made"},
        {"fifo", true, {}},
        {"folder", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(host::write_output((dir_ / c.name).string(), "the test", bytes_of("new bytes"), error),
                  c.written)
            << error;
        if (!c.holds.empty()) {
            EXPECT_EQ(read_all(c.holds), "new bytes");
        }
        if (!c.written) {
            EXPECT_NE(error.find("cannot write the test " + (dir_ / c.name).string()), std::string::npos)
                << error;
        }
    }
    // Must come before from_fifo is looked at, as the thread writes that string.
    reader.join();
    EXPECT_EQ(from_fifo, "new bytes");
    EXPECT_EQ(fs::status(dir_ / "old").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The links must still be links: the bytes went to what they point at and did not replace
    // them.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "fifo")));
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_EQ(names_in(dir_),
              (std::vector<std::string>{"dangling", "elsewhere", "fifo", "folder", "link", "new", "old"}));
    EXPECT_EQ(names_in(dir_ / "elsewhere"), (std::vector<std::string>{"made", "real"}));
}

TEST_F(OutputFileTest, AWriteThatFailsLeavesTheTargetAndNoTemporary) {
    put(dir_ / "old", "old contents");
    // A limit on file sizes stands for a disk with 4 bytes free.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers the soft limit and keeps the hard one, so the old value can be put back without
    // privileges. The output is 9 bytes and 4 fit, so the failure comes partway.
    const rlimit small{4, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // The limit covers the whole process, test output to a file included, so the result is kept
    // and checked once the limit is lifted.
    const bool written =
        host::write_output((dir_ / "old").string(), "the test", bytes_of("new bytes"), error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("old: File too large"), std::string::npos) << error;
    EXPECT_EQ(read_all(dir_ / "old"), "old contents");

    // Given up before the end: the same.
    {
        // The inner block destroys the file with neither publish nor commit called.
        host::OutputFile file;
        ASSERT_TRUE(file.open((dir_ / "old").string(), "the test", true, error)) << error;
        file.write(bytes_of("new bytes"));
    }
    EXPECT_EQ(read_all(dir_ / "old"), "old contents");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"elsewhere", "old"}));
}

TEST_F(OutputFileTest, APublishedFileIsWrittenOnUnderItsNameAndCanBeCutBack) {
    put(dir_ / "trace", "an old trace");
    host::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open((dir_ / "trace").string(), "the trace", true, error)) << error;
    EXPECT_EQ(read_all(dir_ / "trace"), "an old trace");
    ASSERT_TRUE(file.publish(error)) << error;
    EXPECT_EQ(read_all(dir_ / "trace"), "");
    file.write(bytes_of("one\ntwo\nthr"));
    // Read before commit, so a write to a published file must show under its name at once.
    EXPECT_EQ(read_all(dir_ / "trace"), "one\ntwo\nthr");
    // Of the 11 bytes, 8 are the two whole lines "one\ntwo\n"; the cut drops "thr". The next write
    // must start at 8, as one at 11 would leave a gap.
    EXPECT_TRUE(file.truncate(8));
    file.write(bytes_of("four\n"));
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(read_all(dir_ / "trace"), "one\ntwo\nfour\n");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"elsewhere", "trace"}));
}

}  // namespace
