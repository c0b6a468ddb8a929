// What the output options do with what their paths name: a device, a FIFO, a folder, a link,
// our own standard output by name, a full disk; each failure told with exit code 74, nothing
// destroyed and nothing removed but the run's own temporary files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/scenarios/faults.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

// NO SOUND, past the logo into the coder form, a snap there, a handle; then the script is used
// up while the form waits (exit 80).
const std::string form_run = "--type=Up Enter Enter Down Down Down Enter snap coder \"Night.Owl\" Enter Esc";
constexpr int script_used_up = 80;
constexpr int output_failed = 74;

// A device node of our own with the numbers of the machine's null (1, 3) or full (1, 7).
bool make_device(const fs::path& path, unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

bool is_device(const fs::path& path, unsigned minor) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, minor);
}

void write_text(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// The names in `dir`, hidden ones too: a temporary left behind shows here.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Everything written into a FIFO, read while the run goes. Whatever the run did, the reader is
// let go at the end by a writer of our own.
class FifoReader {
public:
    explicit FifoReader(const fs::path& path) : path_(path) {
        ok_ = ::mkfifo(path.c_str(), 0644) == 0;
        if (ok_) thread_ = std::thread([this] { read_all(); });
    }
    ~FifoReader() { finish(); }
    bool ok() const { return ok_; }
    std::string finish() {
        if (thread_.joinable()) {
            const int release = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (release >= 0) ::close(release);
            thread_.join();
        }
        return bytes_;
    }

private:
    void read_all() {
        const int fd = ::open(path_.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes_.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    }

    fs::path path_;
    bool ok_ = false;
    std::string bytes_;
    std::thread thread_;
};

struct Output {
    std::string option;  // "--dump="
    std::string file;    // its usual name
};
const std::vector<Output> end_outputs = {
    {"--trace=", "t.jsonl"}, {"--wav=", "s.wav"}, {"--dump=", "d.bin"}, {"--screenshot=", "s.png"}};

TEST(OutputOptions, AFullDeviceIsToldAndKeptAndAFolderIsRefusedBeforeTheRun) {
    for (const Output& output : end_outputs) {
        SCOPED_TRACE(output.option);
        const auto dir = kiv_test::fresh_folder(output.file);
        if (!make_device(dir / "full", 7)) GTEST_SKIP() << "this machine makes no device nodes";
        const auto full = kiv_test::run(PROGRAM, {form_run, output.option + "full"}, dir);
        EXPECT_EQ(full.exit_code, output_failed) << full.err;
        EXPECT_NE(full.err.find("full: No space left on device"), std::string::npos) << full.err;
        EXPECT_TRUE(is_device(dir / "full", 7));
        // What the program wrote is there: the run went on.
        EXPECT_TRUE(fs::exists(dir / "NightOwl.APP"));

        fs::remove(dir / "NightOwl.APP");
        fs::create_directory(dir / "folder");
        const auto folder = kiv_test::run(PROGRAM, {form_run, output.option + "folder"}, dir);
        EXPECT_EQ(folder.exit_code, output_failed) << folder.err;
        EXPECT_NE(folder.err.find("folder: it is a folder"), std::string::npos) << folder.err;
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
        EXPECT_FALSE(fs::exists(dir / "NightOwl.APP")) << "the run should not have started";
        // The first run's snap, and nothing else beside the targets.
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"coder.bin", "coder.png", "folder", "full"}));
    }
}

TEST(OutputOptions, PathsThatCannotBeWrittenAreToldBeforeTheRun) {
    const auto dir = kiv_test::fresh_folder("start");
    write_text(dir / "afile", "mine");
    const std::vector<std::string> cases = {"--dump=none/d.bin", "--screenshot=none/s.png", "--snaps=afile",
                                            "--trace=none/t.jsonl", "--wav=afile/s.wav"};
    for (const std::string& option : cases) {
        SCOPED_TRACE(option);
        const auto run = kiv_test::run(PROGRAM, {form_run, option}, dir);
        EXPECT_EQ(run.exit_code, output_failed) << run.err;
        EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "NightOwl.APP")) << "the run should not have started";
        EXPECT_EQ(kiv_test::read_file(dir / "afile"), "mine");
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"afile"}));
    }
}

