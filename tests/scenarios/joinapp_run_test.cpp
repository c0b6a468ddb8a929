// A whole run of joinapp, timed from its trace: fades, the way keys wait, the music calls, the
// device menu's messages and the closing picture left for DOS.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using kiv_test::Event;
using kiv_test::music_calls;

const std::string no_sound = "--type=Up Enter ";  // the device menu: NO SOUND

// Brightest level (0-255) of the prompt's cells, columns 34-45 of row 24, in a 720 x 400 PNG.
int prompt_level(const fs::path& png_path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png_path.c_str()) == 0) return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return -1;
    int level = 0;
    for (unsigned y = 24 * 16; y < 25 * 16 && y < image.height; ++y) {
        for (unsigned x = 34 * 9; x < 46 * 9 && x < image.width; ++x) {
            level = std::max<int>(level, pixels[(y * image.width + x) * 3]);
        }
    }
    return level;
}

TEST(JoinappRun, FormReadsItsFirstKeyTwoFadesAfterTheMenusEnterAndTypedKeysWaitInOrder) {
    const auto dir = kiv_test::fresh_folder("typeahead");
    // The handle is typed at once after Enter in the menu, while the menu fades out.
    std::string keys = no_sound + "Enter Enter { \"Night.Owl\" Enter } ";
    for (int q = 1; q < 15; ++q) keys += "Esc ";
    keys += "Esc Esc";
    const auto run = kiv_test::run(PROGRAM, {keys, "--trace=t.jsonl"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto key_events = kiv_test::only(kiv_test::read_trace(dir / "t.jsonl"), "key");
    // Up, Enter (device), Enter (logo), Enter (menu), then the ten keys of the handle.
    ASSERT_GE(key_events.size(), 14u);
    const Event& menu_enter = key_events[3];
    EXPECT_EQ(menu_enter.number("char"), 13);
    EXPECT_EQ(key_events[4].frame - menu_enter.frame, 64 + 64);
    const std::string typed = "Night.Owl\r";
    for (std::size_t k = 0; k < typed.size(); ++k) {
        EXPECT_EQ(key_events[4 + k].number("char"), static_cast<unsigned char>(typed[k])) << k;
        EXPECT_LE(key_events[4 + k].frame - key_events[4].frame, 1) << k;
    }
    const std::string file = kiv_test::read_file(dir / "NightOwl.APP");
    EXPECT_NE(file.find("\r\nHandle         : Night.Owl\r\n"), std::string::npos) << file;
}

TEST(JoinappRun, EndFadeTakesTheVolumeDownFrameByFrameAndNoSoundStartsNothing) {
    const auto dir = kiv_test::fresh_folder("endfade");
    const auto run = kiv_test::run(PROGRAM, {no_sound + "Enter Esc", "--trace=t.jsonl"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    EXPECT_EQ(music_calls(events, "MODINIT").size(), 1u);
    EXPECT_TRUE(music_calls(events, "MODSETUP").empty());
    const auto volumes = music_calls(events, "MODVOLUME");
    ASSERT_EQ(volumes.size(), 64u);  // all of them the end fade's
    // After the last key (Esc in the menu): 251, 247, ... 3, then 0, one a frame.
    const auto key_events = kiv_test::only(events, "key");
    ASSERT_FALSE(key_events.empty());
    EXPECT_GE(volumes.front().us, key_events.back().us);
    for (std::size_t k = 0; k < volumes.size(); ++k) {
        const int v = k < 63 ? 251 - 4 * static_cast<int>(k) : 0;
        const std::string args = "\"args\":[" + std::to_string(v) + "," + std::to_string(v) + "," +
                                 std::to_string(v) + "," + std::to_string(v) + "]";
        EXPECT_NE(volumes[k].line.find(args), std::string::npos) << volumes[k].line;
        if (k > 0) {
            EXPECT_EQ(volumes[k].frame, volumes[k - 1].frame + 1) << k;
        }
    }
    // Then a pause of 64 frames on black, and the music stops.
    const auto stops = music_calls(events, "MODSTOP");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].frame - volumes.back().frame, 64);
}

TEST(JoinappRun, MissingModuleIsToldAndTheRunGoesOn) {
    const auto dir = kiv_test::fresh_folder("nomod");
    // PC SPEAKER, with no KiV-APP.MOD in the folder.
    const auto run =
        kiv_test::run(PROGRAM, {"--type=Enter Enter Enter \"x\" Enter", "--trace=t.jsonl", "--snaps=s"}, dir);
    EXPECT_EQ(run.exit_code, 80) << run.err;  // the script ran out in the form: the run went on
    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    const auto setups = music_calls(events, "MODSETUP");
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].number("status"), 1);
    EXPECT_NE(setups[0].line.find("\"args\":[\"KiV-APP.MOD\",4,0,10000,0]"), std::string::npos)
        << setups[0].line;
    // Stopped in the middle of the form, the answers given so far are on disk.
    const std::string file = kiv_test::read_file(dir / "x.APP");
    EXPECT_EQ(file.substr(file.size() < 20 ? 0 : file.size() - 20), "\r\nHandle         : x");
}

