#include "pc/crt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pc/dos.h"
#include "tests/support/machine_test.h"

namespace {

using kiv_test::MachineTest;
namespace crt = pc::crt;

using CrtTest = MachineTest;

TEST_F(CrtTest, GetchGivesZeroThenTheScanCode) {
    press('a', 0x1E);
    press(0, 0x48);  // Up
    press(0, 0x3B);  // F1
    press(13, 0x1C);
    EXPECT_EQ(crt::getch(), 'a');
    EXPECT_EQ(crt::getch(), 0);
    EXPECT_EQ(crt::kbhit(), 1);  // the scan code waits for the next read
    EXPECT_EQ(crt::getch(), 0x48);
    EXPECT_EQ(crt::getch(), 0);
    EXPECT_EQ(crt::getch(), 0x3B);
    EXPECT_EQ(crt::getch(), 13);
    EXPECT_EQ(crt::kbhit(), 0);
    EXPECT_EQ(row_text(1, 0, 4), std::string(4, ' '));  // nothing echoed
}

TEST_F(CrtTest, ARebootForgetsAHalfReadKey) {
    press(0, 0x50);
    EXPECT_EQ(crt::getch(), 0);
    pc::machine().boot({});
    EXPECT_EQ(crt::kbhit(), 0);
}

TEST_F(CrtTest, DelayMovesTheClockByMilliseconds) {
    const pc::nanoseconds before = pc::machine().clock.now();
    crt::delay(250);
    EXPECT_EQ(pc::machine().clock.now() - before, 250'000'000);
}

TEST_F(CrtTest, PrintfWritesAtTheDosCursorWithCrLf) {
    // The cursor stands at the start of row 1, under the prompt.
    EXPECT_EQ(crt::printf("\nNot a %s!\n", "mod"), 12);
    EXPECT_EQ(row_text(1, 0, 3), "   ");
    EXPECT_EQ(row_text(2, 0, 11), "Not a mod! ");
    EXPECT_EQ(cursor(), kiv_test::cursor_at(0, 3));
    crt::puts("done");
    EXPECT_EQ(row_text(3, 0, 4), "done");
    EXPECT_EQ(cursor(), kiv_test::cursor_at(0, 4));
}

TEST_F(CrtTest, TextStreamsEndLinesWithCrLfAndBinaryStreamsDoNot) {
    crt::FILE* text = crt::fopen("text.app", "w");
    crt::FILE* binary = crt::fopen("binary.dat", "wb");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(binary, nullptr);
    for (crt::FILE* f : {text, binary}) {
        EXPECT_EQ(crt::fputs("KiV \n", f), 0);
        EXPECT_EQ(crt::fprintf(f, "%s%d\n", "Rating: ", 10), 11);
        EXPECT_EQ(crt::fputc('\n', f), '\n');
        EXPECT_EQ(crt::fputc(0xC4, f), 0xC4);
        EXPECT_EQ(crt::fclose(f), 0);
    }
    EXPECT_EQ(file("text.app"), "KiV \r\nRating: 10\r\n\r\n\xC4");
    EXPECT_EQ(file("binary.dat"), "KiV \nRating: 10\n\n\xC4");
}

TEST_F(CrtTest, StreamsHoldFiveHundredTwelveBytesBeforeDosSeesThem) {
    crt::FILE* f = crt::fopen("big.txt", "wb");
    ASSERT_NE(f, nullptr);
    crt::fputs(std::string(511, 'x').c_str(), f);
    EXPECT_EQ(std::filesystem::file_size(path("big.txt")), 0u);
    crt::fputs("yz", f);
    EXPECT_EQ(std::filesystem::file_size(path("big.txt")), 512u);
    EXPECT_EQ(crt::fflush(f), 0);
    EXPECT_EQ(std::filesystem::file_size(path("big.txt")), 513u);
    crt::fclose(f);
}

TEST_F(CrtTest, AppendWritesAtTheEnd) {
    make_file("Owl.APP", "first\r\n");
    crt::FILE* f = crt::fopen("OWL.app", "a");
    ASSERT_NE(f, nullptr);
    crt::fputs("second\n", f);
    crt::fclose(f);
    f = crt::fopen("fresh.app", "a");  // append creates a missing file
    ASSERT_NE(f, nullptr);
    crt::fclose(f);
    EXPECT_EQ(file("Owl.APP"), "first\r\nsecond\r\n");
    EXPECT_TRUE(std::filesystem::exists(path("fresh.app")));
}

TEST_F(CrtTest, FailedOpensTellTheDosError) {
    const struct {
        const char* name;
        const char* mode;
        int error;
    } cases[]{
        {"missing.txt", "r", 2}, {"nosub\\x.app", "w", 3}, {"D:x.app", "w", 15},
        {"a?.app", "w", 3},      {"x.app", "q", 12},       {"x.app", "", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crt::fopen(c.name, c.mode), nullptr) << c.name;
        EXPECT_EQ(crt::ferrno(nullptr), c.error) << c.name;
    }
}

TEST_F(CrtTest, AFullDiskIsAStreamError) {
    const kiv_test::DiskRoom full(0);
    crt::FILE* f = crt::fopen("FULL.APP", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fputs("KiV \n", f), 0);  // still in the buffer
    EXPECT_EQ(crt::ferror(f), 0);
    EXPECT_EQ(crt::fflush(f), -1);
    EXPECT_EQ(crt::ferror(f), 1);
    EXPECT_EQ(crt::ferrno(f), pc::dos_error::disk_full);
    EXPECT_EQ(crt::fclose(f), 0);  // what failed is gone; the close itself works
}

TEST_F(CrtTest, FcloseReportsTheFailureOfItsLastFlush) {
    const kiv_test::DiskRoom full(0);
    crt::FILE* f = crt::fopen("full.app", "w");
    ASSERT_NE(f, nullptr);
    crt::fputs("comment\n", f);
    EXPECT_EQ(crt::fclose(f), -1);
    EXPECT_EQ(crt::ferrno(nullptr), pc::dos_error::disk_full);
}

TEST_F(CrtTest, AStopWhileTheBufferIsWrittenLosesNothing) {
    for (const char* mode : {"w", "a"}) {
        const std::string name = std::string("stop-") + mode + ".app";
        crt::FILE* f = crt::fopen(name.c_str(), mode);
        ASSERT_NE(f, nullptr);
        crt::fputs("answer\n", f);
        monitor.on_frame = [](std::uint64_t) { throw pc::RunStopped{130, "interrupted"}; };
        pc::Clock& clock = pc::machine().clock;
        clock.advance(clock.next_frame_at() - clock.now() - pc::service_cost_ns / 2);
        EXPECT_THROW(crt::fclose(f), pc::RunStopped) << mode;
        monitor.on_frame = nullptr;
        pc::machine().dos().close_all();
        EXPECT_EQ(file(name), "answer\r\n") << mode;
    }
}

TEST_F(CrtTest, TheWayOutFlushesWhatStreamsStillHold) {
    crt::FILE* f = crt::fopen("left.app", "w");
    ASSERT_NE(f, nullptr);
    crt::fputs("unsaved\n", f);
    pc::machine().dos().close_all();
    EXPECT_EQ(file("left.app"), "unsaved\r\n");
    // The stream is dead now, not dangling on a handle it no longer owns.
    EXPECT_EQ(crt::fputs("more", f), -1);
    EXPECT_EQ(crt::ferrno(f), pc::dos_error::invalid_handle);
    EXPECT_EQ(crt::fclose(f), 0);
}

}  // namespace
