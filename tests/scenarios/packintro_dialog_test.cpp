// The intro's sound card dialog and its ways out, run headless: what SETSYS receives, the menus
// left on screen, and the failures before the show.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using kiv_test::Event;
using kiv_test::music_calls;

const std::vector<std::string> whole_pack = {"TORKIV.EXE", "SBLASTER.000", "TORKIV.000"};

fs::path intro_folder(std::string_view name, const std::vector<std::string>& files) {
    const auto dir = kiv_test::fresh_folder(name);
    kiv_test::copy_from_pack(dir, files);
    if (std::find(files.begin(), files.end(), "TORKIV.EXE") == files.end())
        kiv_test::copy_from_pack(dir, {"TORKIV.EXE"});
    return dir;
}

kiv_test::Run intro(const fs::path& dir, const std::vector<std::string>& args) {
    return kiv_test::run(dir / "TORKIV.EXE", args, dir);
}

// The five SETSYS values from a trace line such as ..."args":[3,37,1,7,544]...
std::vector<int> setsys_args(const Event& e) {
    std::vector<int> out;
    const auto at = e.line.find("\"args\":[");
    std::string rest = e.line.substr(at + 8, e.line.find(']', at) - at - 8);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        const auto comma = rest.find(',', pos);
        out.push_back(std::stoi(rest.substr(pos, comma - pos)));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out;
}

// Without the module the run ends right after SETSYS, so each case is quick.
std::vector<int> settings_for(const std::string& keys) {
    const auto dir = intro_folder("dialog", {"SBLASTER.000"});
    const auto run = intro(dir, {"--type=" + keys, "--trace=t.jsonl"});
    EXPECT_EQ(run.exit_code, 2) << keys << run.err;
    const auto setsys = music_calls(kiv_test::read_trace(dir / "t.jsonl"), "SETSYS");
    if (setsys.size() != 1) return {};
    return setsys_args(setsys[0]);
}

TEST(PackintroDialog, EnterOnAllFiveMenusGivesTheDefaults) {
    EXPECT_EQ(settings_for("Enter Enter Enter Enter Enter"), (std::vector<int>{3, 37, 1, 7, 0x220}));
}

TEST(PackintroDialog, EveryRatePassesItsDivisorAndHotKeysAreItemNumbers) {
    struct Case {
        std::string keys;
        std::vector<int> settings;
    };
    const std::string four = "Enter Enter Enter Enter ";
    const Case cases[] = {
        {four + "1", {3, 298, 1, 7, 0x220}},
        {four + "2", {3, 199, 1, 7, 0x220}},
        {four + "3", {3, 99, 1, 7, 0x220}},
        {four + "4", {3, 75, 1, 7, 0x220}},
        {four + "5", {3, 60, 1, 7, 0x220}},
        {four + "6", {3, 50, 1, 7, 0x220}},
        {four + "7", {3, 43, 1, 7, 0x220}},
        {four + "8", {3, 37, 1, 7, 0x220}},
        {four + "9", {3, 33, 1, 7, 0x220}},
        {four + "H", {3, 27, 1, 7, 0x220}},
        {four + "h", {3, 27, 1, 7, 0x220}},
        {four + "C", {3, 19, 1, 7, 0x220}},
        {four + "c", {3, 19, 1, 7, 0x220}},
        {four + "Down Down Down Enter", {3, 19, 1, 7, 0x220}},
        // Card, port, IRQ and DMA by hot key and by the cursor keys; 5 and 7 mean nothing in
        // the IRQ menu, where 1 is IRQ 5.
        {"8 8 5 7 1 2 Enter", {8, 37, 2, 5, 0x280}},
        {"Up Enter Down Down Enter 5 7 Enter Up Enter Enter", {2, 37, 4, 7, 0x240}},
        {"6 1 Down Enter 4 Enter", {6, 37, 4, 5, 0x210}},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_for(c.keys), c.settings) << c.keys;
}

TEST(PackintroDialog, TheFiveMenusStandSideBySideWithTheBarOnEachChoice) {
    const auto dir = intro_folder("menus", {"SBLASTER.000"});
    // The snap is taken as the rate menu waits, its bar still on the default.
    const auto run = intro(dir, {"--type=2 Down Enter 1 4 snap menus h", "--snaps=snaps"});
    ASSERT_EQ(run.exit_code, 2) << run.err;
    const auto dump = kiv_test::read_bytes(dir / "snaps" / "menus.bin");
    ASSERT_EQ(dump.size(), 4000u);
    EXPECT_EQ(kiv_test::dump_row(dump, 0, 0, 21), "Korvanthi Intro -1994");
    struct Menu {
        int column, first_row, items, width, chosen;
    };
    const Menu menus[] = {
        {2, 11, 8, 28, 2}, {35, 11, 8, 5, 3}, {49, 10, 2, 3, 1}, {49, 16, 4, 3, 4}, {65, 10, 11, 7, 8}};
    for (const Menu& m : menus) {
        for (int i = 1; i <= m.items; ++i) {
            const int row = m.first_row + i - 1;
            EXPECT_EQ(kiv_test::dump_attribute(dump, m.column, row), i == m.chosen ? 0x1F : 0x03)
                << m.column << "," << row;
            EXPECT_EQ(kiv_test::dump_attribute(dump, m.column + m.width - 1, row),
                      i == m.chosen ? 0x1F : 0x03);
        }
    }
    EXPECT_EQ(kiv_test::dump_row(dump, 13, 2, 28), " SoundBlaster               ");
    EXPECT_EQ(kiv_test::dump_row(dump, 19, 65, 7), " 44100 ");
}

