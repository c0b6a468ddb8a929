// The browser build's code, run by node, against the native build: the same key script leaves
// the same files byte for byte (the application, the trace, the screen dump, the screenshot,
// the snaps and the sound), the same exit code and the same output, for every program of the
// pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

// Every file under `dir`, by its path inside it, in order.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Case {
    const char* name;
    const char* program;            // as the pack names it, and node/ beside it
    std::vector<std::string> pack;  // the pack's files in the folder it runs in
    std::vector<std::string> args;
    bool from_pack = false;  // the native program runs as the folder's copy
};

// Named in the test's output by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SameAsNative : public ::testing::TestWithParam<Case> {};

TEST_P(SameAsNative, LeavesTheSameFiles) {
    const Case& c = GetParam();
    const std::vector<std::string> outputs = {"--trace=t.jsonl", "--dump=d.bin", "--screenshot=s.png",
                                              "--wav=a.wav"};
    std::vector<std::string> args = c.args;
    args.insert(args.end(), outputs.begin(), outputs.end());
    const auto native_dir = kiv_test::fresh_folder(std::string(c.name) + "_native");
    const auto web_dir = kiv_test::fresh_folder(std::string(c.name) + "_node");
    kiv_test::copy_from_pack(native_dir, c.pack);
    kiv_test::copy_from_pack(web_dir, c.pack);
    const fs::path native_program = c.from_pack ? native_dir / c.program : kiv_test::pack_dir() / c.program;
    const auto native = kiv_test::run(native_program, args, native_dir);
    const auto web = kiv_test::run(fs::path(NODE_DIR) / c.program, args, web_dir);
    EXPECT_EQ(web.exit_code, native.exit_code) << web.err;
    EXPECT_EQ(web.out, native.out);
    EXPECT_EQ(web.err, native.err);
    const auto names = files_in(native_dir);
    ASSERT_EQ(files_in(web_dir), names);
    ASSERT_GE(names.size(), c.pack.size() + outputs.size());
    for (const std::string& name : names) {
        EXPECT_TRUE(kiv_test::read_bytes(web_dir / name) == kiv_test::read_bytes(native_dir / name))
            << name << " differs";
    }
}

std::string script(const char* program, const char* name) {
    return (fs::path(SCENARIOS) / program / (std::string(name) + ".keys")).string();
}

// netapp from its opening note to the end: the kit's device, the file name, every answer left
// empty as fast as the screens allow, then `demo` for the fire demo it starts.
std::string netapp_run(const std::string& device, const std::string& file, const std::string& demo) {
    std::string keys = "--type=Enter \"" + device + "\" Enter \"" + file + "\" Enter wait 3s ";
    for (int k = 0; k < 14; ++k) keys += "Enter ";
    return keys + "wait 1s Enter wait 1s Enter Enter Enter wait 1s Enter wait 1s Enter wait 1s Enter " + demo;
}

const std::string intro_dialog = "Enter Enter Enter Enter Enter ";
const std::vector<std::string> intro_files = {"TORKIV.EXE", "SBLASTER.000", "TORKIV.000"};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const char* form : {"ansi", "lit", "vga", "coder", "courier", "distro"}) {
        // With the song the program plays, so the sound is compared too.
        all.push_back({form, "joinapp", {"KiV-APP.MOD"}, {"--keys=" + script("joinapp", form)}});
    }
    // Waits on the menu, and a script that runs out while the program waits for a key.
    all.push_back({"menu_waits", "joinapp", {"KiV-APP.MOD"}, {"--type=wait 3000ms Down Down wait 2000ms"}});
    all.push_back({"used_up", "joinapp", {"KiV-APP.MOD"}, {"--type=Enter \"ab\""}});

    // The questionnaire typed whole; the fire demo started through DOS with the music on; a
    // file name DOS refuses, which stops the run with the run-time's report.
    all.push_back({"netapp_answers", "netapp", {}, {"--keys=" + script("netapp", "answers")}});
    all.push_back({"netapp_fire",
                   "netapp",
                   {"flames.exe", "vur.mod"},
                   {netapp_run("h", "FD-vur.app", "wait 2s Esc"), "--snaps=snaps"}});
    all.push_back({"netapp_refused", "netapp", {"vur.mod"}, {netapp_run("h", "NOSUCH\\\\x.app", "")}});

    // The fire on its own, snapped on two frames in a row, left with an arrow.
    all.push_back(
        {"flames", "flames.exe", {}, {"--type=wait 2s snap a wait 1f snap b wait 1f Right", "--snaps=s"}});

    // The intro's whole show: the sound dialog, the message, the logo, the scroller, the melt,
    // the closing screen; then the dialog alone without the sound driver (the run-time's report).
    all.push_back(
        {"intro_show",
         "TORKIV.EXE",
         intro_files,
         {"--type=snap boot " + intro_dialog + "wait 25s snap scroller Space wait 6s Space", "--snaps=snaps"},
         true});
    all.push_back(
        {"intro_no_driver", "TORKIV.EXE", {"TORKIV.EXE", "TORKIV.000"}, {"--type=" + intro_dialog}, true});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Pack, SameAsNative, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
