#include "pc/pascal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pc/bios.h"
#include "pc/dos.h"
#include "tests/support/machine_test.h"

namespace {

using kiv_test::MachineTest;
namespace pascal = pc::pascal;

class PascalTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        pascal::start();
    }

    // Runs a step that should stop the program with a run-time error; returns its exit code and
    // keeps the report the monitor was given.
    template <typename Step>
    int stops(Step step) {
        monitor.reports.clear();
        int code = -1;
        try {
            step();
        } catch (const pc::ProgramExit& exit) {
            code = exit.code;
        }
        report_ = monitor.reports.empty() ? "" : monitor.reports.back();
        return code;
    }
    std::string report_;
};

TEST_F(PascalTest, TextAttrStartsFromTheCellUnderTheCursorAndTextModeOrNormVideoRestoresIt) {
    pc::pokeb(pc::text_segment, 80 * 2 + 1, 0x1E);  // the cursor's cell, row 1 column 0
    pascal::start();
    EXPECT_EQ(pascal::TextAttr(), 0x1E);
    pascal::TextColor(15);
    pascal::TextBackground(1);
    EXPECT_EQ(pascal::TextAttr(), 0x1F);
    pascal::TextColor(0x84);  // red with the blink bit, kept as the unit keeps it
    EXPECT_EQ(pascal::TextAttr(), 0x94);
    pascal::TextBackground(0x0A);  // only 0-7
    EXPECT_EQ(pascal::TextAttr(), 0xA4);
    pascal::TextMode(3);
    EXPECT_EQ(pascal::TextAttr(), 0x1E);
    pascal::TextColor(15);
    pascal::NormVideo();
    EXPECT_EQ(pascal::TextAttr(), 0x1E);
}

TEST_F(PascalTest, WriteGoesStraightToVideoMemoryInTextAttr) {
    pascal::TextColor(14);
    pascal::GotoXY(79, 3);
    pascal::Write("abc");  // wraps after column 80
    EXPECT_EQ(row_text(2).substr(78), "ab");
    EXPECT_EQ(row_text(3, 0, 2), "c ");
    EXPECT_EQ(attribute_at(79, 2), 0x0E);
    EXPECT_EQ(attribute_at(0, 3), 0x0E);
    EXPECT_EQ(pascal::WhereX(), 2);
    EXPECT_EQ(pascal::WhereY(), 4);
    pascal::Write("\rX\nY\bZ");  // CR to the left edge, LF straight down, BS one back
    EXPECT_EQ(row_text(3, 0, 3), "X  ");
    EXPECT_EQ(row_text(4, 0, 3), " Z ");
    pascal::GotoXY(1, 1);
    pascal::Write("\b");  // nothing left of the window's edge
    EXPECT_EQ(pascal::WhereX(), 1);
    pascal::Write("\a");
    EXPECT_EQ(monitor.beeps, 1);
}

TEST_F(PascalTest, WritingPastTheBottomScrollsTheWindowInTextAttr) {
    pascal::SetTextAttr(0x1F);
    pascal::GotoXY(1, 25);
    pascal::Write("bottom");
    pascal::WriteLn();
    EXPECT_EQ(row_text(23, 0, 6), "bottom");
    EXPECT_EQ(row_text(24, 0, 1), " ");
    EXPECT_EQ(attribute_at(40, 24), 0x1F);
    EXPECT_EQ(row_text(0).substr(0, 4), "    ");  // the prompt scrolled away
    EXPECT_EQ(pascal::WhereY(), 25);
}

TEST_F(PascalTest, GotoXYCountsFromOneAndIgnoresPlacesOutsideTheWindow) {
    const struct {
        int x, y;
        int where_x, where_y;
    } cases[]{{1, 1, 1, 1}, {80, 25, 80, 25}, {30, 4, 30, 4}, {81, 5, 30, 4}, {0, 5, 30, 4}, {5, 26, 30, 4}};
    for (const auto& c : cases) {
        pascal::GotoXY(c.x, c.y);
        EXPECT_EQ(pascal::WhereX(), c.where_x) << c.x << "," << c.y;
        EXPECT_EQ(pascal::WhereY(), c.where_y) << c.x << "," << c.y;
    }
}

