// Whole runs of netapp, judged by the file it writes, the screens it leaves and its trace: the
// questionnaire's answers, the fire demo started through DOS's exec with the music playing on,
// the file errors, and the timings of the screen effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using kiv_test::Event;
using kiv_test::first;
using kiv_test::music_calls;

fs::path scenarios() { return fs::path(SCENARIOS) / "netapp"; }
fs::path art(const std::string& name) {
    return fs::path(SCENARIOS) / ".." / ".." / "data" / "art" / "netapp" / name;
}

// The option for a key script: the steps up to the file name, then every answer left empty, as
// fast as the screens allow. `device` is the kit prompt's letter.
std::string to_the_end(const std::string& device, const std::string& file_name,
                       const std::string& demo_keys) {
    std::string keys = "--type=Enter \"" + device + "\" Enter \"" + file_name + "\" Enter wait 3s ";
    for (int k = 0; k < 14; ++k) keys += "Enter ";
    keys += "wait 1s Enter wait 1s Enter Enter Enter wait 1s Enter wait 1s Enter wait 1s Enter ";
    return keys + demo_keys;
}

std::vector<std::uint8_t> final_screen() {
    const auto picture = kiv_test::read_bytes(art("FINAL.BIN"));
    return {picture.begin(), picture.begin() + std::min<std::size_t>(picture.size(), 4000)};
}

// The loudest 16-bit sample of a WAV's stretch between two moments (µs).
int peak_between(const fs::path& wav, std::int64_t from_us, std::int64_t to_us) {
    const auto bytes = kiv_test::read_bytes(wav);
    if (bytes.size() < 44) return -1;
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8);
    };
    const std::uint32_t rate = word(24) | word(26) << 16;
    const std::uint32_t channels = word(22);
    const auto sample_at = [&](std::int64_t us) {
        return static_cast<std::size_t>(us * rate / 1'000'000) * channels * 2 + 44;
    };
    int peak = 0;
    for (std::size_t at = sample_at(from_us); at + 1 < bytes.size() && at < sample_at(to_us); at += 2) {
        peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(word(at)))));
    }
    return peak;
}

