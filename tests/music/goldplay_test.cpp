// GOLDPLAY on the machine: the driver file and its faults, the calls in the intro's order, the
// shared data block, the bars, and the calls that do nothing without a driver.
#include "music/goldplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/driver_format.h"
#include "music/player.h"
#include "pc/heap.h"
#include "pc/sound.h"
#include "tests/music/modgen.h"
#include "tests/support/machine_test.h"

namespace {

namespace driver = music::driver;

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class Goldplay : public kiv_test::MachineTest {
protected:
    void SetUp() override {
        kiv_test::MachineTest::SetUp();
        free_at_start_ = pc::machine().heap().total_free();
    }
    void TearDown() override {
        music::REMOVEOVL();
        kiv_test::MachineTest::TearDown();
    }
    // LOADOVL, reporting the run-time error that stopped the program, or 0.
    static int load_driver(std::string_view name = "SBLASTER.000") {
        try {
            music::LOADOVL(name);
        } catch (const pc::ProgramExit& stop) {
            return stop.code;
        }
        return 0;
    }
    void put_driver(const std::vector<std::uint8_t>& file) { make_file("SBLASTER.000", text(file)); }
    void put_pack_driver() { from_pack("SBLASTER.000"); }
    // The intro's start: driver, settings for a Sound Blaster at 32000 Hz, module, playback.
    void start_intro(const modgen::Module& song = modgen::beat_module()) {
        put_pack_driver();
        make_file("TORKIV.000", text(modgen::build(song)));
        ASSERT_EQ(load_driver(), 0);
        music::SETSYS(3, 37, 1, 7, 0x220);
        music::INITIALIZE();
        music::LOADMODULE("TORKIV.000");
        ASSERT_EQ(music::ERROR(), 0);
        music::STARTPLAYING();
    }
    static std::uint16_t data_word(std::size_t word) {
        return pc::peekw(music::driver_segment(),
                         static_cast<std::uint16_t>(music::driver_offset(6) + 2 * word));
    }
    std::vector<std::string> music_events() const { return monitor.members_of("music"); }
    static double loudness(pc::nanoseconds duration) {
        const std::vector<float> out = listen(duration, 48'000);
        double sum = 0;
        for (std::size_t i = 4; i < out.size(); ++i) sum += double{out[i]} * out[i];
        return out.size() > 4 ? std::sqrt(sum / static_cast<double>(out.size() - 4)) : 0.0;
    }
    std::uint32_t free_at_start_ = 0;
};

TEST_F(Goldplay, TheIntrosCallsPlayTheModuleAndKeepTheDataBlockCurrent) {
    start_intro();
    EXPECT_TRUE(music::driver_loaded());
    const std::uint16_t expected[] = {3, 37, 1, 7, 0x220};
    for (std::size_t w = 0; w < 5; ++w) EXPECT_EQ(data_word(w), expected[w]) << "word " << w;
    EXPECT_EQ(data_word(driver::word_master), 64) << "full volume until told otherwise";
    EXPECT_EQ(music::player().rate(), 32'248);
    EXPECT_EQ(music::player().output(), music::Output::blaster);
    EXPECT_GT(loudness(500'000'000), 0.01);

    // The closing fade of the intro: 64 down to 0, 10 ms apart.
    for (int v = 64; v >= 0; --v) {
        music::MASTERVOLUME(static_cast<std::uint16_t>(v));
        EXPECT_EQ(data_word(driver::word_master), v);
        pc::machine().clock.advance(10'000'000);
    }
    loudness(1'000'000);
    EXPECT_EQ(loudness(200'000'000), 0.0);

    const std::uint32_t free_playing = pc::machine().heap().total_free();
    music::STOPPLAYING();
    music::DEALLOC();
    EXPECT_GT(pc::machine().heap().total_free(), free_playing) << "the module's memory is free again";
    music::REMOVEOVL();
    EXPECT_FALSE(music::driver_loaded());
    EXPECT_EQ(pc::machine().heap().total_free(), free_at_start_);
}

TEST_F(Goldplay, BarsRiseAboveFiftyOnTheKicksAndReadFromTheDataBlock) {
    start_intro();
    int kick_frames_above_62 = 0, soft_highest = 0;
    for (int f = 0; f < 70 * 4; ++f) {
        pc::machine().clock.advance(pc::frame_ns);
        const std::uint16_t kick = music::BOPBAR(1);
        const std::uint16_t soft = music::BOPBAR(2);
        EXPECT_EQ(kick, data_word(driver::word_bars)) << "the bar comes from word 6";
        EXPECT_EQ(soft, data_word(driver::word_bars + 1));
        kick_frames_above_62 += kick > 62;
        soft_highest = std::max<int>(soft_highest, soft);
        EXPECT_EQ(music::BOPBAR(3), 0);
        EXPECT_EQ(music::BOPBAR(4), 0);
    }
    // Eight kicks in four seconds, each above 62 for a few frames; the soft part stays low.
    EXPECT_GE(kick_frames_above_62, 8 * 3);
    EXPECT_LT(kick_frames_above_62, 8 * 8);
    EXPECT_GT(soft_highest, 0);
    EXPECT_LT(soft_highest, 50);
    for (const int n : {0, 5, 9, 0xFFFF}) EXPECT_EQ(music::BOPBAR(static_cast<std::uint16_t>(n)), 0) << n;
    music::STOPPLAYING();
    EXPECT_EQ(music::BOPBAR(1), 0) << "stopped music has no bars";
}

TEST_F(Goldplay, ThePacksIntroMusicFlashesTheLightsOnItsBeatsOnly) {
    from_pack("TORKIV.000");
    put_pack_driver();
    ASSERT_EQ(load_driver(), 0);
    music::SETSYS(3, 37, 1, 7, 0x220);
    music::INITIALIZE();
    music::LOADMODULE("TORKIV.000");
    ASSERT_EQ(music::ERROR(), 0);
    music::STARTPLAYING();
    // A minute of the scroller's polls, one every fourth frame, each reading all four bars.
    int polls = 0, border = 0, scroll = 0, longest_dark = 0, dark = 0;
    for (int f = 1; f <= 70 * 60; ++f) {
        pc::machine().clock.advance(pc::frame_ns);
        if (f % 4 != 0) continue;
        int highest = 0;
        for (std::uint16_t n = 4; n >= 1; --n) highest = std::max<int>(highest, music::BOPBAR(n));
        ++polls;
        border += highest > 50;
        scroll += highest > 62;
        dark = highest > 50 ? 0 : dark + 1;
        longest_dark = std::max(longest_dark, dark);
    }
    // The beats are seen above 62 a few times a second; between them, and in the song's quiet
    // stretch, the lights stay off.
    EXPECT_GT(scroll, polls / 20);
    EXPECT_LT(border, polls / 2);
    EXPECT_GT(longest_dark, 70 * 2 / 4) << "no stretch of two seconds without a flash";
}

TEST_F(Goldplay, CallsWithoutADriverDoNothing) {
    make_file("TORKIV.000", text(modgen::build(modgen::beat_module())));
    music::SETSYS(3, 37, 1, 7, 0x220);
    music::ERROR() = 7;
    music::INITIALIZE();
    music::LOADMODULE("TORKIV.000");
    EXPECT_EQ(music::ERROR(), 7) << "LOADMODULE does not even clear ERROR";
    music::ERROR() = 0;
    music::STARTPLAYING();
    music::MASTERVOLUME(10);
    EXPECT_FALSE(music::player().loaded());
    for (const int n : {1, 2, 3, 4}) EXPECT_EQ(music::BOPBAR(static_cast<std::uint16_t>(n)), 0);
    music::STOPPLAYING();
    music::DEALLOC();
    music::REMOVEOVL();
    EXPECT_FALSE(music::driver_loaded());
    EXPECT_EQ(pc::machine().heap().total_free(), free_at_start_);
}

TEST_F(Goldplay, AModuleThatCannotLoadLeavesItsErrorAndStopsTheOtherCalls) {
    put_pack_driver();
    ASSERT_EQ(load_driver(), 0);
    music::SETSYS(3, 37, 1, 7, 0x220);
    music::INITIALIZE();
    music::LOADMODULE("TORKIV.000");
    EXPECT_EQ(music::ERROR(), music::driver_error_unreadable);
    music::STARTPLAYING();
    EXPECT_FALSE(music::player().playing());
    // A good module after a bad one: ERROR is cleared first.
    make_file("TORKIV.000", text(modgen::build(modgen::beat_module())));
    music::LOADMODULE("TORKIV.000");
    EXPECT_EQ(music::ERROR(), 0);
    music::LOADMODULE("TORKIV.000");
    EXPECT_EQ(music::ERROR(), music::driver_error_busy);
}

TEST_F(Goldplay, AModuleTooBigForTheHeapIsTheDriversMemoryError) {
    pc::MachineConfig config;
    config.heap_kb = 42;  // the driver block fits, the module does not
    reboot(config);
    put_pack_driver();
    modgen::Module big = modgen::beat_module();
    big.samples.push_back(modgen::kick(8'000));
    make_file("TORKIV.000", text(modgen::build(big)));
    ASSERT_EQ(load_driver(), 0);
    music::LOADMODULE("TORKIV.000");
    EXPECT_EQ(music::ERROR(), music::driver_error_memory);
}

TEST_F(Goldplay, ASecondLoadOvlDoesNothing) {
    put_pack_driver();
    ASSERT_EQ(load_driver(), 0);
    const std::uint32_t free_once = pc::machine().heap().total_free();
    EXPECT_EQ(free_at_start_ - free_once, driver::block_bytes);
    std::filesystem::remove(path("SBLASTER.000"));
    EXPECT_EQ(load_driver(), 0) << "with a driver loaded the file is not even looked for";
    EXPECT_EQ(pc::machine().heap().total_free(), free_once);
}

TEST_F(Goldplay, TheImageIsUnscrambledInItsBlock) {
    put_pack_driver();
    ASSERT_EQ(load_driver(), 0);
    const driver::PlainImage plain = driver::make_image();
    for (std::size_t i = 0; i < plain.bytes.size(); ++i) {
        ASSERT_EQ(pc::peekb(music::driver_segment(), static_cast<std::uint16_t>(i)), plain.bytes[i]) << i;
    }
    std::ifstream in(std::string(KIV_PACK_DIR) + "/SBLASTER.000", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.substr(driver::header_bytes), text(plain.bytes)) << "the file holds it scrambled";
}

TEST_F(Goldplay, BadDriverFilesAreReportedAsTheRunTimeErrorsTheyAmountTo) {
    const driver::PlainImage image = driver::make_image();
    const std::vector<std::uint8_t> good = driver::make_file(image);
    const auto with_offset = [&](std::size_t entry, std::uint16_t offset) {
        driver::PlainImage changed = image;
        changed.offsets[entry] = offset;
        return driver::make_file(changed);
    };
    const auto cut = [&](std::size_t size) {
        return std::vector<std::uint8_t>(good.begin(), good.begin() + size);
    };
    std::vector<std::uint8_t> oversized = image.bytes;
    oversized.resize(driver::block_bytes + 1, 0);
    driver::PlainImage big = image;
    big.bytes = oversized;
    std::vector<std::uint8_t> flipped = good;
    flipped[driver::header_bytes + image.offsets[3] + 1] ^= 0x40;
    std::vector<std::uint8_t> garbled = good;
    garbled[driver::header_bytes + 2] ^= 0x01;  // early on: every word after it unscrambles wrong
    driver::PlainImage largest = image;
    largest.bytes.resize(driver::block_bytes, 0);

    struct Case {
        const char* what;
        bool present;
        std::vector<std::uint8_t> file;
        int error;
    };
    const std::vector<Case> cases = {
        {"our own driver", true, good, 0},
        {"an image of exactly 40000 bytes", true, driver::make_file(largest), 0},
        {"no file", false, {}, 2},
        {"an empty file", true, {}, 100},
        {"half a header", true, cut(9), 100},
        {"the header alone", true, cut(driver::header_bytes), 100},
        {"cut inside the data block", true, cut(good.size() - 4), 100},
        {"an image larger than its block", true, driver::make_file(big), 201},
        {"an entry beyond the block", true, with_offset(3, 0xFFF0), 201},
        {"the data block across the block's end", true, with_offset(6, 39'990), 201},
        {"an entry into the identity text", true, with_offset(2, 10), 209},
        {"two entries swapped", true,
         [&] {
             driver::PlainImage swapped = image;
             std::swap(swapped.offsets[1], swapped.offsets[4]);
             return driver::make_file(swapped);
         }(),
         209},
        {"two entries on one record", true, with_offset(5, image.offsets[4]), 209},
        {"a damaged word in a record", true, flipped, 209},
        {"a damaged word early in the image", true, garbled, 209},
        {"an image stored without scrambling", true,
         [&] {
             std::vector<std::uint8_t> plain(good.begin(), good.begin() + driver::header_bytes);
             plain.insert(plain.end(), image.bytes.begin(), image.bytes.end());
             return plain;
         }(),
         209},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path("SBLASTER.000"));
        if (c.present) put_driver(c.file);
        EXPECT_EQ(load_driver(), c.error) << c.what;
        EXPECT_EQ(music::driver_loaded(), c.error == 0) << c.what;
        music::REMOVEOVL();
        EXPECT_EQ(pc::machine().heap().total_free(), free_at_start_) << c.what;
    }
}

TEST_F(Goldplay, TooLittleHeapForTheDriverBlockIsHeapOverflow) {
    pc::MachineConfig config;
    config.heap_kb = 39;
    reboot(config);
    put_pack_driver();
    EXPECT_EQ(load_driver(), pc::heap_overflow_error);
    EXPECT_FALSE(music::driver_loaded());
}

TEST_F(Goldplay, ARecordDamagedInMemoryStopsTheProgramInsteadOfRunningGarbage) {
    put_pack_driver();
    ASSERT_EQ(load_driver(), 0);
    const std::uint16_t at = music::driver_offset(1);
    pc::pokew(music::driver_segment(), static_cast<std::uint16_t>(at + 2),
              3);  // INITIALIZE's record now says STARTPLAYING
    try {
        music::INITIALIZE();
        FAIL() << "the damaged entry was called";
    } catch (const pc::ProgramExit& stop) {
        EXPECT_EQ(stop.code, 209);
    }
}

TEST_F(Goldplay, EveryCallIsTracedWithItsArgumentsAndResults) {
    start_intro();
    music::MASTERVOLUME(40);
    music::BOPBAR(7);
    music::STOPPLAYING();
    music::DEALLOC();
    music::REMOVEOVL();
    music::BOPBAR(1);
    const std::vector<std::string> expected = {
        "\"call\":\"LOADOVL\",\"args\":[\"SBLASTER.000\"],\"loaded\":true",
        "\"call\":\"SETSYS\",\"args\":[3,37,1,7,544],\"loaded\":true",
        "\"call\":\"INITIALIZE\",\"loaded\":true",
        "\"call\":\"LOADMODULE\",\"args\":[\"TORKIV.000\"],\"error\":0,\"loaded\":true",
        "\"call\":\"STARTPLAYING\",\"loaded\":true",
        "\"call\":\"MASTERVOLUME\",\"args\":[40],\"loaded\":true",
        "\"call\":\"BOPBAR\",\"args\":[7],\"result\":0",
        "\"call\":\"STOPPLAYING\",\"loaded\":true",
        "\"call\":\"DEALLOC\",\"loaded\":true",
        "\"call\":\"REMOVEOVL\",\"loaded\":false",
        "\"call\":\"BOPBAR\",\"args\":[1],\"result\":0",
    };
    EXPECT_EQ(music_events(), expected);
}

TEST_F(Goldplay, AMissingDriverIsTracedBeforeTheProgramStops) {
    EXPECT_EQ(load_driver(), 2);
    ASSERT_FALSE(music_events().empty());
    EXPECT_EQ(music_events().back(), "\"call\":\"LOADOVL\",\"args\":[\"SBLASTER.000\"],\"error\":2");
}

}  // namespace