TEST_F(PascalTest, ClrScrFillsWithTextAttrAndHomesTheCursor) {
    pascal::TextBackground(4);
    pascal::ClrScr();
    EXPECT_EQ(row_text(0), std::string(80, ' '));
    EXPECT_EQ(attribute_at(79, 24), 0x47);
    EXPECT_EQ(cursor(), kiv_test::cursor_at(0, 0));
}

TEST_F(PascalTest, TextModeWithTheSmallFontGivesFiftyRows) {
    pascal::TextMode(3 + 256);
    EXPECT_EQ(pc::machine().vga.text_rows(), 50);
    pascal::GotoXY(1, 50);
    EXPECT_EQ(pascal::WhereY(), 50);
    pascal::WriteLn("last");  // the window reaches row 50, so only there does it scroll
    EXPECT_EQ(row_text(48, 0, 4), "last");
    pascal::TextMode(3);
    EXPECT_EQ(pc::machine().vga.text_rows(), 25);
    pascal::GotoXY(1, 50);
    EXPECT_EQ(pascal::WhereY(), 1);
}

TEST_F(PascalTest, ReadLnEditsAndEchoesTheLine) {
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
        pascal::GotoXY(30, row + 1);
        for (const pc::Keystroke key : c.keys) monitor.add(key);
        EXPECT_EQ(pascal::ReadLn(), c.line) << c.name;
        EXPECT_EQ(row_text(row).substr(29, std::string(c.shown).size()), c.shown) << c.name;
        EXPECT_EQ(cursor(), kiv_test::cursor_at(0, row + 1)) << c.name;  // the line break is echoed
        ++row;
    }
}

TEST_F(PascalTest, ReadLnTakesAtMost126CharactersAndBeepsAtTheRest) {
    pascal::GotoXY(30, 4);
    type(std::string(130, 'x') + "\r");
    const std::string line = pascal::ReadLn();
    EXPECT_EQ(line, std::string(126, 'x'));
    EXPECT_EQ(monitor.beeps, 4);
    // From column 30 of row 4 to the screen edge, then on into row 5: 51 + 75.
    EXPECT_EQ(row_text(3).substr(29), std::string(51, 'x'));
    EXPECT_EQ(row_text(4), std::string(75, 'x') + std::string(5, ' '));
    EXPECT_EQ(cursor(), kiv_test::cursor_at(0, 5));
}

TEST_F(PascalTest, BackspaceErasesAcrossTheRowALongLineWrappedOnto) {
    pascal::TextColor(15);
    pascal::GotoXY(78, 5);
    type("abcd");
    press(8, 0x0E);
    press(8, 0x0E);
    press(8, 0x0E);
    type("\r");
    EXPECT_EQ(pascal::ReadLn(), "a");
    EXPECT_EQ(row_text(4).substr(77), "a  ");
    EXPECT_EQ(row_text(5, 0, 2), "  ");
    EXPECT_EQ(attribute_at(79, 4), 0x0F);
}

TEST_F(PascalTest, ReadKeyGivesZeroThenTheScanCode) {
    press(0, 0x3B);
    press('q', 0x10);
    EXPECT_EQ(pascal::ReadKey(), '\0');
    EXPECT_TRUE(pascal::KeyPressed());
    EXPECT_EQ(pascal::ReadKey(), '\x3B');
    EXPECT_EQ(pascal::ReadKey(), 'q');
    EXPECT_FALSE(pascal::KeyPressed());
}

TEST_F(PascalTest, TextFilesWriteCrLfLinesAndReadThemBack) {
    make_file("ni-VUR.app", "old contents that must go");
    pascal::TextFile app;
    pascal::Assign(app, "NI-vur.APP");
    pascal::Rewrite(app);
    pascal::WriteLn(app, "Thank you for applying to VurNet.");
    pascal::Write(app, std::string(85, '\xC4'));
    pascal::WriteLn(app);
    pascal::Write(app, "\xED handle \xED ");
    pascal::WriteLn(app, "");
    pascal::Close(app);
    const std::string expected =
        "Thank you for applying to VurNet.\r\n" + std::string(85, '\xC4') + "\r\n\xED handle \xED \r\n";
    EXPECT_EQ(listing(), std::vector<std::string>{"ni-VUR.app"});
    EXPECT_EQ(file("ni-VUR.app"), expected);

    pascal::Append(app);
    pascal::WriteLn(app, "more");
    pascal::Close(app);
    pascal::Reset(app);
    EXPECT_EQ(pascal::ReadLn(app), "Thank you for applying to VurNet.");
    EXPECT_EQ(pascal::ReadLn(app), std::string(85, '\xC4'));
    EXPECT_EQ(pascal::ReadLn(app), "\xED handle \xED ");
    EXPECT_FALSE(pascal::Eof(app));
    EXPECT_EQ(pascal::ReadLn(app), "more");
    EXPECT_TRUE(pascal::Eof(app));
    pascal::Close(app);
}

