// netapp, the fire demo and the intro when the world fails them: a full disk, a folder they
// cannot write in, a damaged sound driver, an intro without its picture, too little memory at
// each allocation. Each outcome is the run-time's report with its exit code, or the run going on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "faults.h"
#include "netapp_file.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using kiv_test::Event;

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// netapp from its opening note to the end: the kit's device (h: PC speaker), the file name,
// fourteen answers and three statement lines, the demo left after a second.
std::string whole_form(const std::string& file_name, const std::string& device = "h") {
    std::string keys = "--type=Enter \"" + device + "\" Enter \"" + file_name + "\" Enter wait 3s ";
    for (int k = 1; k <= 14; ++k) keys += "\"answer " + std::to_string(k) + "\" Enter ";
    keys +=
        "wait 1s Enter wait 1s \"first\" Enter \"second\" Enter \"third\" Enter wait 1s Enter wait 1s Enter ";
    return keys + "wait 1s Enter wait 1s Esc";
}

fs::path netapp_folder(const std::string& name) {
    const auto dir = kiv_test::fresh_folder(name);
    kiv_test::copy_from_pack(dir, {"flames.exe", "vur.mod"});
    return dir;
}

const std::string& reference_application() {
    static const std::string file = [] {
        const kiv_test::Unfingerprinted shared;
        const auto dir = netapp_folder("reference");
        const auto run = kiv_test::run(PROGRAM, {whole_form("x.app")}, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return kiv_test::read_file(dir / "x.app");
    }();
    return file;
}

bool reported_on_screen(const fs::path& dump, const std::string& report) {
    const auto screen = kiv_test::read_bytes(dump);
    for (int row = 0; row < 25; ++row)
        if (kiv_test::dump_row(screen, row).find(report) == 0) return true;
    return false;
}

TEST(NetappFaults, ReferenceApplicationReadsBack) {
    netapp_file::App app;
    ASSERT_EQ(netapp_file::parse(reference_application(), app), "");
    EXPECT_EQ(app.answers[13], "answer 14");
    EXPECT_EQ(app.statements[2], "third");
}

TEST(NetappFaults, FullDiskIsDiskWriteErrorAndTheLinesThatFittedAreKept) {
    const std::string report = "Runtime error 101: disk write error (x.app)";
    {
        const auto dir = netapp_folder("devfull");
        const auto run = kiv_test::run_beside(PROGRAM, {whole_form("x.app"), "--dump=d.bin"}, dir,
                                              RLIM_INFINITY, {"x.app"});
        if (run.exit_code == kiv_test::no_full_disk)
            GTEST_SKIP() << "this machine gives the test no disk of its own";
        EXPECT_EQ(run.exit_code, 101);
        EXPECT_EQ(run.out, report + "\n");
        EXPECT_TRUE(reported_on_screen(dir / "d.bin", report));
    }
    // A disk that fills up on the way: inside the first line, inside a later one, near the end.
    // The limit holds for the report's own file too, so it leaves the report room and there is
    // no dump.
    for (const rlim_t room : {rlim_t{50}, rlim_t{300}, rlim_t{700}}) {
        const auto dir = netapp_folder("filling" + std::to_string(room));
        const auto run = kiv_test::run_beside(PROGRAM, {whole_form("x.app")}, dir, room);
        EXPECT_EQ(run.exit_code, 101) << room << ": " << run.out;
        EXPECT_EQ(run.out, report + "\n") << room;
        EXPECT_EQ(kiv_test::read_file(dir / "x.app"), reference_application().substr(0, room)) << room;
    }
}

// A name DOS refuses at the end ends the run with the run-time's report and that error, as ever,
// and the answers are kept aside in the first free rescue file, said on the screen.
TEST(NetappFaults, ANameRefusedAtTheEndKeepsTheAnswersAside) {
    const struct {
        const char* what;
        const char* name;  // as typed
        int code;
        const char* report;
    } cases[]{
        {"joinapp's program", "JOINAPP", 5, "Runtime error 5: file access denied (JOINAPP)"},
        {"netapp's own program", "netapp", 5, "Runtime error 5: file access denied (netapp)"},
        {"a folder link out", "lnk\\\\evil.txt", 5, "Runtime error 5: file access denied (lnk\\evil.txt)"},
        {"a file link out", "NightOwl.APP", 5, "Runtime error 5: file access denied (NightOwl.APP)"},
        {"a printer", "LPT1", 29, "Runtime error 29: write fault (LPT1)"},
    };
    for (const auto& c : cases) {
        const auto dir = netapp_folder(std::string("refused-") + c.what);
        const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside");
        fs::create_directories(outside);
        std::ofstream(outside / "victim.txt", std::ios::binary) << "victim";
        fs::copy_file(kiv_test::pack_dir() / "joinapp", dir / "joinapp");
        fs::copy_file(kiv_test::pack_dir() / "netapp", dir / "netapp");
        fs::create_directory_symlink(fs::path("..") / outside.filename(), dir / "lnk");
        fs::create_symlink(fs::path("..") / outside.filename() / "victim.txt", dir / "NightOwl.APP");
        // An earlier rescue stays: the answers go to the next free name.
        const bool earlier = c.code == 29;
        if (earlier) std::ofstream(dir / "NETAPP.SAV", std::ios::binary) << "earlier";
        const std::string kept = earlier ? "NETAPP1.SAV" : "NETAPP.SAV";

        const auto run = kiv_test::run(PROGRAM, {whole_form(c.name), "--dump=d.bin"}, dir);
        EXPECT_EQ(run.exit_code, c.code) << c.what;
        EXPECT_EQ(run.err, std::string(c.report) + "\n") << c.what;
        EXPECT_TRUE(reported_on_screen(dir / "d.bin", c.report)) << c.what;
        EXPECT_TRUE(reported_on_screen(dir / "d.bin", "The answers are kept in " + kept + ".")) << c.what;
        EXPECT_EQ(kiv_test::read_file(dir / kept), reference_application()) << c.what;
        if (earlier) {
            EXPECT_EQ(kiv_test::read_file(dir / "NETAPP.SAV"), "earlier");
        }
        for (const char* program : {"joinapp", "netapp"}) {
            EXPECT_EQ(kiv_test::read_bytes(dir / program),
                      kiv_test::read_bytes(kiv_test::pack_dir() / program))
                << c.what << ": " << program;
        }
        EXPECT_EQ(kiv_test::read_file(outside / "victim.txt"), "victim") << c.what;
        EXPECT_FALSE(fs::exists(outside / "evil.txt")) << c.what;
        fs::remove_all(outside);
    }
}

TEST(NetappFaults, ReadOnlyFolderIsFileAccessDenied) {
    const auto dir = netapp_folder("readonly");
    const std::string report = "Runtime error 5: file access denied (x.app)";
    {
        const kiv_test::Unwritable guard(dir);
        if (guard.writable()) GTEST_SKIP() << "this machine lets the test write into any folder";
        const auto run = kiv_test::run_beside(PROGRAM, {whole_form("x.app")}, dir);
        EXPECT_EQ(run.exit_code, 5);
        EXPECT_EQ(run.out, report + "\n");
    }
    EXPECT_FALSE(fs::exists(dir / "x.app"));
}

// The module, then the fire demo, want memory netapp's heap may not have: the music is left
// out with the kit's Out of Memory, the demo is passed over when DOS has no room for it, and the
// application is written all the same.
TEST(NetappFaults, LessMemoryLeavesOutTheMusicOrTheDemoAndTheApplicationIsWritten) {
    int silent = 0, no_demo = 0, demo = 0;
    for (const int kb : {560, 200, 150, 140, 136, 132, 128, 100, 64, 48, 40, 16, 1}) {
        const auto dir = netapp_folder("mem" + std::to_string(kb));
        const auto run = kiv_test::run(
            PROGRAM, {whole_form("x.app"), "--mem=" + std::to_string(kb), "--trace=t.jsonl"}, dir);
        ASSERT_EQ(run.exit_code, 0) << kb << " KB: " << run.err;
        const auto events = kiv_test::read_trace(dir / "t.jsonl");
        std::int64_t status = -1;
        for (const Event& e : kiv_test::only(events, "music"))
            if (e.text("call") == "MODSETUP") status = e.number("status");
        EXPECT_TRUE(status == 0 || status == 4) << kb << " KB: " << status;
        silent += status == 4 ? 1 : 0;
        const auto execs = kiv_test::only(events, "exec");
        ASSERT_EQ(execs.size(), 1u) << kb;
        const bool started = execs[0].line.find("\"started\":true") != std::string::npos;
        // Less memory never brings the music or the demo back.
        EXPECT_FALSE(started && no_demo > 0) << kb << " KB";
        EXPECT_FALSE(status == 0 && silent > 0) << kb << " KB";
        demo += started ? 1 : 0;
        no_demo += started ? 0 : 1;
        EXPECT_EQ(kiv_test::read_file(dir / "x.app"), reference_application()) << kb << " KB";
    }
    EXPECT_GT(silent, 0);
    EXPECT_GT(no_demo, 0);
    EXPECT_GT(demo, 0);
    std::cout << "[ faults   ] netapp --mem: " << silent << " without music, " << no_demo
              << " without the demo\n";
}

// The intro's tests run it from the pack folder's copy.
fs::path intro_folder(const std::string& name) {
    const auto dir = kiv_test::fresh_folder(name);
    kiv_test::copy_from_pack(dir, {"TORKIV.EXE", "SBLASTER.000", "TORKIV.000"});
    return dir;
}
const std::string dialog = "--type=Enter Enter Enter Enter Enter ";
const std::string whole_show = dialog + "wait 25s Space wait 6s Space";

TEST(IntroFaults, DamagedSoundDriverStopsWithTheErrorItAmountsTo) {
    const auto good = kiv_test::read_bytes(kiv_test::pack_dir() / "SBLASTER.000");
    ASSERT_GT(good.size(), 20u);
    const auto with_word = [&](std::size_t word, std::uint16_t value) {
        auto bytes = good;
        bytes[word * 2] = static_cast<std::uint8_t>(value);
        bytes[word * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
        return bytes;
    };
    auto oversized = good;
    oversized.resize(14 + 40'000 + 1, 0);
    auto garbled = good;
    garbled[16] ^= 0x01;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int code;
    } cases[] = {
        {"an empty file", {}, 100},
        {"half a header", {good.begin(), good.begin() + 9}, 100},
        {"the header alone", {good.begin(), good.begin() + 14}, 100},
        {"cut inside the data block", {good.begin(), good.end() - 4}, 100},
        {"an image larger than its block", oversized, 201},
        {"an entry beyond the block", with_word(3, 0xFFF0), 201},
        {"an entry into the identity text", with_word(2, 10), 209},
        {"a damaged word early in the image", garbled, 209},
    };
    for (const auto& c : cases) {
        const auto dir = intro_folder(std::string("driver-") + c.what);
        write_bytes(dir / "SBLASTER.000", c.bytes);
        const auto run = kiv_test::run(dir / "TORKIV.EXE", {whole_show, "--dump=d.bin"}, dir);
        EXPECT_EQ(run.exit_code, c.code) << c.what << ": " << run.err;
        const std::string report = "Runtime error " + std::to_string(c.code) + ": ";
        EXPECT_EQ(run.err.rfind(report, 0), 0u) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("SBLASTER.000"), std::string::npos) << c.what << ": " << run.err;
        EXPECT_TRUE(reported_on_screen(dir / "d.bin", report)) << c.what;
    }
}

// The intro built without its trailer shows the last bytes of its own program as the picture and
// colour table, and runs to its end like the real one.
TEST(IntroFaults, WithoutTheTrailerTheShowRunsToItsEnd) {
    const auto dir = intro_folder("no-trailer");
    const auto with_trailer = kiv_test::run(dir / "TORKIV.EXE", {whole_show, "--dump=d.bin"}, dir);
    ASSERT_EQ(with_trailer.exit_code, 0) << with_trailer.err;
    fs::remove(dir / "TORKIV.EXE");
    fs::copy_file(fs::path(INTRO), dir / "TORKIV.EXE");
    const auto run = kiv_test::run(dir / "TORKIV.EXE", {whole_show, "--dump=e.bin"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(kiv_test::read_bytes(dir / "e.bin"), kiv_test::read_bytes(dir / "d.bin"))
        << "the DOS screen is put back all the same";
}

// The intro's heap holds the driver's block, the module the driver loads, and the picture's
// virtual screen. Each one that does not fit ends the run the way its unit says.
TEST(IntroFaults, LessMemoryStopsAtEachAllocationAsItsUnitSays) {
    int shows = 0, no_module = 0, no_picture = 0, no_driver = 0;
    for (const int kb : {560, 200, 160, 150, 120, 100, 80, 60, 40, 39, 20, 1}) {
        const auto dir = intro_folder("mem" + std::to_string(kb));
        const auto run = kiv_test::run(
            dir / "TORKIV.EXE",
            {whole_show, "--mem=" + std::to_string(kb), "--dump=d.bin", "--trace=t.jsonl"}, dir);
        const std::string where = std::to_string(kb) + " KB: " + run.err;
        if (run.exit_code == 0 && run.err.empty()) {
            ++shows;
            continue;
        }
        if (run.exit_code == 8 && run.err.empty()) {
            // The driver's error loading the module: "Module Not Found" on the DOS screen.
            std::int64_t error = -1;
            for (const Event& e : kiv_test::only(kiv_test::read_trace(dir / "t.jsonl"), "music"))
                if (e.text("call") == "LOADMODULE") error = e.number("error");
            EXPECT_EQ(error, 4) << where;
            EXPECT_TRUE(reported_on_screen(dir / "d.bin", "Module Not Found")) << where;
            ++no_module;
            continue;
        }
        ASSERT_EQ(run.exit_code, 203) << where;
        if (run.err.find("the sound driver needs 40000 bytes") != std::string::npos) {
            ++no_driver;
            EXPECT_TRUE(reported_on_screen(dir / "d.bin", "Runtime error 203: heap overflow")) << where;
        } else {
            EXPECT_EQ(run.err.rfind("Runtime error 203: heap overflow: 64000 bytes wanted", 0), 0u) << where;
            ++no_picture;  // in mode 13h: the dump is the picture, not a text screen
        }
    }
    // In that order as memory shrinks, and each one met.
    EXPECT_GT(shows, 0);
    EXPECT_GT(no_picture, 0);
    EXPECT_GT(no_module, 0);
    EXPECT_GT(no_driver, 0);
    std::cout << "[ faults   ] intro --mem: " << shows << " shows, " << no_picture
              << " without room for the picture, " << no_module << " without the module, " << no_driver
              << " without the driver\n";
}

}  // namespace
