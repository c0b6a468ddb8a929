// Key storms: joinapp under long random key scripts (seeded, so a failure can be run again) —
// typed text, editing and function keys, Ctrl and Alt codes, bursts that overflow the BIOS
// buffer. Every run ends normally, by its script or its time limit, writes nothing but its
// application files in its own folder, and each of those files reads back into the form's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app_file.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

class Storm {
public:
    explicit Storm(unsigned seed) : random_(seed) {}

    std::string script(int items) {
        std::string out;
        for (int k = 0; k < items; ++k) {
            const int roll = pick(100);
            if (roll < 1 && pick(4) == 0) {
                out += "Esc";  // rare: in the menu it ends the run
            } else if (roll < 9) {
                out += "Enter";
            } else if (roll < 40) {
                out += text(1 + pick(12));
            } else if (roll < 65) {
                out += one_of(editing_);
            } else if (roll < 80) {
                out += control();
            } else if (roll < 86) {
                out += one_of(function_);
            } else if (roll < 93) {
                out += "{ ";
                for (int n = 5 + pick(26); n > 0; --n)
                    out += (pick(2) == 0 ? text(1) : one_of(editing_)) + " ";
                out += "}";
            } else {
                out += "wait " + std::to_string(1 + pick(40)) + "f";
            }
            out += k % 16 == 15 ? "\n" : " ";
        }
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string one_of(const std::vector<std::string>& names) {
        return names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
    }
    std::string control() {
        const int roll = pick(3);
        if (roll == 0) return std::string("Ctrl+") + static_cast<char>('A' + pick(26));
        if (roll == 1) return std::string("Alt+") + static_cast<char>('A' + pick(26));
        return std::string("Alt+") + static_cast<char>('0' + pick(10));
    }
    std::string text(int length) {
        static const std::vector<std::string> foreign = {"é", "ü", "ñ", "£", "Ç", "ß", "½", "░"};
        std::string out = "\"";
        for (int k = 0; k < length; ++k) {
            if (pick(10) == 0) {
                out += one_of(foreign);
                continue;
            }
            const char c = static_cast<char>(' ' + pick(95));
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }

    std::mt19937 random_;
    const std::vector<std::string> editing_ = {"Enter", "Tab",   "Bksp",   "Space",     "Up",        "Down",
                                               "Left",  "Right", "Home",   "End",       "PgUp",      "PgDn",
                                               "Ins",   "Del",   "Ctrl+H", "Shift+Tab", "Ctrl+Enter"};
    const std::vector<std::string> function_ = {"F1",       "F2",        "F3",      "F4",    "F5",  "F6",
                                                "F7",       "F8",        "F9",      "F10",   "F11", "F12",
                                                "Shift+F1", "Ctrl+Left", "Ctrl+F5", "Alt+F4"};
};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(JoinappStorm, RandomKeysEndNormallyAndLeaveOnlyWellFormedApplications) {
    constexpr unsigned storms = 24;
    constexpr int items = 3000;
    int dropped = 0, files = 0, completed_forms = 0, keys_taken = 0, ended_by_script = 0;
    for (unsigned seed = 1; seed <= storms; ++seed) {
        SCOPED_TRACE("storm seed " + std::to_string(seed));
        const fs::path top = kiv_test::fresh_folder("seed" + std::to_string(seed));
        const fs::path dir = top / "run";
        fs::create_directory(dir);
        kiv_test::copy_from_pack(dir, {"KiV-APP.MOD"});
        const std::string keys = Storm(seed).script(items);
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