// A module that cannot be loaded ends the run before the show: the DOS screen as it was, with
// "Module Not Found" where DOS's cursor stood in DOS's colours, and an error code: 2 (file not
// found) when the driver cannot read it, 8 (not enough memory) when it cannot hold it.
TEST(PackintroDialog, WithoutTheModuleTheDosScreenComesBackWithModuleNotFound) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::string module;  // written as TORKIV.000 when not empty
        const char* mem;
        int error, code;
    } cases[] = {
        {"missing", {"SBLASTER.000"}, "", "--mem=512", 1, 2},
        {"not a module", {"SBLASTER.000"}, std::string(2000, 'x'), "--mem=512", 1, 2},
        {"too little memory", whole_pack, "", "--mem=60", 4, 8},
    };
    for (const auto& c : cases) {
        const auto dir = intro_folder(std::string("nomodule-") + c.what, c.files);
        if (!c.module.empty()) {
            std::ofstream(dir / "TORKIV.000", std::ios::binary) << c.module;
        }
        const auto run = intro(dir, {"--type=snap boot 2 Down Enter 1 4 h", c.mem, "--trace=t.jsonl",
                                     "--snaps=snaps", "--dump=end.bin"});
        EXPECT_EQ(run.exit_code, c.code) << c.what << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.what << ": told on the screen, not as a run-time error";

        const auto boot = kiv_test::read_bytes(dir / "snaps" / "boot.bin");
        auto dump = kiv_test::read_bytes(dir / "end.bin");
        ASSERT_EQ(boot.size(), 4000u) << c.what;
        ASSERT_EQ(dump.size(), 4000u) << c.what << ": still the text screen";
        // The boot screen's cursor stands at the start of row 1, below the command line.
        EXPECT_EQ(kiv_test::dump_row(dump, 0, 0, 15), "C:\\KIV16>TORKIV") << c.what;
        EXPECT_EQ(kiv_test::dump_row(dump, 1), "Module Not Found" + std::string(64, ' ')) << c.what;
        for (int col = 0; col < 16; ++col) EXPECT_EQ(kiv_test::dump_attribute(dump, col, 1), 0x07) << c.what;
        // Apart from the message, every cell as DOS left it: nothing of the dialog stays.
        std::copy(boot.begin() + 160, boot.begin() + 192, dump.begin() + 160);
        EXPECT_EQ(dump, boot) << c.what;

        const auto events = kiv_test::read_trace(dir / "t.jsonl");
        const auto load = music_calls(events, "LOADMODULE");
        ASSERT_EQ(load.size(), 1u) << c.what;
        EXPECT_EQ(load[0].number("error"), c.error) << c.what;
        EXPECT_TRUE(music_calls(events, "STARTPLAYING").empty()) << c.what;
        EXPECT_TRUE(kiv_test::only(events, "mode").empty()) << c.what << ": the mode never left DOS's text";
        const auto exit = kiv_test::only(events, "exit");
        ASSERT_EQ(exit.size(), 1u) << c.what;
        EXPECT_EQ(exit[0].number("code"), c.code) << c.what;
    }
}

TEST(PackintroDialog, AMissingDriverStopsWithTheRuntimeErrorOnACleanedScreen) {
    const auto dir = intro_folder("nodriver", {"TORKIV.000"});
    const auto run = intro(dir, {"--type=Enter", "--dump=end.bin"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("SBLASTER.000"), std::string::npos) << run.err;
    const auto dump = kiv_test::read_bytes(dir / "end.bin");
    std::string screen;
    for (int row = 0; row < 25; ++row) screen += kiv_test::dump_row(dump, row);
    EXPECT_NE(screen.find("Runtime error 2"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("C:\\KIV16>"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Korvanthi"), std::string::npos) << "no dialog";
}

TEST(PackintroDialog, TooLittleHeapForTheDriverOrThePictureIsError203) {
    struct Case {
        const char* mem;
        bool reaches_the_picture;
    };
    for (const Case c : {Case{"--mem=30", false}, Case{"--mem=100", true}}) {
        const auto dir = intro_folder("heap", whole_pack);
        const auto run = intro(dir, {"--type=Enter Enter Enter Enter Enter", c.mem, "--trace=t.jsonl"});
        EXPECT_EQ(run.exit_code, 203) << c.mem << run.err;
        EXPECT_NE(run.err.find("heap overflow"), std::string::npos) << run.err;
        const auto events = kiv_test::read_trace(dir / "t.jsonl");
        EXPECT_EQ(music_calls(events, "LOADMODULE").size(), c.reaches_the_picture ? 1u : 0u) << c.mem;
        EXPECT_EQ(kiv_test::only(events, "mode").size(), c.reaches_the_picture ? 1u : 0u) << c.mem;
    }
}

}  // namespace