TEST_F(PascalTest, AppendWritesOverTheEndOfFileMark) {
    make_file("log.txt", "one\r\n\x1A");
    pascal::TextFile log;
    pascal::Assign(log, "log.txt");
    pascal::Append(log);
    pascal::WriteLn(log, "two");
    pascal::Close(log);
    EXPECT_EQ(file("log.txt"), "one\r\ntwo\r\n");
}

TEST_F(PascalTest, AnEmptyNameIsStandardOutput) {
    pascal::TextFile out;
    pascal::Assign(out, "");
    pascal::Rewrite(out);
    pascal::WriteLn(out, "to the screen");
    EXPECT_EQ(row_text(1, 0, 13), "to the screen");  // shown at once: a device is not held back
    pascal::Close(out);
    // Closing it leaves DOS's standard output open for the rest of the program.
    EXPECT_TRUE(pc::machine().dos().write(pc::stdout_handle, {}).ok());
}

TEST_F(PascalTest, IoErrorsStopTheProgramWithTheReport) {
    pascal::TextFile app;
    pascal::Assign(app, "nosub\\x.app");
    EXPECT_EQ(stops([&] { pascal::Rewrite(app); }), 3);
    EXPECT_EQ(report_, "Runtime error 3: path not found (nosub\\x.app)");
    EXPECT_EQ(row_text(1, 0, 45), "Runtime error 3: path not found (nosub\\x.app)");

    pascal::Assign(app, "missing.txt");
    EXPECT_EQ(stops([&] { pascal::Reset(app); }), 2);
    EXPECT_EQ(stops([&] { pascal::WriteLn(app, "x"); }), 103);
    pascal::TextFile never;
    EXPECT_EQ(stops([&] { pascal::Rewrite(never); }), 102);

    make_file("in.txt", "x");
    pascal::Assign(app, "in.txt");
    pascal::Reset(app);
    EXPECT_EQ(stops([&] { pascal::WriteLn(app, "x"); }), 105);
    pascal::Close(app);
    pascal::Rewrite(app);
    EXPECT_EQ(stops([&] { pascal::ReadLn(app); }), 104);
}

TEST_F(PascalTest, AFullDiskIsDiskWriteError) {
    const kiv_test::DiskRoom full(0);
    pascal::TextFile app;
    pascal::Assign(app, "full.app");
    pascal::Rewrite(app);
    pascal::WriteLn(app, "held in the buffer");
    EXPECT_EQ(stops([&] { pascal::Close(app); }), 101);
    EXPECT_EQ(report_, "Runtime error 101: disk write error (full.app)");
}

TEST_F(PascalTest, AStopWhileTheBufferIsWrittenLosesNothing) {
    pascal::TextFile app;
    pascal::Assign(app, "stop.app");
    pascal::Rewrite(app);
    const std::string line(200, 'a');
    pascal::WriteLn(app, line);  // 128 bytes written, the rest in the buffer
    monitor.on_frame = [](std::uint64_t) { throw pc::RunStopped{130, "interrupted"}; };
    pc::Clock& clock = pc::machine().clock;
    clock.advance(clock.next_frame_at() - clock.now() - pc::service_cost_ns / 2);
    EXPECT_THROW(pascal::Close(app), pc::RunStopped);
    monitor.on_frame = nullptr;
    pc::machine().dos().close_all();
    EXPECT_EQ(file("stop.app"), line + "\r\n");
}

TEST_F(PascalTest, TheWayOutFlushesOpenTextFiles) {
    pascal::TextFile app;
    pascal::Assign(app, "left.app");
    pascal::Rewrite(app);
    pascal::WriteLn(app, "unsaved");
    pc::machine().dos().close_all();
    EXPECT_EQ(file("left.app"), "unsaved\r\n");
    EXPECT_EQ(stops([&] { pascal::WriteLn(app, "x"); }), 103);
}

}  // namespace