TEST(NetappRun, AnswersLandInTheFileByteForByte) {
    const auto dir = kiv_test::fresh_folder("answers");
    // A file of that name is there already, longer than the new one.
    std::string old;
    for (int k = 0; k < 80; ++k) old += "an older application\r\n";
    std::ofstream(dir / "an-VUR.APP", std::ios::binary) << old;
    const auto run =
        kiv_test::run(PROGRAM, {"--keys=" + (scenarios() / "answers.keys").string(), "--trace=t.jsonl"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(kiv_test::read_file(dir / "an-VUR.APP"), kiv_test::read_file(scenarios() / "answers.app"));
    EXPECT_FALSE(fs::exists(dir / "AN-vur.app"))
        << "the file of that name is replaced, not a second one made";

    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    // No sound: no volume or setup call; MODSTOP at the end has nothing to stop.
    EXPECT_TRUE(music_calls(events, "MODVOLUME").empty());
    EXPECT_TRUE(music_calls(events, "MODSETUP").empty());
    EXPECT_EQ(music_calls(events, "MODSTOP").size(), 1u);
    // No fire demo in the folder: passed over, and the run goes on to the file.
    const auto execs = kiv_test::only(events, "exec");
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_NE(execs[0].line.find(R"("path":"flames.exe","started":false)"), std::string::npos)
        << execs[0].line;
    const auto opens = kiv_test::only(events, "open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text("path"), "AN-vur.app");
    EXPECT_GT(opens[0].us, execs[0].us);
}

// The key that leaves the fire is the script's last: the snap after it shows the final logo the
// run ends on, not a step of the fade that brings it in.
TEST(NetappRun, SnapAfterTheKeyThatLeavesTheFireShowsTheEnd) {
    const auto dir = kiv_test::fresh_folder("fire-snap");
    kiv_test::copy_from_pack(dir, {"flames.exe", "vur.mod"});
    const auto run = kiv_test::run(PROGRAM,
                                   {to_the_end("p", "SN-vur.app", "wait 1s Esc snap end"), "--snaps=s",
                                    "--dump=d.bin", "--trace=t.jsonl"},
                                   dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto dump = kiv_test::read_bytes(dir / "d.bin");
    ASSERT_EQ(dump.size(), 4000u);
    EXPECT_EQ(dump, final_screen());
    EXPECT_EQ(kiv_test::read_bytes(dir / "s" / "end.bin"), dump);
    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    const auto snap =
        std::find_if(events.begin(), events.end(), [](const Event& e) { return e.ev == "snap"; });
    ASSERT_NE(snap, events.end());
    // Taken as the run ends, with the final logo in its full colours.
    EXPECT_EQ(snap->frame, events.back().frame);
}

TEST(NetappRun, FireDemoBurnsInsideNetappWithTheMusicPlayingOn) {
    const auto dir = kiv_test::fresh_folder("fire");
    kiv_test::copy_from_pack(dir, {"flames.exe", "vur.mod"});
    const auto run = kiv_test::run(
        PROGRAM,
        {to_the_end("h", "FD-vur.app", "wait 2s Esc"), "--trace=t.jsonl", "--wav=a.wav", "--dump=d.bin"},
        dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    const auto start =
        std::find_if(events.begin(), events.end(), [](const Event& e) { return e.ev == "exec"; });
    ASSERT_NE(start, events.end());
    EXPECT_NE(start->line.find(R"("path":"flames.exe","started":true)"), std::string::npos) << start->line;
    // The demo's own steps, in order: mode 13h, the key that leaves, text mode, its exit.
    ASSERT_GE(events.end() - start, 6);
    const Event& graphics = start[1];
    const Event& key = start[2];
    const Event& text = start[3];
    const Event& exit = start[4];
    EXPECT_EQ(graphics.ev, "mode");
    EXPECT_EQ(graphics.number("mode"), 19);
    EXPECT_EQ(key.ev, "key");
    EXPECT_EQ(key.number("char"), 27);
    EXPECT_EQ(text.ev, "mode");
    EXPECT_EQ(text.number("mode"), 3);
    EXPECT_EQ(exit.ev, "exit");
    EXPECT_EQ(exit.text("path"), "flames.exe");
    EXPECT_EQ(exit.number("code"), 0);
    // Two seconds of fire at one step a frame.
    EXPECT_GE(text.frame - graphics.frame, 140);
    EXPECT_GT(peak_between(dir / "a.wav", graphics.us, text.us), 1000) << "the music plays through the demo";
    // Then netapp goes on: the final screen and the file, and the music stops last.
    EXPECT_EQ(start[5].ev, "open");
    EXPECT_EQ(start[5].text("path"), "FD-vur.app");
    EXPECT_TRUE(fs::exists(dir / "FD-vur.app"));
    const auto stops = music_calls(events, "MODSTOP");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_GT(stops[0].us, exit.us);
    EXPECT_EQ(kiv_test::read_bytes(dir / "d.bin"), final_screen());
}

TEST(NetappRun, UploadAndCreditScreensGiveTheBuildsPhoneNumbersInTheirSlots) {
    const auto dir = kiv_test::fresh_folder("phones");
    std::string keys = "--type=Enter \"p\" Enter \"x.app\" Enter wait 3s ";
    for (int k = 0; k < 14; ++k) keys += "Enter ";
    keys +=
        "wait 1s Enter wait 1s Enter Enter Enter wait 1s Enter wait 1s snap upload Enter wait 1s snap credit "
        "Enter";
    const auto run = kiv_test::run(PROGRAM, {keys, "--snaps=s"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string file = kiv_test::read_file(dir / "x.app");
    struct Slot {
        const char* snap;
        int column, row;  // from 0
        std::string number;
    };
    const auto number_after = [&](const std::string& text) {
        const std::size_t at = file.find(text);
        return at == std::string::npos
                   ? std::string()
                   : file.substr(at + text.size(),
                                 file.find_first_of(" \r", at + text.size()) - at - text.size());
    };
    for (const Slot& slot : {Slot{"upload", 29, 12, number_after("Quillmarsh at ")},
                             Slot{"credit", 37, 13, number_after("Dunvasket, at ")}}) {
        ASSERT_FALSE(slot.number.empty()) << file;
        const auto screen = kiv_test::read_bytes(dir / "s" / (std::string(slot.snap) + ".bin"));
        const std::string padded = slot.number + std::string(20 - slot.number.size(), ' ');
        EXPECT_EQ(kiv_test::dump_row(screen, slot.row, slot.column, 20), padded) << slot.snap;
        EXPECT_EQ(kiv_test::dump_attribute(screen, slot.column, slot.row), 0x0F) << slot.snap;
        int found = 0;
        for (int row = 0; row < 25; ++row)
            found += kiv_test::dump_row(screen, row).find(slot.number) != std::string::npos;
        EXPECT_EQ(found, 1) << slot.snap << ": the number stands once, in its slot";
    }
}

TEST(NetappRun, FileThatIsNoProgramOfThePackIsPassedOver) {
    struct Case {
        const char* what;
        const char* name;
        bool joinapp;
    };
    for (const Case& c :
         {Case{"a plain file", "FLAMES.EXE", false}, Case{"another pack program", "Flames.Exe", true}}) {
        const auto dir = kiv_test::fresh_folder(c.joinapp ? "joinapp" : "plain");
        if (c.joinapp) {
            fs::copy_file(kiv_test::pack_dir() / "joinapp", dir / c.name);
        } else {
            std::ofstream(dir / c.name, std::ios::binary) << "MZ\x90 this is not the fire demo";
        }
        const auto run =
            kiv_test::run(PROGRAM, {to_the_end("p", "x.app", ""), "--trace=t.jsonl", "--dump=d.bin"}, dir);
        ASSERT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
        const auto events = kiv_test::read_trace(dir / "t.jsonl");
        const Event* exec = first(events, "exec");
        ASSERT_NE(exec, nullptr) << c.what;
        EXPECT_NE(exec->line.find(R"("started":false)"), std::string::npos) << c.what << ": " << exec->line;
        EXPECT_EQ(kiv_test::only(events, "mode").back().number("rows"), 25) << c.what;
        EXPECT_TRUE(fs::exists(dir / "x.app")) << c.what;
        EXPECT_EQ(kiv_test::read_bytes(dir / "d.bin"), final_screen()) << c.what;
    }
}

TEST(NetappRun, FileThatCannotBeCreatedStopsWithItsDosErrorAfterTheMusic) {
    struct Case {
        const char* name;
        int code;
        const char* report;
    };
    for (const Case& c : {Case{"NOSUCH\\\\x.app", 3, "Runtime error 3: path not found (NOSUCH\\x.app)"},
                          Case{"TAKEN.APP", 5, "Runtime error 5: file access denied (TAKEN.APP)"},
                          Case{"..\\\\up.app", 3, "Runtime error 3: path not found (..\\up.app)"}}) {
        const auto dir = kiv_test::fresh_folder(std::to_string(c.code) + (c.name[0] == '.' ? "up" : ""));
        fs::create_directory(dir / "TAKEN.APP");
        const auto run =
            kiv_test::run(PROGRAM, {to_the_end("p", c.name, ""), "--trace=t.jsonl", "--dump=d.bin"}, dir);
        EXPECT_EQ(run.exit_code, c.code) << c.name;
        EXPECT_EQ(run.err, std::string(c.report) + "\n") << c.name;
        const auto screen = kiv_test::read_bytes(dir / "d.bin");
        bool shown = false;
        for (int row = 0; row < 25; ++row)
            shown = shown || kiv_test::dump_row(screen, row).find(c.report) == 0;
        EXPECT_TRUE(shown) << c.name << ": the report is on the emulated screen";
        const auto events = kiv_test::read_trace(dir / "t.jsonl");
        EXPECT_EQ(music_calls(events, "MODSTOP").size(), 1u) << c.name;
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back().number("code"), c.code);
        EXPECT_FALSE(fs::exists(dir.parent_path() / "up.app"));
    }
}

TEST(NetappRun, EmptyFileNameSendsTheTextToTheScreen) {
    const auto dir = kiv_test::fresh_folder("stdout");
    const auto run = kiv_test::run(PROGRAM, {to_the_end("p", "", ""), "--dump=d.bin"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto screen = kiv_test::read_bytes(dir / "d.bin");
    std::string text;
    for (int row = 0; row < 25; ++row) text += kiv_test::dump_row(screen, row) + "\n";
    EXPECT_NE(text.find("Thank you for applying to VurNet."), std::string::npos) << text;
    EXPECT_NE(text.find("\xF7 essay \xF7"), std::string::npos) << text;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "only the dump";
}

TEST(NetappRun, CreditThenAKeyTypedAheadCutsTheFormsFadeAndBecomesTheHandle) {
    const auto dir = kiv_test::fresh_folder("typeahead");
    // The handle's first key goes in while the credit runs; the script then runs out.
    const auto run =
        kiv_test::run(PROGRAM, {"--type=Enter \"p\" Enter \"a.app\" Enter \"Q\"", "--trace=t.jsonl"}, dir);
    EXPECT_EQ(run.exit_code, 80) << run.err;
    const auto keys = kiv_test::only(kiv_test::read_trace(dir / "t.jsonl"), "key");
    ASSERT_GE(keys.size(), 2u);
    const Event& name_end = keys[keys.size() - 2];
    const Event& handle = keys.back();
    EXPECT_EQ(name_end.number("char"), 13);
    EXPECT_EQ(handle.number("char"), 'Q');
    // The credit's 22 frames of 50 ms, the glow's five waits of 150 ms, the fade down of 63
    // steps of 3 ms, and a single step of the fade up: the key was waiting.
    const std::int64_t expected_us = (22 * 50 + 5 * 150 + 63 * 3 + 3) * 1000;
    const std::int64_t took = handle.us - name_end.us;
    EXPECT_GE(took, expected_us);
    EXPECT_LT(took, expected_us + 40'000) << "the BIOS and DOS calls cost far less than a whole fade";
}

TEST(NetappRun, TouchPromptsLightRunsOneCellPer60ms) {
    const auto dir = kiv_test::fresh_folder("light");
    std::string keys = "Enter \"p\" Enter \"l.app\" Enter wait 3s ";
    for (int k = 0; k < 14; ++k) keys += "Enter ";
    keys += "wait 1s Enter wait 1s Enter Enter Enter wait 500ms snap lit Enter";
    // The prompt only tests for keys, so with the script used up the light runs on to the limit.
    const auto run =
        kiv_test::run(PROGRAM, {"--type=" + keys, "--trace=t.jsonl", "--snaps=s", "--max-time=30"}, dir);
    EXPECT_EQ(run.exit_code, 81) << run.err;
    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    const auto keys_read = kiv_test::only(events, "key");
    const Event* snap = first(events, "snap");
    ASSERT_NE(snap, nullptr);
    // From the last statement's Enter to the snap, taken as the prompt looked for a key with a
    // cell lit.
    const Event& last_statement = keys_read[keys_read.size() - 2];
    const std::int64_t elapsed = snap->us - last_statement.us;
    const auto screen = kiv_test::read_bytes(dir / "s" / "lit.bin");
    int lit = -1;
    for (int column = 0; column < 80; ++column) {
        const std::uint8_t attribute = kiv_test::dump_attribute(screen, column, 23);
        EXPECT_TRUE(attribute == 0x08 || attribute == 0x0F || column < 29 || column > 44) << column;
        if (attribute == 0x0F) lit = column;
    }
    EXPECT_EQ(kiv_test::dump_row(screen, 23, 29, 16), "\xFA\xF9\xFE ToUCH Me \xFE\xF9\xFA");
    // The light started on column 30 and moves one cell every 60 ms (and a test for a key).
    const std::int64_t cells = elapsed / 60'100;
    ASSERT_LT(cells, 16) << "still on the forward sweep";
    EXPECT_EQ(lit, 29 + cells) << elapsed << " us";
}

}  // namespace
