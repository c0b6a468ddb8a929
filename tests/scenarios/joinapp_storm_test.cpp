// Key storms: joinapp under long random key scripts (seeded, so a failure can be run again) —
// typed text, editing and function keys, Ctrl and Alt codes, bursts that overflow the BIOS
// buffer. Every run ends normally, by its script or its time limit, writes nothing but its
// application files in its own folder, and each of those files reads back into the form's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_file.h"
#include "storm.h"
#include "tests/support/fingerprint.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(JoinappStorm, RandomKeysEndNormallyAndLeaveOnlyWellFormedApplications) {
#ifdef KIV_SANITIZED
    constexpr unsigned storms = 6;  // the sanitizer build runs joinapp several times slower
    kiv_test::no_fingerprint_here("fewer storms than the release build's fingerprint holds");
#else
    constexpr unsigned storms = 24;
#endif
    constexpr int items = 3000;
    int dropped = 0, files = 0, completed_forms = 0, keys_taken = 0, ended_by_script = 0;
    for (unsigned seed = 1; seed <= storms; ++seed) {
        SCOPED_TRACE("storm seed " + std::to_string(seed));
        const fs::path top = kiv_test::fresh_folder("seed" + std::to_string(seed));
        const fs::path dir = top / "run";
        fs::create_directory(dir);
        kiv_test::copy_from_pack(dir, {"KiV-APP.MOD"});
        const std::string keys = kiv_test::Storm(seed).script(items);
        const auto run =
            kiv_test::run(PROGRAM, {"--type=" + keys, "--trace=../t.jsonl", "--max-time=900"}, dir);
        ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 80 || run.exit_code == 81)
            << "exit " << run.exit_code << ": " << run.err;
        EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;

        // Nothing beside the run's own folder, and in it only the module and applications.
        for (const std::string& name : names_in(top)) EXPECT_TRUE(name == "run" || name == "t.jsonl") << name;
        for (const std::string& name : names_in(dir)) {
            if (name == "KiV-APP.MOD") continue;
            ASSERT_TRUE(fs::is_regular_file(dir / name)) << name;
            ASSERT_TRUE(name.size() >= 4 && name.substr(name.size() - 4) == ".APP") << name;
            app_file::App app;
            const std::string file = kiv_test::read_file(dir / name);
            EXPECT_EQ(app_file::parse(file, app), "") << name << ":\n" << file;
            ++files;
            if (!app.comments.empty()) ++completed_forms;
        }

        // Every file the program opened lies in its folder and was closed again.
        const auto events = kiv_test::read_trace(top / "t.jsonl");
        const auto opens = kiv_test::only(events, "open");
        for (const auto& open : opens) {
            EXPECT_EQ(open.text("path").find_first_of("/\\:"), std::string::npos) << open.line;
        }
        EXPECT_EQ(kiv_test::only(events, "close").size(), opens.size());
        dropped += static_cast<int>(kiv_test::only(events, "dropped").size());
        keys_taken += static_cast<int>(kiv_test::only(events, "key").size());
        ended_by_script += run.exit_code == 80 ? 1 : 0;
    }
    // The storms did reach the forms and did overflow the buffer.
    EXPECT_GT(completed_forms, 0);
    EXPECT_GT(dropped, 0);
    std::cout << "[ storms  ] " << storms << " runs of " << items << " items, " << ended_by_script
              << " to the script's end: " << keys_taken << " keys taken, " << dropped << " dropped, " << files
              << " application files (" << completed_forms << " to their comments)\n";
}

// The golden files of the form scenarios read back as whole applications.
TEST(JoinappStorm, TheFormScenariosFilesReadBack) {
    for (const char* name : {"ansi", "lit", "vga", "coder", "courier", "distro"}) {
        app_file::App app;
        const std::string file =
            kiv_test::read_file(fs::path(SCENARIOS) / "joinapp" / (std::string(name) + ".APP"));
        EXPECT_EQ(app_file::parse(file, app), "") << name;
        ASSERT_NE(app.form, nullptr) << name;
        EXPECT_EQ(app.answers.size(), app.form->fields.size()) << name;
        EXPECT_GE(app.comments.size(), 1u) << name;
        EXPECT_LE(app.comments.size(), 15u) << name;
    }
}

}  // namespace