TEST(OutputOptions, ADiskThatFillsUpIsToldAndLeavesWhatWasThere) {
    const auto reference_dir = kiv_test::fresh_folder("reference");
    const auto reference = kiv_test::run(PROGRAM, {form_run, "--trace=t.jsonl"}, reference_dir);
    ASSERT_EQ(reference.exit_code, script_used_up) << reference.err;
    const std::string whole_trace = kiv_test::read_file(reference_dir / "t.jsonl");
    ASSERT_GT(whole_trace.size(), 1000u);

    const struct {
        std::string option, file;
        rlim_t room;
    } cases[] = {
        {"--dump=", "d.bin", 1000},
        {"--screenshot=", "s.png", 1000},
        {"--wav=", "s.wav", 100'000},
        {"--snaps=", "snaps/coder.png", 1000},
        {"--snaps=", "snaps/coder.bin", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + c.file);
        const auto dir = kiv_test::fresh_folder(c.file.substr(c.file.find('/') + 1));
        const fs::path file = dir / c.file;
        fs::create_directories(file.parent_path());
        write_text(file, "what was there");
        const std::string option =
            c.option + (c.option == "--snaps=" ? file.parent_path().filename().string() : c.file);
        const auto run = kiv_test::run_beside(PROGRAM, {form_run, option}, dir, c.room);
        EXPECT_EQ(run.exit_code, output_failed) << run.out;
        EXPECT_NE(run.out.find(c.file + ": File too large"), std::string::npos) << run.out;
        EXPECT_EQ(kiv_test::read_file(file), "what was there");
        for (const std::string& name : names_in(file.parent_path()))
            EXPECT_NE(name.front(), '.') << "a temporary was left behind: " << name;
    }

    // The trace starts over at the start of the run; what reached the disk ends on a whole line.
    const auto dir = kiv_test::fresh_folder("trace");
    const auto run = kiv_test::run_beside(PROGRAM, {form_run, "--trace=t.jsonl"}, dir, 700);
    EXPECT_EQ(run.exit_code, output_failed) << run.out;
    EXPECT_NE(run.out.find("cannot write the trace file t.jsonl: File too large"), std::string::npos)
        << run.out;
    const std::string cut = kiv_test::read_file(dir / "t.jsonl");
    ASSERT_FALSE(cut.empty());
    EXPECT_LE(cut.size(), 700u);
    EXPECT_EQ(cut.back(), '\n');
    EXPECT_EQ(cut, whole_trace.substr(0, cut.size()));
}

TEST(OutputOptions, StreamsAreWrittenInPlace) {
    const auto regular_dir = kiv_test::fresh_folder("regular");
    const auto regular =
        kiv_test::run(PROGRAM, {form_run, "--trace=t.jsonl", "--wav=s.wav", "--dump=d.bin"}, regular_dir);
    ASSERT_EQ(regular.exit_code, script_used_up) << regular.err;
    const std::string wav = kiv_test::read_file(regular_dir / "s.wav");
    ASSERT_GT(wav.size(), 44u);

    const auto dir = kiv_test::fresh_folder("fifo");
    FifoReader trace(dir / "trace"), sound(dir / "sound");
    ASSERT_TRUE(trace.ok() && sound.ok());
    if (!make_device(dir / "null", 3)) GTEST_SKIP() << "this machine makes no device nodes";
    // Our own standard output by a name in the folder.
    fs::create_symlink("/proc/self/fd/1", dir / "out");
    const auto run = kiv_test::run(
        PROGRAM, {form_run, "--trace=trace", "--wav=sound", "--dump=out", "--screenshot=null"}, dir);
    EXPECT_EQ(run.exit_code, script_used_up) << run.err;
    EXPECT_EQ(trace.finish(), kiv_test::read_file(regular_dir / "t.jsonl"));
    const std::string streamed = sound.finish();
    ASSERT_EQ(streamed.size(), wav.size());
    // A stream cannot go back to its header: its lengths say they are unknown, as a streamed
    // WAV's do; the samples are the file's.
    EXPECT_EQ(streamed.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(streamed.substr(40, 4), std::string(4, '\xFF'));
    EXPECT_EQ(streamed.substr(0, 4), wav.substr(0, 4));
    EXPECT_EQ(streamed.substr(8, 32), wav.substr(8, 32));
    EXPECT_EQ(streamed.substr(44), wav.substr(44));
    EXPECT_EQ(run.out, kiv_test::read_file(regular_dir / "d.bin"));
    EXPECT_TRUE(fs::is_symlink(dir / "out"));
    EXPECT_TRUE(is_device(dir / "null", 3));
}

bool have_ffmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

TEST(OutputOptions, ARecordingTakesOnlyARegularFileAndTouchesNothingPlantedBesideIt) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto dir = kiv_test::fresh_folder("record");
    const fs::path outside = kiv_test::fresh_folder("outside");
    write_text(outside / "log", "keep the log");
    write_text(outside / "part", "keep the part");
    write_text(outside / "linked.mp4", "an old video");
    // Names the recording once used for its work, planted as links to files elsewhere.
    fs::create_symlink(outside / "log", dir / ".v.mp4.ffmpeg.log");
    fs::create_symlink(outside / "part", dir / ".v.mp4.part.mp4");
    fs::create_symlink(outside / "linked.mp4", dir / "link.mp4");
    const auto made = kiv_test::run(PROGRAM, {form_run, "--record=v.mp4"}, dir);
    EXPECT_EQ(made.exit_code, script_used_up) << made.err;
    EXPECT_EQ(kiv_test::read_file(dir / "v.mp4").substr(4, 4), "ftyp");
    EXPECT_EQ(kiv_test::read_file(outside / "log"), "keep the log");
    EXPECT_EQ(kiv_test::read_file(outside / "part"), "keep the part");
    EXPECT_TRUE(fs::is_symlink(dir / ".v.mp4.ffmpeg.log"));
    EXPECT_TRUE(fs::is_symlink(dir / ".v.mp4.part.mp4"));

    // Through a link, the file it names takes the video and the link stays.
    const auto linked = kiv_test::run(PROGRAM, {form_run, "--record=link.mp4"}, dir);
    EXPECT_EQ(linked.exit_code, script_used_up) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.mp4"));
    EXPECT_EQ(kiv_test::read_file(outside / "linked.mp4").substr(4, 4), "ftyp");

    // A device or our own standard output is no place for an MP4: refused before the run.
    if (!make_device(dir / "null", 3)) GTEST_SKIP() << "this machine makes no device nodes";
    fs::create_symlink("/proc/self/fd/1", dir / "out");
    for (const std::string name : {"null", "out"}) {
        SCOPED_TRACE(name);
        const auto refused = kiv_test::run(PROGRAM, {form_run, "--record=" + name}, dir);
        EXPECT_EQ(refused.exit_code, output_failed) << refused.err;
        EXPECT_NE(refused.err.find("a video needs a regular file"), std::string::npos) << refused.err;
        EXPECT_TRUE(refused.out.empty());
    }
    EXPECT_TRUE(is_device(dir / "null", 3));
    EXPECT_TRUE(fs::is_symlink(dir / "out"));
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{".v.mp4.ffmpeg.log", ".v.mp4.part.mp4", "NightOwl.APP", "coder.bin",
                                        "coder.png", "link.mp4", "null", "out", "v.mp4"}));
}

}  // namespace
