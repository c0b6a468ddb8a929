#include "pc/tp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pc/bios.h"
#include "pc/dos.h"
#include "program_fixture.h"

namespace {

using kiv_test::ProgramTest;
namespace tp = pc::tp;

class TpTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        tp::start();
    }

    // Runs a step that should stop the program with a run-time error; returns its exit code and
    // keeps the report the monitor was given.
    template <typename Step>
    int stops(Step step) {
        monitor_.reports.clear();
        int code = -1;
        try {
            step();
        } catch (const pc::ProgramExit& exit) {
            code = exit.code;
        }
        report_ = monitor_.reports.empty() ? "" : monitor_.reports.back();
        return code;
    }
    std::string report_;
};

TEST_F(TpTest, TextAttrStartsFromTheCellUnderTheCursorAndTextModeRestoresIt) {
    pc::pokeb(pc::text_segment, 80 * 2 + 1, 0x1E);  // the cursor's cell, row 1 column 0
    tp::start();
    EXPECT_EQ(tp::TextAttr(), 0x1E);
    tp::TextColor(15);
    tp::TextBackground(1);
    EXPECT_EQ(tp::TextAttr(), 0x1F);
    tp::TextColor(0x84);  // red with the blink bit, kept as the unit keeps it
    EXPECT_EQ(tp::TextAttr(), 0x94);
    tp::TextBackground(0x0A);  // only 0-7
    EXPECT_EQ(tp::TextAttr(), 0xA4);
    tp::TextMode(3);
    EXPECT_EQ(tp::TextAttr(), 0x1E);
}

TEST_F(TpTest, WriteGoesStraightToVideoMemoryInTextAttr) {
    tp::TextColor(14);
    tp::GotoXY(79, 3);
    tp::Write("abc");  // wraps after column 80
    EXPECT_EQ(row_text(2).substr(78), "ab");
    EXPECT_EQ(row_text(3, 2), "c ");
    EXPECT_EQ(attribute_at(79, 2), 0x0E);
    EXPECT_EQ(attribute_at(0, 3), 0x0E);
    EXPECT_EQ(tp::WhereX(), 2);
    EXPECT_EQ(tp::WhereY(), 4);
    tp::Write("\rX\nY\bZ");  // CR to the left edge, LF straight down, BS one back
    EXPECT_EQ(row_text(3, 3), "X  ");
    EXPECT_EQ(row_text(4, 3), " Z ");
    tp::GotoXY(1, 1);
    tp::Write("\b");  // nothing left of the window's edge
    EXPECT_EQ(tp::WhereX(), 1);
    tp::Write("\a");
    EXPECT_EQ(monitor_.beeps, 1);
}

TEST_F(TpTest, WritingPastTheBottomScrollsTheWindowInTextAttr) {
    tp::SetTextAttr(0x1F);
    tp::GotoXY(1, 25);
    tp::Write("bottom");
    tp::WriteLn();
    EXPECT_EQ(row_text(23, 6), "bottom");
    EXPECT_EQ(row_text(24, 1), " ");
    EXPECT_EQ(attribute_at(40, 24), 0x1F);
    EXPECT_EQ(row_text(0).substr(0, 4), "    ");  // the prompt scrolled away
    EXPECT_EQ(tp::WhereY(), 25);
}

TEST_F(TpTest, GotoXYCountsFromOneAndIgnoresPlacesOutsideTheWindow) {
    const struct {
        int x, y;
        int where_x, where_y;
    } cases[]{{1, 1, 1, 1}, {80, 25, 80, 25}, {30, 4, 30, 4}, {81, 5, 30, 4}, {0, 5, 30, 4}, {5, 26, 30, 4}};
    for (const auto& c : cases) {
        tp::GotoXY(c.x, c.y);
        EXPECT_EQ(tp::WhereX(), c.where_x) << c.x << "," << c.y;
        EXPECT_EQ(tp::WhereY(), c.where_y) << c.x << "," << c.y;
    }
}

