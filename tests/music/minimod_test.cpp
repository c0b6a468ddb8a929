// MiniMod on the machine: setup statuses, the device prompt, volumes, stop, and the trace.
#include "music/minimod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "music/player.h"
#include "pc/heap.h"
#include "pc/sound.h"
#include "tests/music/modgen.h"
#include "tests/support/machine_test.h"

namespace {

constexpr int host_rate = 44'100;

std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class MiniMod : public kiv_test::MachineTest {
protected:
    void TearDown() override {
        music::MODSTOP();
        kiv_test::MachineTest::TearDown();
    }
    std::uint16_t setup(const char* name, std::uint16_t device = 7) {
        std::uint16_t status = 99;
        music::MODSETUP(name, 4, 0, 10'000, device, status);
        return status;
    }
    // The music events of the trace, without their kind.
    std::vector<std::string> music_events() const { return monitor.members_of("music"); }
    // What the host would hear over the next stretch of virtual time.
    static std::vector<float> listen(pc::nanoseconds duration) {
        return MachineTest::listen(duration, host_rate);
    }
    static double rms(const std::vector<float>& s) {
        double sum = 0;
        for (const float v : s) sum += double{v} * v;
        return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
    }
};

TEST_F(MiniMod, SetupStatusTellsWhatBecameOfTheFile) {
    const std::vector<std::uint8_t> good = modgen::build(modgen::beat_module());
    std::mt19937 random(3);
    std::string noise(6000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    modgen::Module six = modgen::beat_module();
    six.tag = "6CHN";
    struct Case {
        const char* what;
        const char* content;  // null: no file at all
        std::string bytes;
        std::uint16_t status;
    };
    const Case cases[] = {
        {"a good module", "", bytes_text(good), 0},
        {"no file", nullptr, "", 1},
        {"random bytes", "", noise, 1},
        {"the header alone", "", bytes_text(good).substr(0, 1084), 1},
        {"cut short in its samples", "", bytes_text(good).substr(0, good.size() - 10), 1},
        {"six channels", "", bytes_text(modgen::build(six)), 1},
        {"an empty file", "", "", 1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path("song.mod"));
        if (c.content != nullptr) make_file("song.mod", c.bytes);
        const std::uint32_t free_before = pc::machine().heap().total_free();
        EXPECT_EQ(setup("SONG.MOD"), c.status) << c.what;
        EXPECT_EQ(music::player().playing(), c.status == 0) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(pc::machine().heap().total_free(), free_before) << c.what << " keeps no memory";
        }
        music::MODSTOP();
        EXPECT_EQ(pc::machine().heap().total_free(), free_before) << c.what;
    }
}

TEST_F(MiniMod, ThePacksModulesPlay) {
    for (const char* name : {"KiV-APP.MOD", "vur.mod"}) {
        from_pack(name);
        ASSERT_EQ(setup(name), 0) << name;
        EXPECT_GT(rms(listen(2'000'000'000)), 0.02) << name;
        music::MODSTOP();
    }
}

TEST_F(MiniMod, AnExtendedModuleIsNoMod) {
    // An XM whose bytes also pass for a MOD header: only the loader's verdict tells.
    std::string xm = "Extended Module: ";
    xm.resize(2200, '\0');
    xm[37] = 0x1A;
    xm[58] = 0x04;
    xm[59] = 0x01;
    xm[60] = static_cast<char>(276 & 0xFF);
    xm[61] = static_cast<char>(276 >> 8);
    xm[64] = 1;  // song length
    xm[68] = 4;  // channels
    xm[70] = 1;  // patterns
    xm[76] = 6;
    xm[78] = 125;
    xm[336] = 9;  // pattern header: 64 empty rows
    xm[341] = 64;
    xm[950] = 1;
    xm.replace(1080, 4, "M.K.");
    make_file("song.mod", xm);
    EXPECT_EQ(setup("song.mod"), 1);
}

TEST_F(MiniMod, ASecondSetupFindsTheFirstStillPlaying) {
    make_file("KiV-APP.MOD", bytes_text(modgen::build(modgen::beat_module())));
    make_file("other.mod", bytes_text(modgen::build(modgen::tone_module())));
    ASSERT_EQ(setup("KiV-APP.MOD"), 0);
    const std::uint32_t free_playing = pc::machine().heap().total_free();
    EXPECT_EQ(setup("other.mod"), 2);
    EXPECT_EQ(setup("missing.mod"), 2) << "the check comes before the file is looked at";
    EXPECT_EQ(pc::machine().heap().total_free(), free_playing) << "the new file is not loaded";
    music::MODSTOP();
    EXPECT_EQ(setup("other.mod"), 0) << "after a stop a new module plays";
}

TEST_F(MiniMod, TooLittleHeapIsStatusFour) {
    const std::vector<std::uint8_t> good = modgen::build(modgen::beat_module());  // about 4.5 KB
    pc::MachineConfig config;
    config.heap_kb = 4;
    reboot(config);
    make_file("song.mod", bytes_text(good));
    EXPECT_EQ(setup("song.mod"), 4);
    EXPECT_FALSE(music::player().loaded());
    config.heap_kb = 5;
    reboot(config);
    EXPECT_EQ(setup("song.mod"), 0) << "after a reboot the old run's module is forgotten";
    EXPECT_LT(pc::machine().heap().total_free(), 5u * 1024 - good.size() + 1);
}

TEST_F(MiniMod, TheModulePlaysAtTheRateAndWithTheCharacterOfItsOutput) {
    make_file("song.mod", bytes_text(modgen::build(modgen::beat_module())));
    struct Case {
        std::uint16_t device;
        int rate;
        music::Output output;
    };
    const Case cases[] = {
        {0, 10'000, music::Output::speaker}, {1, 10'000, music::Output::dac_mono},
        {7, 10'000, music::Output::blaster}, {10, 10'000, music::Output::dac_stereo},
        {11, 7'000, music::Output::disney},  {15, 10'000, music::Output::silent},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setup("song.mod", c.device), 0) << c.device;
        EXPECT_EQ(music::player().rate(), c.rate) << c.device;
        EXPECT_EQ(music::player().output(), c.output) << c.device;
        const double loudness = rms(listen(500'000'000));
        if (c.output == music::Output::silent) {
            EXPECT_EQ(loudness, 0.0) << c.device;
        } else {
            EXPECT_GT(loudness, 0.01) << c.device;
        }
        music::MODSTOP();
        listen(100'000'000);  // the last sample, the speaker's click, the filters ringing down
        EXPECT_EQ(rms(listen(100'000'000)), 0.0) << "stopped, " << c.device;
    }
}

TEST_F(MiniMod, EndModeFourStartsAgainAtTheFirstPositionWhateverTheRestartByteSays) {
    // Two positions, a low tone and then a higher one, no jump; the restart byte points at the
    // second. One position lasts 7.68 s.
    modgen::Module m = modgen::tone_module();
    m.patterns.push_back({modgen::Note{0, 0, modgen::period_a2, 1, 0, 0}});
    m.order = {0, 1};
    m.restart = 1;
    const std::vector<std::uint8_t> bytes = modgen::build(m);
    make_file("song.mod", bytes_text(bytes));
    ASSERT_EQ(setup("song.mod", 1), 0);
    // Rising crossings in half a second: about 65 for the low tone, 109 for the higher.
    const auto rises = [](const std::vector<float>& s) {
        int n = 0;
        for (std::size_t i = 2; i < s.size(); i += 2) n += s[i - 2] <= 0.0f && s[i] > 0.0f;
        return n;
    };
    const pc::nanoseconds half_second = 500'000'000;
    listen(1'000'000'000);
    EXPECT_NEAR(rises(listen(half_second)), 65, 3) << "the first position";
    listen(7'000'000'000);
    EXPECT_NEAR(rises(listen(half_second)), 109, 3) << "the second position";
    listen(7'000'000'000);
    EXPECT_NEAR(rises(listen(half_second)), 65, 3) << "the first position again, not the restart byte's";
}

TEST_F(MiniMod, VolumesAreHeardAtOnceAndZeroIsSilence) {
    make_file("song.mod", bytes_text(modgen::build(modgen::tone_module())));
    music::MODVOLUME(255, 255, 255, 255);
    ASSERT_EQ(setup("song.mod"), 0);
    const double full = rms(listen(300'000'000));
    music::MODVOLUME(128, 128, 128, 128);
    const double half = rms(listen(300'000'000));
    music::MODVOLUME(0, 0, 0, 0);
    listen(5'000'000);  // the converter holds its last sample, the card's filter rings down
    const std::vector<float> silent = listen(300'000'000);
    EXPECT_NEAR(half / full, 0.5, 0.05);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }));
    music::MODVOLUME(1000, 1000, 1000, 1000);
    EXPECT_NEAR(rms(listen(300'000'000)), full, 0.01) << "beyond 255 is full volume";
}

TEST_F(MiniMod, DeviceListShowsThisMachinesOutputsAndTakesOnlyTheirLetters) {
    // Before the letter: a letter of an absent output, a capital, a digit, and Alt+F1, whose scan
    // code is the code of 'h'.
    type("cH7");
    press(0, 0x68);
    type("h");
    std::uint16_t dev = 0;
    music::MODINIT();
    music::MODDEVICE(dev);
    EXPECT_EQ(dev, 7);
    const std::vector<std::string> expected = {
        "a.    PC Speaker",
        "b.    D/A converter on LPT1",
        "h.    Sound Blaster   (220)",
        "k.    \"Stereo-on-1\"  (LPT1)",
        "o.    Quad-on-one    (LPT1)",
        "p.    No sound",
        "",
        "Select an output device : h",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::string row = row_text(static_cast<int>(i) + 1);
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(row, expected[i]) << "row " << i + 1;
    }
    EXPECT_EQ(cursor(), kiv_test::cursor_at(0, 9)) << "the line is ended after the echo";
    const auto events = music_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "\"call\":\"MODINIT\",\"devices\":[0,1,7,10,14,15]");
    EXPECT_EQ(events[1], "\"call\":\"MODDEVICE\",\"dev\":7");
}

TEST_F(MiniMod, NoSoundIsTwoHundredFiftyFive) {
    type("p");
    std::uint16_t dev = 0;
    music::MODDEVICE(dev);
    EXPECT_EQ(dev, music::device_none);
}

TEST_F(MiniMod, EveryCallIsTracedWithItsArgumentsAndResults) {
    make_file("KiV-APP.MOD", bytes_text(modgen::build(modgen::beat_module())));
    music::MODINIT();
    music::MODVOLUME(255, 255, 255, 255);
    EXPECT_EQ(setup("KiV-APP.MOD"), 0);
    EXPECT_EQ(setup("KiV-APP.MOD"), 2);
    music::MODVOLUME(3, 2, 1, 0);
    music::MODSTOP();
    music::MODSTOP();
    const std::vector<std::string> expected = {
        "\"call\":\"MODINIT\",\"devices\":[0,1,7,10,14,15]",
        "\"call\":\"MODVOLUME\",\"args\":[255,255,255,255]",
        "\"call\":\"MODSETUP\",\"args\":[\"KiV-APP.MOD\",4,0,10000,7],\"status\":0",
        "\"call\":\"MODSETUP\",\"args\":[\"KiV-APP.MOD\",4,0,10000,7],\"status\":2",
        "\"call\":\"MODVOLUME\",\"args\":[3,2,1,0]",
        "\"call\":\"MODSTOP\"",
        "\"call\":\"MODSTOP\"",
    };
    EXPECT_EQ(music_events(), expected);
}

TEST_F(MiniMod, StopWithNothingPlayingDoesNothing) {
    const std::uint32_t free_before = pc::machine().heap().total_free();
    music::MODSTOP();
    music::MODVOLUME(0, 0, 0, 0);
    EXPECT_EQ(pc::machine().heap().total_free(), free_before);
    EXPECT_FALSE(music::player().loaded());
}

}  // namespace
