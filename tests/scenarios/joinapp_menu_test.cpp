// The main menu as a user walks it: the device menu (NO SOUND), the logo, then the menu keys.
#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace {

using kiv_test::dump_attribute;
using kiv_test::dump_row;

constexpr const char* entries[] = {
    " ANSi Artist Application ", "  Literature Application ", "  VGA Artist Application ",
    "    Coder Application    ", "   Courier Application   ", " Distro Site Application ",
    "       Exit to DOS       ",
};

// Up wraps the device menu to NO SOUND; the second Enter ends the logo.
constexpr const char* to_menu = "Up Enter Enter ";

void expect_highlight(const std::vector<std::uint8_t>& dump, int num, const std::string& snap) {
    ASSERT_EQ(dump.size(), 4000u) << snap;
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(dump_row(dump, 16 + k, 27, 25), entries[k]) << snap << " entry " << k;
        for (int column = 27; column <= 51; ++column) {
            EXPECT_EQ(dump_attribute(dump, column, 16 + k), k == num ? 0x4F : 0x0F)
                << snap << " entry " << k << " column " << column;
        }
    }
}

TEST(JoinappMenu, KeysWalkTheHighlight) {
    const auto dir = kiv_test::fresh_folder("walk");
    const auto run = kiv_test::run(PROGRAM,
                                   {std::string("--type=") + to_menu +
                                        "snap m0 Down snap m1 Up snap m2 Up snap m3 \"M\" snap m4 \"K\" snap "
                                        "m5 Left snap m6 Right snap m7 "
                                        "\"P\" snap m8 \"H\" snap m9 F1 \"x\" snap m10 Esc",
                                    "--snaps=snaps"},
                                   dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const struct {
        const char* snap;
        int num;
    } expected[] = {{"m0", 0}, {"m1", 1}, {"m2", 0}, {"m3", 6}, {"m4", 0}, {"m5", 6},
                    {"m6", 5}, {"m7", 6}, {"m8", 0}, {"m9", 6}, {"m10", 6}};
    for (const auto& e : expected) {
        expect_highlight(kiv_test::read_bytes(dir / "snaps" / (std::string(e.snap) + ".bin")), e.num, e.snap);
        EXPECT_TRUE(std::filesystem::exists(dir / "snaps" / (std::string(e.snap) + ".png"))) << e.snap;
    }
}

TEST(JoinappMenu, EscLeavesFromAnyEntryAndExitToDosLeaves) {
    const struct {
        const char* name;
        const char* keys;
    } cases[] = {
        {"esc-first", "Esc"},
        {"esc-third", "Down Down Esc"},
        {"esc-last", "Up Esc"},
        {"exit-entry", "Up Enter"},
    };
    for (const auto& c : cases) {
        const auto dir = kiv_test::fresh_folder(c.name);
        const auto run =
            kiv_test::run(PROGRAM, {std::string("--type=") + to_menu + c.keys, "--trace=t.jsonl"}, dir);
        EXPECT_EQ(run.exit_code, 0) << c.name << ": " << run.err;
        const auto events = kiv_test::read_trace(dir / "t.jsonl");
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back().ev, "exit") << c.name;
        EXPECT_EQ(events.back().number("code"), 0) << c.name;
    }
}

TEST(JoinappMenu, ExitToDosReadsNoFurtherKey) {
    const auto dir = kiv_test::fresh_folder("exit");
    const auto run =
        kiv_test::run(PROGRAM, {std::string("--type=") + to_menu + "Up Enter", "--trace=t.jsonl"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Up, Enter, Enter at the start, then Up (two codes) and Enter: five keys out of the buffer.
    EXPECT_EQ(kiv_test::only(kiv_test::read_trace(dir / "t.jsonl"), "key").size(), 5u);
}

TEST(JoinappHost, BadInputIsTold) {
    const auto dir = kiv_test::fresh_folder("bad");
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"--colour=red"}, 64, "unknown option --colour"},
        {{"extra"}, 64, "unknown option extra"},
        {{"--type=Enter\n\nBogus"}, 64, "line 3: unknown key \"Bogus\""},
        {{"--type=\"open"}, 64, "line 1: text without its closing quote"},
        {{"--keys=missing.keys"}, 64, "cannot read the key script missing.keys"},
        {{"--mem=0"}, 64, "--mem takes"},
        {{"--type=Up Enter Enter"}, 80, "key script is used up"},
        {{"--type=Up Enter", "--max-time=2"}, 81, "time limit"},
    };
    for (const auto& c : cases) {
        const auto run = kiv_test::run(PROGRAM, c.args, dir);
        EXPECT_EQ(run.exit_code, c.code) << c.args[0];
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args[0] << " said: " << run.err;
    }
}

TEST(JoinappHost, HeadlessRunsAreDeterministic) {
    const std::string keys = std::string("--type=") + to_menu + "Down snap a Down Down Esc";
    std::string first_trace;
    std::vector<std::uint8_t> first_png, first_dump;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto dir = kiv_test::fresh_folder("det" + std::to_string(attempt));
        const auto run = kiv_test::run(PROGRAM, {keys, "--trace=t.jsonl", "--snaps=s", "--dump=d.bin"}, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        if (attempt == 0) {
            first_trace = kiv_test::read_file(dir / "t.jsonl");
            first_png = kiv_test::read_bytes(dir / "s" / "a.png");
            first_dump = kiv_test::read_bytes(dir / "d.bin");
        } else {
            EXPECT_EQ(kiv_test::read_file(dir / "t.jsonl"), first_trace);
            EXPECT_EQ(kiv_test::read_bytes(dir / "s" / "a.png"), first_png);
            EXPECT_EQ(kiv_test::read_bytes(dir / "d.bin"), first_dump);
        }
    }
    EXPECT_FALSE(first_trace.empty());
}

}  // namespace
