// The six forms as a user fills them: each key script under joinapp/ must leave exactly the
// application file beside it, under the name the handle gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

fs::path keys(const std::string& name) { return fs::path(SCENARIOS) / "joinapp" / (name + ".keys"); }
fs::path expected(const std::string& name) { return fs::path(SCENARIOS) / "joinapp" / (name + ".APP"); }

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FormCase {
    const char* script;  // joinapp/<script>.keys, expecting joinapp/<script>.APP
    const char* file;    // what the program names it
};

class JoinappForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(JoinappForms, LeaveTheirFileByteForByte) {
    const FormCase& c = GetParam();
    const auto dir = kiv_test::fresh_folder(c.script);
    const auto run = kiv_test::run(PROGRAM, {"--keys=" + keys(c.script).string(), "--trace=t.jsonl"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{c.file, "t.jsonl"}));
    EXPECT_EQ(kiv_test::read_file(dir / c.file), kiv_test::read_file(expected(c.script)));
    // The file is opened once, for writing, and closed before the run ends.
    const auto events = kiv_test::read_trace(dir / "t.jsonl");
    const auto opens = kiv_test::only(events, "open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text("path"), c.file);
    EXPECT_EQ(opens[0].text("how"), "write");
    EXPECT_EQ(kiv_test::only(events, "close").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Scripts, JoinappForms,
                         ::testing::Values(FormCase{"ansi", "NightOwl.APP"}, FormCase{"lit", "SHADOWof.APP"},
                                           FormCase{"vga", "NONAME.APP"}, FormCase{"coder", "nightowl.APP"},
                                           FormCase{"courier", "Sys_Op_1.APP"},
                                           FormCase{"distro", "TheHub.APP"}),
                         [](const ::testing::TestParamInfo<FormCase>& param) {
                             return std::string(param.param.script);
                         });

}  // namespace
