// The sound output menu: its box, the moving highlight, the device it starts, its messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "joinapp/APP.h"
#include "music/minimod.h"
#include "pc/trace.h"
#include "tests/joinapp/joinapp_fixture.h"

namespace joinapp_test {
namespace {

class PlayMod : public JoinappTest {
protected:
    void TearDown() override {
        music::MODSTOP();
        JoinappTest::TearDown();
    }
    // The music calls PLAYMOD made, by name, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> names;
        for (const auto& e : monitor.of_kind("music")) {
            const pc::TraceValue* call = e.find("call");
            if (call != nullptr && std::holds_alternative<std::string>(*call))
                names.push_back(std::get<std::string>(*call));
        }
        return names;
    }
    std::string setup_members() const {
        for (const auto& e : monitor.of_kind("music"))
            if (e.members().find("\"MODSETUP\"") != std::string::npos) return e.members();
        return {};
    }
};

const char* const LABELS[5] = {"     PC SPEAKER    ", "   SOUND BLASTER   ", "   D/A CONVERTER   ",
                               "DISNEY SOUND SOURCE", "     NO SOUND      "};

TEST_F(PlayMod, DrawsTheBoxWithItsShadow) {
    const std::uint8_t before_corner = char_at(33, 16);
    const std::uint8_t before_left = char_at(11, 17);
    monitor.add(key::Down);
    monitor.add(key::Down);
    monitor.add(key::Up);
    monitor.add(key::Up);
    monitor.add(key::Up);
    monitor.add(key::Enter);
    PLAYMOD();
    std::string top = "\xDA" + std::string(21, '\xC4') + "\xBF";
    std::string bottom = "\xC0" + std::string(21, '\xC4') + "\xD9";
    EXPECT_EQ(row_text(10, 10, 23), top);
    EXPECT_EQ(row_text(16, 10, 23), bottom);
    for (int e = 0; e < 5; ++e) {
        const int row = 11 + e;
        EXPECT_EQ(row_text(row, 10, 23), std::string("\xB3 ") + LABELS[e] + " \xB3") << e;
        EXPECT_EQ(attribute_at(10, row), 0x19);
        EXPECT_EQ(attribute_at(31, row), 0x19);
        // Up from entry 0 came round to NO SOUND, which stays highlighted.
        const std::uint8_t label = e == 4 ? 0x0F : 0x19;
        for (int c = 12; c < 31; ++c) EXPECT_EQ(attribute_at(c, row), label) << e << " " << c;
        EXPECT_EQ(char_at(33, row), 0);
        EXPECT_EQ(attribute_at(33, row), 0);
    }
    EXPECT_EQ(attribute_at(10, 10), 0x19);
    EXPECT_EQ(attribute_at(32, 16), 0x19);
    EXPECT_EQ(char_at(33, 16), before_corner);
    EXPECT_EQ(row_text(17, 12, 22), std::string(22, ' '));
    for (int c = 12; c < 34; ++c) EXPECT_EQ(attribute_at(c, 17), 0);
    EXPECT_EQ(char_at(11, 17), before_left);
}

struct DeviceCase {
    const char* name;
    std::vector<Keystroke> keys;
    int device;  // -1: no music at all
};

class PlayModDevices : public PlayMod, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(PlayModDevices, StartsTheChosenOutput) {
    monitor.add(GetParam().keys);
    monitor.add(key::Enter);
    PLAYMOD();
    if (GetParam().device < 0) {
        EXPECT_EQ(calls(), std::vector<std::string>{"MODINIT"});
    } else {
        EXPECT_EQ(calls(), (std::vector<std::string>{"MODINIT", "MODVOLUME", "MODSETUP"}));
        const std::string args = "\"args\":[\"KiV-APP.MOD\",4,0,10000," + std::to_string(GetParam().device);
        EXPECT_NE(setup_members().find(args), std::string::npos) << setup_members();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Menu, PlayModDevices,
    ::testing::Values(
        DeviceCase{"EnterAtOnceIsPcSpeaker", {}, 0}, DeviceCase{"DownIsSoundBlaster", {key::Down}, 7},
        DeviceCase{"TwoDownIsDaConverter", {key::Down, key::Down}, 1},
        DeviceCase{"UpTwiceIsDisney", {key::Up, key::Up}, 11},
        DeviceCase{"UpFromFirstIsNoSound", {key::Up}, -1},
        DeviceCase{"DownFromLastWrapsToFirst", {key::Up, key::Down}, 0},
        DeviceCase{"FiveDownComeRound", {key::Down, key::Down, key::Down, key::Down, key::Down}, 0},
        DeviceCase{"LetterPActsAsDown", {{'P', 0x19}}, 7}, DeviceCase{"LetterHActsAsUp", {{'H', 0x23}}, -1},
        DeviceCase{"OtherKeysChangeNothing", {{'a', 0x1E}, key::Left, key::F1}, 0}),
    [](const ::testing::TestParamInfo<DeviceCase>& param) { return std::string(param.param.name); });

TEST_F(PlayMod, MissingModuleIsToldAtTheDosCursor) {
    const Cursor dos = cursor();
    monitor.add(key::Enter);
    PLAYMOD();
    EXPECT_NE(setup_members().find("\"status\":1"), std::string::npos) << setup_members();
    // One line feed before the message and one after it.
    EXPECT_EQ(row_text(dos.row + 1, 0, 11), "Not a mod! ");
    EXPECT_EQ(cursor().row, dos.row + 2);
    EXPECT_EQ(cursor().column, 0);
}

// The smallest module the kit takes: one sample, one pattern of a note, a speed and a tempo.
void write_module(const std::filesystem::path& path) {
    std::string mod(1084 + 1024 + 32, '\0');
    mod.replace(0, 4, "tiny");
    const std::size_t sample = 20;
    mod[sample + 23] = 16;  // length in words, big-endian
    mod[sample + 25] = 64;  // volume
    mod[sample + 29] = 1;   // no loop
    mod[950] = 1;           // song length
    mod[951] = 0;
    mod.replace(1080, 4, "M.K.");
    const std::size_t row = 1084;
    mod[row + 0] = 0x01;  // sample 1, period 428
    mod[row + 1] = static_cast<char>(0xAC);
    mod[row + 4 + 2] = 0x0F;  // speed 6
    mod[row + 4 + 3] = 0x06;
    mod[row + 8 + 2] = 0x0F;  // tempo 125
    mod[row + 8 + 3] = 0x7D;
    for (std::size_t k = 2; k < 32; ++k) mod[1084 + 1024 + k] = static_cast<char>(k % 2 == 0 ? 0x40 : 0xC0);
    std::ofstream(path, std::ios::binary) << mod;
}

TEST_F(PlayMod, StatusMessagesGoToTheDosCursor) {
    write_module(folder / "KiV-APP.MOD");
    const Cursor dos = cursor();
    monitor.add(key::Enter);
    PLAYMOD();
    EXPECT_NE(setup_members().find("\"status\":0"), std::string::npos) << setup_members();
    EXPECT_EQ(cursor().row, dos.row);  // playing: nothing to tell

    monitor.add(key::Enter);
    PLAYMOD();
    EXPECT_EQ(row_text(dos.row + 1, 0, 17), "Already playing! ");
    EXPECT_EQ(cursor().row, dos.row + 2);
}

TEST_F(PlayMod, TooLittleMemoryIsTold) {
    reboot(pc::MachineConfig{"JOINAPP", 1});
    write_module(folder / "KiV-APP.MOD");
    const Cursor dos = cursor();
    monitor.add(key::Enter);
    PLAYMOD();
    EXPECT_NE(setup_members().find("\"status\":4"), std::string::npos) << setup_members();
    EXPECT_EQ(row_text(dos.row + 1, 0, 15), "Out of memory! ");
}

TEST_F(PlayMod, NoSoundPrintsNothing) {
    const Cursor dos = cursor();
    const std::string below = row_text(dos.row + 1);
    monitor.add(key::Up);
    monitor.add(key::Enter);
    PLAYMOD();
    EXPECT_EQ(cursor().row, dos.row);
    EXPECT_EQ(cursor().column, dos.column);
    EXPECT_EQ(row_text(dos.row + 1), below);
}

}  // namespace
}  // namespace joinapp_test
