// The browser build's code, run by node, against the native build: the same key script leaves
// the same files byte for byte — the application, the trace, the screen dump, the screenshot
// and the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
};

class SameAsNative : public ::testing::TestWithParam<Case> {};

TEST_P(SameAsNative, LeavesTheSameFiles) {
    const Case& c = GetParam();
    const std::vector<std::string> outputs = {"--trace=t.jsonl", "--dump=d.bin", "--screenshot=s.png",
                                              "--wav=a.wav"};
    std::vector<std::string> args = c.args;
    args.insert(args.end(), outputs.begin(), outputs.end());
    const auto native_dir = kiv_test::fresh_folder(std::string(c.name) + "_native");
    const auto web_dir = kiv_test::fresh_folder(std::string(c.name) + "_node");
    // With the song the program plays, so the sound is compared too.
    kiv_test::copy_from_pack(native_dir, {"KiV-APP.MOD"});
    kiv_test::copy_from_pack(web_dir, {"KiV-APP.MOD"});
    const auto native = kiv_test::run(NATIVE_PROGRAM, args, native_dir);
    const auto web = kiv_test::run(PROGRAM, args, web_dir);
    EXPECT_EQ(web.exit_code, native.exit_code) << web.err;
    EXPECT_EQ(web.out, native.out);
    EXPECT_EQ(web.err, native.err);
    const auto names = files_in(native_dir);
    ASSERT_EQ(files_in(web_dir), names);
    ASSERT_GE(names.size(), outputs.size() + 1);
    for (const std::string& name : names) {
        EXPECT_TRUE(kiv_test::read_bytes(web_dir / name) == kiv_test::read_bytes(native_dir / name))
            << name << " differs";
    }
}

fs::path script(const char* name) { return fs::path(SCENARIOS) / "joinapp" / (std::string(name) + ".keys"); }

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const char* form : {"ansi", "lit", "vga", "coder", "courier", "distro"}) {
        all.push_back({form, {"--keys=" + script(form).string()}});
    }
    // Waits on the menu, and a script that runs out while the program waits for a key.
    all.push_back({"menu_waits", {"--type=wait 3000ms Down Down wait 2000ms"}});
    all.push_back({"used_up", {"--type=Enter \"ab\""}});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Joinapp, SameAsNative, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