TEST_F(TpTest, ClrScrFillsWithTextAttrAndHomesTheCursor) {
    tp::TextBackground(4);
    tp::ClrScr();
    EXPECT_EQ(row_text(0), std::string(80, ' '));
    EXPECT_EQ(attribute_at(79, 24), 0x47);
    EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

TEST_F(TpTest, TextModeWithTheSmallFontGivesFiftyRows) {
    tp::TextMode(3 + 256);
    EXPECT_EQ(pc::machine().vga.text_rows(), 50);
    tp::GotoXY(1, 50);
    EXPECT_EQ(tp::WhereY(), 50);
    tp::WriteLn("last");  // the window reaches row 50, so only there does it scroll
    EXPECT_EQ(row_text(48, 4), "last");
    tp::TextMode(3);
    EXPECT_EQ(pc::machine().vga.text_rows(), 25);
    tp::GotoXY(1, 50);
    EXPECT_EQ(tp::WhereY(), 1);
}

TEST_F(TpTest, ReadLnEditsAndEchoesTheLine) {
    const struct {
        const char* name;
        std::vector<pc::Keystroke> keys;
        const char* line;
        const char* shown;
    } cases[]{
        {"plain", {{'N', 0}, {'o', 0}, {'d', 0}, {'e', 0}, {13, 0x1C}}, "Node", "Node "},
        {"backspace", {{'a', 0}, {'b', 0}, {8, 0x0E}, {'c', 0}, {13, 0x1C}}, "ac", "ac  "},
        {"ctrl+h", {{'a', 0}, {'b', 0}, {8, 0x23}, {13, 0x1C}}, "a", "a  "},
        {"backspace on nothing", {{8, 0x0E}, {'x', 0}, {13, 0x1C}}, "x", "x "},
        {"esc clears", {{'a', 0}, {'b', 0}, {'c', 0}, {27, 0x01}, {'d', 0}, {13, 0x1C}}, "d", "d   "},
        {"keys without a character", {{0, 0x48}, {'a', 0}, {0, 0x4B}, {9, 0x0F}, {13, 0x1C}}, "a", "a   "},
        {"enter at once", {{13, 0x1C}}, "", " "},
        {"code page 437", {{0x82, 0}, {0xC4, 0}, {13, 0x1C}}, "\x82\xC4", "\x82\xC4 "},
    };
    int row = 3;
    for (const auto& c : cases) {
        tp::GotoXY(30, row + 1);
        for (const pc::Keystroke key : c.keys) monitor_.keys.push_back(key);
        EXPECT_EQ(tp::ReadLn(), c.line) << c.name;
        EXPECT_EQ(row_text(row).substr(29, std::string(c.shown).size()), c.shown) << c.name;
        EXPECT_EQ(cursor(), std::make_pair(0, row + 1)) << c.name;  // the line break is echoed
        ++row;
    }
}

TEST_F(TpTest, ReadLnTakesAtMost126CharactersAndBeepsAtTheRest) {
    tp::GotoXY(30, 4);
    type(std::string(130, 'x') + "\r");
    const std::string line = tp::ReadLn();
    EXPECT_EQ(line, std::string(126, 'x'));
    EXPECT_EQ(monitor_.beeps, 4);
    // From column 30 of row 4 to the screen edge, then on into row 5: 51 + 75.
    EXPECT_EQ(row_text(3).substr(29), std::string(51, 'x'));
    EXPECT_EQ(row_text(4), std::string(75, 'x') + std::string(5, ' '));
    EXPECT_EQ(cursor(), std::make_pair(0, 5));
}

TEST_F(TpTest, BackspaceErasesAcrossTheRowALongLineWrappedOnto) {
    tp::TextColor(15);
    tp::GotoXY(78, 5);
    type("abcd");
    press(8, 0x0E);
    press(8, 0x0E);
    press(8, 0x0E);
    type("\r");
    EXPECT_EQ(tp::ReadLn(), "a");
    EXPECT_EQ(row_text(4).substr(77), "a  ");
    EXPECT_EQ(row_text(5, 2), "  ");
    EXPECT_EQ(attribute_at(79, 4), 0x0F);
}

TEST_F(TpTest, ReadKeyGivesZeroThenTheScanCode) {
    press(0, 0x3B);
    press('q', 0x10);
    EXPECT_EQ(tp::ReadKey(), '\0');
    EXPECT_TRUE(tp::KeyPressed());
    EXPECT_EQ(tp::ReadKey(), '\x3B');
    EXPECT_EQ(tp::ReadKey(), 'q');
    EXPECT_FALSE(tp::KeyPressed());
}

TEST_F(TpTest, TextFilesWriteCrLfLinesAndReadThemBack) {
    make_file("ni-VUR.app", "old contents that must go");
    tp::TextFile app;
    tp::Assign(app, "NI-vur.APP");
    tp::Rewrite(app);
    tp::WriteLn(app, "Thank you for applying to VurNet.");
    tp::Write(app, std::string(85, '\xC4'));
    tp::WriteLn(app);
    tp::Write(app, "\xED handle \xED ");
    tp::WriteLn(app, "");
    tp::Close(app);
    const std::string expected =
        "Thank you for applying to VurNet.\r\n" + std::string(85, '\xC4') + "\r\n\xED handle \xED \r\n";
    EXPECT_EQ(listing(), std::vector<std::string>{"ni-VUR.app"});
    EXPECT_EQ(file("ni-VUR.app"), expected);

    tp::Append(app);
    tp::WriteLn(app, "more");
    tp::Close(app);
    tp::Reset(app);
    EXPECT_EQ(tp::ReadLn(app), "Thank you for applying to VurNet.");
    EXPECT_EQ(tp::ReadLn(app), std::string(85, '\xC4'));
    EXPECT_EQ(tp::ReadLn(app), "\xED handle \xED ");
    EXPECT_FALSE(tp::Eof(app));
    EXPECT_EQ(tp::ReadLn(app), "more");
    EXPECT_TRUE(tp::Eof(app));
    tp::Close(app);
}

TEST_F(TpTest, AppendWritesOverTheEndOfFileMark) {
    make_file("log.txt", "one\r\n\x1A");
    tp::TextFile log;
    tp::Assign(log, "log.txt");
    tp::Append(log);
    tp::WriteLn(log, "two");
    tp::Close(log);
    EXPECT_EQ(file("log.txt"), "one\r\ntwo\r\n");
}

TEST_F(TpTest, AnEmptyNameIsStandardOutput) {
    tp::TextFile out;
    tp::Assign(out, "");
    tp::Rewrite(out);
    tp::WriteLn(out, "to the screen");
    EXPECT_EQ(row_text(1, 13), "to the screen");  // shown at once: a device is not held back
    tp::Close(out);
    // Closing it leaves DOS's standard output open for the rest of the program.
    EXPECT_TRUE(pc::machine().dos().write(pc::stdout_handle, {}).ok());
}

TEST_F(TpTest, IoErrorsStopTheProgramWithTheReport) {
    tp::TextFile app;
    tp::Assign(app, "nosub\\x.app");
    EXPECT_EQ(stops([&] { tp::Rewrite(app); }), 3);
    EXPECT_EQ(report_, "Runtime error 3: path not found (nosub\\x.app)");
    EXPECT_EQ(row_text(1, 45), "Runtime error 3: path not found (nosub\\x.app)");

    tp::Assign(app, "missing.txt");
    EXPECT_EQ(stops([&] { tp::Reset(app); }), 2);
    EXPECT_EQ(stops([&] { tp::WriteLn(app, "x"); }), 103);
    tp::TextFile never;
    EXPECT_EQ(stops([&] { tp::Rewrite(never); }), 102);

    make_file("in.txt", "x");
    tp::Assign(app, "in.txt");
    tp::Reset(app);
    EXPECT_EQ(stops([&] { tp::WriteLn(app, "x"); }), 105);
    tp::Close(app);
    tp::Rewrite(app);
    EXPECT_EQ(stops([&] { tp::ReadLn(app); }), 104);
}

TEST_F(TpTest, AFullDiskIsDiskWriteError) {
    std::filesystem::create_symlink("/dev/full", path("full.app"));
    tp::TextFile app;
    tp::Assign(app, "full.app");
    tp::Rewrite(app);
    tp::WriteLn(app, "held in the buffer");
    EXPECT_EQ(stops([&] { tp::Close(app); }), 101);
    EXPECT_EQ(report_, "Runtime error 101: disk write error (full.app)");
}

TEST_F(TpTest, TheWayOutFlushesOpenTextFiles) {
    tp::TextFile app;
    tp::Assign(app, "left.app");
    tp::Rewrite(app);
    tp::WriteLn(app, "unsaved");
    pc::machine().dos().close_all();
    EXPECT_EQ(file("left.app"), "unsaved\r\n");
    EXPECT_EQ(stops([&] { tp::WriteLn(app, "x"); }), 103);
}

}  // namespace