TEST(JoinappRun, ModuleInThePackPlays) {
    const auto dir = kiv_test::fresh_folder("mod");
    kiv_test::copy_from_pack(dir, {"KiV-APP.MOD"});
    const auto run = kiv_test::run(PROGRAM, {"--type=Down Enter Enter Esc", "--trace=t.jsonl"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    const auto setups = music_calls(events, "MODSETUP");
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].number("status"), 0);
    EXPECT_NE(setups[0].line.find("10000,7]"), std::string::npos) << setups[0].line;  // Sound Blaster
    const auto volumes = music_calls(events, "MODVOLUME");
    ASSERT_EQ(volumes.size(), 65u);  // full volume before the setup, then the end fade
    EXPECT_NE(volumes[0].line.find("[255,255,255,255]"), std::string::npos);
    EXPECT_LT(volumes[0].us, setups[0].us);
}

TEST(JoinappRun, PromptPulsesOneGreyLevelPerFrame) {
    const auto dir = kiv_test::fresh_folder("pulse");
    std::string keys = no_sound + "wait 40f ";
    for (int n = 0; n < 6; ++n) keys += "snap p" + std::to_string(n) + " wait 1f ";
    keys += "Enter Esc";
    const auto run = kiv_test::run(PROGRAM, {keys, "--snaps=s"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<int> levels;
    for (int n = 0; n < 6; ++n)
        levels.push_back(prompt_level(dir / "s" / ("p" + std::to_string(n) + ".png")));
    for (std::size_t n = 1; n < levels.size(); ++n) {
        ASSERT_GE(levels[n], 0);
        // 6-bit levels widened to 8 bits: one level is 4 apart, 5 where the low bits carry.
        const int step = std::abs(levels[n] - levels[n - 1]);
        EXPECT_TRUE(step == 4 || step == 5) << n << ": " << levels[n - 1] << " -> " << levels[n];
    }
}

TEST(JoinappRun, ArrowKeyThatEndsTheLogoMovesTheMenu) {
    const auto dir = kiv_test::fresh_folder("arrow");
    const auto run = kiv_test::run(PROGRAM, {no_sound + "Down snap menu Esc", "--snaps=s"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto menu = kiv_test::read_bytes(dir / "s" / "menu.bin");
    ASSERT_EQ(menu.size(), 4000u);
    EXPECT_EQ(kiv_test::dump_attribute(menu, 27, 16), 0x0F);
    EXPECT_EQ(kiv_test::dump_attribute(menu, 27, 17), 0x4F);
}

TEST(JoinappRun, ClosingPictureStaysOnTheScreen) {
    const auto dir = kiv_test::fresh_folder("closing");
    const auto run = kiv_test::run(PROGRAM, {no_sound + "Enter Esc", "--dump=d.bin"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto picture =
        kiv_test::read_bytes(kiv_test::source_dir() / ".." / ".." / "data" / "art" / "joinapp" / "END.BIN");
    ASSERT_GE(picture.size(), 4000u);
    EXPECT_EQ(kiv_test::read_bytes(dir / "d.bin"),
              std::vector<std::uint8_t>(picture.begin(), picture.begin() + 4000));
}

// The closing picture is the last screen: the program never looks for a key again, and the snap
// after the last key is taken as the run ends.
TEST(JoinappRun, SnapAfterTheLastKeyShowsTheEnd) {
    const auto dir = kiv_test::fresh_folder("last-snap");
    const auto run = kiv_test::run(
        PROGRAM, {no_sound + "Enter Esc snap end", "--dump=d.bin", "--snaps=s", "--trace=t.jsonl"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto dump = kiv_test::read_bytes(dir / "d.bin");
    ASSERT_EQ(dump.size(), 4000u);
    EXPECT_EQ(kiv_test::read_bytes(dir / "s" / "end.bin"), dump);
    EXPECT_TRUE(fs::exists(dir / "s" / "end.png"));
    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].ev, "snap");
    EXPECT_EQ(events.back().ev, "exit");
    // A snap behind a key the program never took shows nothing that ever was: it is not taken.
    const auto unfed =
        kiv_test::run(PROGRAM, {no_sound + "wait 20s Enter snap never", "--snaps=s", "--max-time=5"}, dir);
    EXPECT_EQ(unfed.exit_code, 81) << unfed.err;
    EXPECT_FALSE(fs::exists(dir / "s" / "never.bin"));
}

TEST(JoinappRun, FileThatCannotBeCreatedIsToldAndTheNextFormWorks) {
    const auto dir = kiv_test::fresh_folder("blocked");
    fs::create_directory(dir / "NightOwl.APP");
    std::string keys = no_sound + "Enter Enter \"Night.Owl\" Enter snap told ";
    for (int q = 1; q < 15; ++q) keys += "Enter ";
    keys += "snap comments Esc Down Enter \"Other\" Enter ";
    for (int q = 1; q < 15; ++q) keys += "Enter ";
    keys += "Esc Esc";
    const auto run = kiv_test::run(PROGRAM, {keys, "--snaps=s"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* snap : {"told", "comments"}) {
        const auto screen = kiv_test::read_bytes(dir / "s" / (std::string(snap) + ".bin"));
        EXPECT_NE(kiv_test::dump_row(screen, 24).find("Cannot create NightOwl.APP: file access denied"),
                  std::string::npos)
            << snap << ": " << kiv_test::dump_row(screen, 24);
    }
    EXPECT_TRUE(fs::is_directory(dir / "NightOwl.APP"));
    const std::string other = kiv_test::read_file(dir / "Other.APP");
    EXPECT_NE(other.find("Literature Application"), std::string::npos);
    EXPECT_NE(other.find("\xFE   COMMENTS   \xFE\r\n\r\n\r\n"), std::string::npos);
}

}  // namespace
