// The table of frontends: what --frontend= takes, auto's order, the one way of not being there,
// and the README's row, which must say what the table says.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/frontend.h"
#include "host/options.h"
#include "tests/support/scenario.h"

namespace {

// Checks the frontend table through the functions that read it: lookup by name, the list auto
// walks, opening, option parsing, and the text for the README and the usage. Lookups are compared
// by address, so they must hand back the table's own entries and not copies. Refusing and
// make_refusing supply a frontend that can be made but fails to open, a case the real table cannot
// be relied on to give.
class Refusing final : public host::Frontend {
public:
    bool open(std::string& error) override {
        error = "no such device here";
        return false;
    }
    bool interactive() const override { return false; }
    void take_frame(const pc::Machine&, std::uint64_t) override {}
    void present(int) override {}
    void collect(host::Input&) override {}
    void close(const pc::Machine&, bool) override {}
};

std::unique_ptr<host::Frontend> make_refusing() { return std::make_unique<Refusing>(); }

TEST(FrontendTable, NamesAreOnesAndAutoTriesThePageWindowTerminalThenHeadless) {
    std::set<std::string_view> names;
    std::set<int> orders;
    for (const host::FrontendEntry& entry : host::frontend_table()) {
        EXPECT_NE(entry.name, "auto");
        if (!entry.name.empty()) {
            EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
            // Compares addresses: an equal copy of the entry would fail.
            EXPECT_EQ(host::find_frontend(entry.name), &entry) << entry.name;
        }
        // Entries at 0 or below are not compared, so several may share that value; two equal
        // positive orders would leave auto's order undecided.
        if (entry.auto_order > 0) {
            EXPECT_TRUE(orders.insert(entry.auto_order).second) << entry.label;
        }
        EXPECT_FALSE(entry.label.empty());
        // This holds for an entry with make_from but no make as well: it still needs its absent
        // text.
        if (entry.make == nullptr) {
            EXPECT_FALSE(entry.absent.empty()) << entry.label;
        }
    }
    std::vector<std::string_view> tried;
    for (const host::FrontendEntry* entry : host::auto_frontends()) tried.push_back(entry->label);
    EXPECT_EQ(tried, (std::vector<std::string_view>{"page", "window", "terminal", "headless"}));
    // The page is reached by auto alone, and only headless is always there to end with.
    EXPECT_EQ(host::find_frontend(""), nullptr);
    EXPECT_EQ(host::find_frontend("page"), nullptr);
    const host::FrontendEntry& last = *host::auto_frontends().back();
    EXPECT_NE(last.make, nullptr);
    EXPECT_EQ(last.auto_looks, nullptr);
    EXPECT_EQ(last.sound, nullptr);
}

TEST(FrontendTable, OneThatCannotStartGivesItsOwnReason) {
    // Starts filled and is reused below, so each failure must replace the text, not add to it.
    std::string why = "left over";
    // The fields not named keep their defaults, so there is nothing to make it with and the reason
    // comes from absent.
    const host::FrontendEntry missing{.name = "door", .label = "door", .absent = "this build has no door"};
    EXPECT_EQ(host::open_frontend(missing, why), nullptr);
    EXPECT_EQ(why, "this build has no door");
    // Here making succeeds and open() fails, so the reason must be the one open() wrote.
    const host::FrontendEntry refusing{.name = "x", .label = "x", .make = make_refusing};
    EXPECT_EQ(host::open_frontend(refusing, why), nullptr);
    EXPECT_EQ(why, "no such device here");
    for (const host::FrontendEntry& entry : host::frontend_table()) {
        // Where the build has all its frontends this skips each entry; the hand-made one above
        // still covers the case.
        if (entry.make != nullptr || entry.make_from != nullptr) continue;
        EXPECT_EQ(host::open_frontend(entry, why), nullptr) << entry.label;
        EXPECT_EQ(why, entry.absent);
    }
    const host::FrontendEntry* headless = host::find_frontend("headless");
    ASSERT_NE(headless, nullptr);
    EXPECT_NE(host::open_frontend(*headless, why), nullptr);
}

TEST(FrontendTable, TheOptionTakesEachNameAndTellsThemAllOtherwise) {
    for (const host::FrontendEntry& entry : host::frontend_table()) {
        if (entry.name.empty()) continue;
        host::Options options;
        std::string error;
        // Entries that cannot be made are not skipped: the parser takes their names too, and the
        // reason comes at opening.
        ASSERT_TRUE(host::parse_options({"--frontend=" + std::string(entry.name)}, options, error)) << error;
        EXPECT_EQ(options.frontend, &entry);
        // Reuses the options that have just been given an entry, so auto must set the pointer back
        // to null.
        ASSERT_TRUE(host::parse_options({"--frontend=auto"}, options, error)) << error;
        EXPECT_EQ(options.frontend, nullptr);
    }
    host::Options options;
    std::string error;
    for (const std::string bad : {"page", "SDL", "Door", "Auto"}) {
        EXPECT_FALSE(host::parse_options({"--frontend=" + bad}, options, error)) << bad;
        // Compared whole, so a change to the names or their order must be made here too.
        EXPECT_EQ(error, "--frontend takes auto, sdl, term, headless or door, not " + bad);
    }
}

TEST(FrontendTable, TheReadmesRowAndTheUsageSayWhatTheTableSays) {
    std::ifstream readme(kiv_test::source_dir() / ".." / ".." / "README.md");
    ASSERT_TRUE(readme) << "README.md";
    const std::string row = host::frontend_readme_row();
    int found = 0;
    // Reads on after a match, so that a second row is counted and fails the check below.
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| `--frontend=", 0) != 0) continue;
        EXPECT_EQ(line, row);
        ++found;
    }
    EXPECT_EQ(found, 1) << "README.md's option table wants the row\n" << row;
    // The position found must be 25, the length of the first line, so the frontend text follows it
    // directly; text not found gives npos and fails too.
    EXPECT_EQ(host::usage("joinapp").find(host::frontend_usage()),
              std::string("usage: joinapp [options]\n").size());
}

}  // namespace
