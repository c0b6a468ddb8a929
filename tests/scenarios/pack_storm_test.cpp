// Key storms for netapp (with the fire demo it starts), the fire demo on its own and the pack
// intro: long random key scripts, seeded so a failure can be run again. Every run ends normally,
// by its script or its time limit; nothing is written outside its folder; netapp's application,
// when it gets that far, reads back into its header, answers and statements.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netapp_file.h"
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

bool is_one_of(const std::string& name, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

struct Tally {
    int runs = 0, by_script = 0, keys = 0, dropped = 0, files = 0, dos_errors = 0;
};

// One storm: the program in run/ with `pack_files`, the trace beside it. Returns the run.
kiv_test::Run storm(const std::string& program, const std::vector<std::string>& pack_files, unsigned seed,
                    int items, int exit_key_percent, Tally& tally, fs::path& dir,
                    const std::string& lead = "") {
    const fs::path top = kiv_test::fresh_folder(program + "-seed" + std::to_string(seed));
    dir = top / "run";
    fs::create_directory(dir);
    kiv_test::copy_from_pack(dir, pack_files);
    const fs::path exe = program == "netapp" ? fs::path(PROGRAM) : dir / program;
    const std::string keys = lead + kiv_test::Storm(seed, exit_key_percent).script(items);
    auto run = kiv_test::run(exe, {"--type=" + keys, "--trace=../t.jsonl", "--max-time=600"}, dir);
    for (const std::string& name : names_in(top)) EXPECT_TRUE(name == "run" || name == "t.jsonl") << name;
    const auto events = kiv_test::read_trace(top / "t.jsonl");
    for (const auto& open : kiv_test::only(events, "open")) {
        EXPECT_EQ(open.text("path").find_first_of("/"), std::string::npos) << open.line;
    }
    EXPECT_FALSE(events.empty());
    if (!events.empty()) {
        EXPECT_EQ(events.back().ev, "exit") << events.back().line;
    }
    ++tally.runs;
    tally.by_script += run.exit_code == 80 ? 1 : 0;
    tally.keys += static_cast<int>(kiv_test::only(events, "key").size());
    tally.dropped += static_cast<int>(kiv_test::only(events, "dropped").size());
    return run;
}

TEST(PackStorm, NetappEndsNormallyAndItsApplicationReadsBack) {
#ifdef KIV_SANITIZED
    constexpr unsigned storms = 10;  // the sanitizer build runs netapp several times slower
    kiv_test::no_fingerprint_here("fewer storms than the release build's fingerprint holds");
#else
    constexpr unsigned storms = 40;
#endif
    Tally tally;
    int whole = 0, demos = 0;
    for (unsigned seed = 1; seed <= storms; ++seed) {
        SCOPED_TRACE("netapp storm seed " + std::to_string(seed));
        fs::path dir;
        // Plenty of Enters get the storm through the form; Esc only clears a line here. Half the
        // storms start with a file name DOS takes, so that their answers reach a file.
        const std::string lead =
            seed % 2 == 0 ? "Enter \"p\" Enter \"s" + std::to_string(seed) + ".app\" Enter " : "";
        const auto run = storm("netapp", {"flames.exe", "vur.mod"}, seed, 400, 100, tally, dir, lead);
        // A file name DOS refuses stops the run with its report and that error as the exit code.
        const bool dos_error = run.exit_code > 0 &&
                               run.err.rfind("Runtime error " + std::to_string(run.exit_code) + ": ", 0) == 0;
        ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 80 || run.exit_code == 81 || dos_error)
            << "exit " << run.exit_code << ": " << run.err;
        if (dos_error) {
            ++tally.dos_errors;
        } else {
            EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;
        }
        const auto events = kiv_test::read_trace(dir.parent_path() / "t.jsonl");
        demos += static_cast<int>(kiv_test::only(events, "exit").size()) > 1 ? 1 : 0;
        for (const std::string& name : names_in(dir)) {
            if (is_one_of(name, {"flames.exe", "vur.mod"})) continue;
            ASSERT_TRUE(fs::is_regular_file(dir / name)) << name;
            netapp_file::App app;
            const std::string file = kiv_test::read_file(dir / name);
            EXPECT_EQ(netapp_file::parse(file, app), "") << name << ":\n" << file;
            ++tally.files;
            whole += app.statements.size() == 3 ? 1 : 0;
        }
    }
    EXPECT_GT(whole, 0) << "some storms reached the end";
    EXPECT_GT(demos, 0) << "some storms ran the fire demo";
    EXPECT_GT(tally.dropped, 0);
    std::cout << "[ storms  ] netapp: " << tally.runs << " runs, " << tally.by_script
              << " to the script's end, " << tally.dos_errors
              << " DOS errors on the file name: " << tally.keys << " keys taken, " << tally.dropped
              << " dropped, " << demos << " fire demos, " << tally.files << " files\n";
}

TEST(PackStorm, FireDemoAndIntroEndNormallyAndWriteNothing) {
    struct Program {
        std::string name;
        std::vector<std::string> files;
        unsigned storms;
        int items, exit_key_percent;
    };
    for (const Program& p :
         {Program{"flames.exe", {"flames.exe"}, 12, 50, 25},
          Program{"TORKIV.EXE", {"TORKIV.EXE", "SBLASTER.000", "TORKIV.000"}, 16, 600, 5}}) {
        Tally tally;
        for (unsigned seed = 1; seed <= p.storms; ++seed) {
            SCOPED_TRACE(p.name + " storm seed " + std::to_string(seed));
            fs::path dir;
            const auto run = storm(p.name, p.files, seed, p.items, p.exit_key_percent, tally, dir);
            ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 80 || run.exit_code == 81)
                << "exit " << run.exit_code << ": " << run.err;
            for (const std::string& name : names_in(dir)) EXPECT_TRUE(is_one_of(name, p.files)) << name;
        }
        std::cout << "[ storms  ] " << p.name << ": " << tally.runs << " runs, " << tally.by_script
                  << " to the script's end: " << tally.keys << " keys taken, " << tally.dropped
                  << " dropped\n";
    }
}

// The reader agrees with a whole application written by a scripted run.
TEST(PackStorm, TheScriptedApplicationReadsBack) {
    netapp_file::App app;
    const std::string file = kiv_test::read_file(fs::path(SCENARIOS) / "netapp" / "answers.app");
    ASSERT_EQ(netapp_file::parse(file, app), "");
    ASSERT_EQ(app.answers.size(), 14u);
    EXPECT_EQ(app.answers[0], "Night.Owl");
    EXPECT_EQ(app.answers[7], "BinkleyTerm");
    EXPECT_EQ(app.answers[8], "");
    ASSERT_EQ(app.statements.size(), 3u);
    EXPECT_EQ(app.statements[1], "Bksp works: z");
    // A file cut short, or with a line that is not the program's, is refused.
    for (const std::size_t cut : {file.size() - 2, file.size() - 30, std::size_t{200}, std::size_t{0}}) {
        EXPECT_NE(netapp_file::parse(file.substr(0, cut), app), "") << cut;
    }
    std::string changed = file;
    changed.replace(changed.find("bbs software"), 3, "BBS");
    EXPECT_NE(netapp_file::parse(changed, app), "");
    EXPECT_NE(netapp_file::parse(file + "more\r\n", app), "");
}

}  // namespace
