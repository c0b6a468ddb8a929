// joinapp when the world fails it: a full disk, a read-only folder, a write-protected file, a
// module that is no module, too little memory. The run always goes on, a file's trouble is told
// in the form's bottom row, a module's is the setup status (whose message the logo then covers),
// and the next form works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app_file.h"
#include "faults.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// PC SPEAKER; the logo; the ANSi form as Night.Owl with a comment; then the literature form as
// Other, and out. Snaps while the first form's questions wait, and on both comments pages.
std::string two_forms(const std::string& device = "Enter ") {
    std::string keys = "--type=" + device + "Enter Enter \"Night.Owl\" Enter snap told ";
    for (int q = 1; q < 15; ++q) keys += "\"" + std::to_string(q) + "\" Enter ";
    keys += "snap comments \"first\" Esc Down Enter \"Other\" Enter ";
    for (int q = 1; q < 15; ++q) keys += "Enter ";
    keys += "snap again \"second\" Esc Esc";
    return keys;
}

std::string bottom_row(const fs::path& dir, const std::string& snap) {
    return kiv_test::dump_row(kiv_test::read_bytes(dir / "s" / (snap + ".bin")), 24);
}

// The files of a run without faults, to hold the others against.
struct Reference {
    std::string night_owl, other;
};
const Reference& reference() {
    static const Reference files = [] {
        const kiv_test::Unfingerprinted shared;
        const auto dir = kiv_test::fresh_folder("reference");
        const auto run = kiv_test::run(PROGRAM, {two_forms()}, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return Reference{kiv_test::read_file(dir / "NightOwl.APP"), kiv_test::read_file(dir / "Other.APP")};
    }();
    return files;
}

void expect_whole_application(const std::string& file, const char* what) {
    app_file::App app;
    EXPECT_EQ(app_file::parse(file, app), "") << what;
    EXPECT_FALSE(app.comments.empty()) << what;
}

TEST(JoinappFaults, DiskFullAtTheFirstByteIsToldAndTheNextFormWorks) {
    const auto dir = kiv_test::fresh_folder("full");
    const auto run =
        kiv_test::run_beside(PROGRAM, {two_forms(), "--snaps=s"}, dir, RLIM_INFINITY, {"NightOwl.APP"});
    if (run.exit_code == kiv_test::no_full_disk)
        GTEST_SKIP() << "this machine gives the test no disk of its own";
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (const char* snap : {"told", "comments"}) {
        EXPECT_NE(bottom_row(dir, snap).find("Cannot write NightOwl.APP: disk full"), std::string::npos)
            << snap << ": " << bottom_row(dir, snap);
    }
    EXPECT_EQ(bottom_row(dir, "again").find("Cannot"), std::string::npos)
        << "the next form starts untroubled";
    EXPECT_EQ(kiv_test::read_file(dir / "Other.APP"), reference().other);
}

TEST(JoinappFaults, DiskFullingUpInsideAFormKeepsWhatWasWrittenAndTheRunGoesOn) {
    constexpr rlim_t room = 300;
    const auto dir = kiv_test::fresh_folder("filling");
    const auto run = kiv_test::run_beside(PROGRAM, {two_forms()}, dir, room);
    // The script's snaps find no room either: each is told, and the run ends with the exit
    // code that says an output could not be written.
    ASSERT_EQ(run.exit_code, 74) << run.out;
    EXPECT_NE(run.out.find("cannot write the snap ./told.png: File too large"), std::string::npos) << run.out;
    // Each file holds what fitted, byte for byte, and nothing after the write that failed.
    EXPECT_EQ(kiv_test::read_file(dir / "NightOwl.APP"), reference().night_owl.substr(0, room));
    EXPECT_EQ(kiv_test::read_file(dir / "Other.APP"), reference().other.substr(0, room));
}

TEST(JoinappFaults, ReadOnlyFolderIsToldInEveryFormAndTheRunEndsNormally) {
    const auto dir = kiv_test::fresh_folder("readonly");
    fs::create_directory(dir / "s");
    {
        const kiv_test::Unwritable guard(dir);
        if (guard.writable()) GTEST_SKIP() << "this machine lets the test write into any folder";
        const auto run = kiv_test::run_beside(PROGRAM, {two_forms(), "--snaps=s"}, dir);
        ASSERT_EQ(run.exit_code, 0) << run.out;
        EXPECT_NE(bottom_row(dir, "told").find("Cannot create NightOwl.APP: file access denied"),
                  std::string::npos)
            << bottom_row(dir, "told");
        EXPECT_NE(bottom_row(dir, "again").find("Cannot create Other.APP: file access denied"),
                  std::string::npos)
            << bottom_row(dir, "again");
    }
    EXPECT_FALSE(fs::exists(dir / "NightOwl.APP"));
    EXPECT_FALSE(fs::exists(dir / "Other.APP"));
}

TEST(JoinappFaults, WriteProtectedApplicationIsKeptAndTold) {
    const auto dir = kiv_test::fresh_folder("protected");
    const std::string earlier = "an earlier application\r\n";
    write_file(dir / "NightOwl.APP", earlier);
    fs::permissions(dir / "NightOwl.APP",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto run = kiv_test::run(PROGRAM, {two_forms(), "--snaps=s"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(bottom_row(dir, "comments").find("Cannot create NightOwl.APP: file access denied"),
              std::string::npos)
        << bottom_row(dir, "comments");
    EXPECT_EQ(kiv_test::read_file(dir / "NightOwl.APP"), earlier);
    EXPECT_EQ(kiv_test::read_file(dir / "Other.APP"), reference().other);
}

// The handle makes the file's name, so it can name a link out of the folder or a file another run
// is writing. Each is told, nothing outside the folder is touched, and the next form works.
TEST(JoinappFaults, NamesThatLeadOutOrAreTakenAreToldAndTheNextFormWorks) {
    const struct {
        const char* what;
        const char* handle;
        const char* told;
    } cases[]{
        {"a link out of the folder", "Night.Owl", "Cannot create NightOwl.APP: file access denied"},
        {"a file another run writes", "Night.Owl",
         "Cannot create NightOwl.APP: file in use by another program"},
    };
    for (const auto& c : cases) {
        const auto dir = kiv_test::fresh_folder(std::string("taken-") + c.what);
        const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside");
        fs::create_directories(outside);
        write_file(outside / "victim.txt", "victim");
        write_file(dir / "Taken.txt", "taken");
        int holder = -1;
        if (c.what[2] == 'l') {
            fs::create_symlink(fs::path("..") / outside.filename() / "victim.txt", dir / "NightOwl.APP");
        } else if (c.what[2] == 'f') {
            // Another run's DOS holds it open for writing as any run of ours does.
            write_file(dir / "NightOwl.APP", "another run's answers");
            holder = open((dir / "NightOwl.APP").c_str(), O_RDWR | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
        }
        std::string keys = two_forms();
        keys.replace(keys.find("Night.Owl"), 9, c.handle);
        const auto run = kiv_test::run(PROGRAM, {keys, "--snaps=s"}, dir);
        if (holder >= 0) close(holder);
        ASSERT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
        EXPECT_NE(bottom_row(dir, "comments").find(c.told), std::string::npos)
            << c.what << ": " << bottom_row(dir, "comments");
        EXPECT_EQ(bottom_row(dir, "again").find("Cannot"), std::string::npos) << c.what;
        EXPECT_EQ(kiv_test::read_file(dir / "Other.APP"), reference().other) << c.what;
        EXPECT_EQ(kiv_test::read_file(outside / "victim.txt"), "victim") << c.what;
        if (holder >= 0) {
            EXPECT_EQ(kiv_test::read_file(dir / "NightOwl.APP"), "another run's answers");
        }
        fs::remove_all(outside);
    }
}

TEST(JoinappFaults, ModulesThatAreNoModAreToldAndTheRunGoesOnWithoutMusic) {
    const std::vector<std::uint8_t> good = kiv_test::read_bytes(kiv_test::pack_dir() / "KiV-APP.MOD");
    std::mt19937 random(16);
    std::string noise(5000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string six(good.begin(), good.end());
    six.replace(1080, 4, "6CHN");
    std::string extended = "Extended Module: KiV-APP           \x1A" + std::string(400, '\0');
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an empty file", ""},
        {"the header alone", std::string(good.begin(), good.begin() + 1084)},
        {"cut short in its samples", std::string(good.begin(), good.end() - 100)},
        {"random bytes", noise},
        {"a six-channel module", six},
        {"an extended module", extended},
    };
    for (const auto& c : cases) {
        const auto dir = kiv_test::fresh_folder(std::string("module-") + c.what);
        write_file(dir / "KiV-APP.MOD", c.bytes);
        // SOUND BLASTER, then the two forms.
        const auto run = kiv_test::run(PROGRAM, {two_forms("Down Enter "), "--trace=t.jsonl"}, dir);
        ASSERT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
        for (const auto& e : kiv_test::music_calls(kiv_test::read_trace(dir / "t.jsonl"), "MODSETUP")) {
            EXPECT_EQ(e.number("status"), 1) << c.what;
        }
        EXPECT_EQ(kiv_test::read_file(dir / "NightOwl.APP"), reference().night_owl) << c.what;
    }
}

TEST(JoinappFaults, LessMemoryThanTheModuleNeedsIsOutOfMemoryAndTheFormsStillWork) {
    const std::size_t module = fs::file_size(kiv_test::pack_dir() / "KiV-APP.MOD");
    int told = 0, played = 0;
    for (const int kb : {512, 256, 64, 48, 44, 43, 40, 16, 4, 1}) {
        const auto dir = kiv_test::fresh_folder("mem" + std::to_string(kb));
        kiv_test::copy_from_pack(dir, {"KiV-APP.MOD"});
        const auto run =
            kiv_test::run(PROGRAM, {two_forms(), "--mem=" + std::to_string(kb), "--trace=t.jsonl"}, dir);
        ASSERT_EQ(run.exit_code, 0) << kb << " KB: " << run.err;
        std::int64_t status = -1;
        for (const auto& e : kiv_test::music_calls(kiv_test::read_trace(dir / "t.jsonl"), "MODSETUP")) {
            status = e.number("status");
        }
        const std::size_t heap = static_cast<std::size_t>(kb) * 1024;
        if (heap < module) {
            EXPECT_EQ(status, 4) << kb << " KB";
        } else if (heap >= module + 1024) {
            EXPECT_EQ(status, 0) << kb << " KB";
        }
        told += status == 4 ? 1 : 0;
        played += status == 0 ? 1 : 0;
        EXPECT_EQ(kiv_test::read_file(dir / "NightOwl.APP"), reference().night_owl) << kb << " KB";
        expect_whole_application(kiv_test::read_file(dir / "Other.APP"), "Other.APP");
    }
    EXPECT_GT(told, 0);
    EXPECT_GT(played, 0);
}

}  // namespace
