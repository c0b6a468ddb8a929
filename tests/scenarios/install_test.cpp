// What `cmake --install` lays out, and the pieces a desktop and a packager check: the menu
// entries, the AppStream metadata, the manual pages (which must name every option the programs
// take) and --version.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

// Turns the raw wait status into something a test can compare. A program ended by a signal gives
// -1, which no real exit status (0 to 255) equals, so a crash fails a comparison with 0 or with 80
// alike.
int exit_code(const kiv_test::CommandRun& run) {
    return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

// The shell's own lookup answers through its exit status, and the path it prints is thrown away.
// The name goes into the command line unquoted, so it must be a plain word.
bool installed(const std::string& command) {
    return exit_code(kiv_test::run_command("command -v " + command + " >/dev/null")) == 0;
}

// The tests share one installed tree, made once before the first of them and removed after the
// last. They must leave it as they found it, or a later test sees the change.
class Install : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's tree. A
        // tree left under the same id is cleared first, so that stale files can't satisfy the
        // checks.
        root_ = new fs::path(fs::temp_directory_path() / ("kiv-install-" + std::to_string(::getpid())));
        fs::remove_all(*root_);
        // DESTDIR goes in front of the prefix, so a file meant for /usr/bin lands in
        // <root>/usr/bin, while the install itself still believes in /usr.
        const auto run = kiv_test::run_command("DESTDIR=" + root_->string() +
                                               " cmake --install " KIV_BUILD_DIR " --prefix /usr");
        ASSERT_EQ(exit_code(run), 0) << run.output;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
    }
    // The path must be relative: joining one that starts with a slash would drop the root and name
    // the machine's own file.
    static fs::path at(const std::string& path) { return *root_ / "usr" / path; }

    static fs::path* root_;
};

fs::path* Install::root_ = nullptr;

TEST_F(Install, LaysOutTheProgramsTheDataAndWhatADesktopReads) {
    for (const char* path :
         {"bin/joinapp", "bin/netapp", "bin/torkiv", "bin/flames", "bin/kiv16", "share/kiv16/KiV-APP.MOD",
          "share/kiv16/vur.mod", "share/kiv16/TORKIV.000", "share/kiv16/SBLASTER.000",
          "share/kiv16/FILE_ID.DIZ", "share/man/man6/joinapp.6", "share/man/man6/kiv16.6",
          "share/applications/kiv16-joinapp.desktop", "share/metainfo/io.github.kiv16.pack.metainfo.xml",
          "share/icons/hicolor/48x48/apps/kiv16.png", "share/icons/hicolor/scalable/apps/kiv16.svg",
          "share/doc/kiv16/README.md"})
        EXPECT_TRUE(fs::exists(at(path))) << path;
    // netapp starts the fire demo by its DOS name, which leads to the installed program.
    EXPECT_TRUE(fs::is_symlink(at("share/kiv16/flames.exe")));
    // Both sides are resolved through links before they are compared, so this holds only if the
    // link ends at the very file in bin; the check before it looks at the link itself.
    EXPECT_TRUE(fs::equivalent(at("share/kiv16/flames.exe"), at("bin/flames")));
    // The intro is installed with its picture behind its code.
    EXPECT_EQ(fs::file_size(at("bin/torkiv")), fs::file_size(kiv_test::pack_dir() / "TORKIV.EXE"));
}

TEST_F(Install, MenuEntriesAndMetadataPassTheirValidators) {
    if (!installed("desktop-file-validate") || !installed("appstreamcli"))
        GTEST_SKIP() << "desktop-file-utils or appstream is not installed";
    for (const char* program : {"joinapp", "netapp", "torkiv", "flames"}) {
        const auto run = kiv_test::run_command(
            "desktop-file-validate " +
            at(std::string("share/applications/kiv16-") + program + ".desktop").string());
        EXPECT_EQ(exit_code(run), 0) << run.output;
        // Exit status 0 isn't enough: a remark in the captured output fails the entry too.
        EXPECT_EQ(run.output, "") << program;
    }
    const auto run = kiv_test::run_command("appstreamcli validate --no-net " +
                                           at("share/metainfo/io.github.kiv16.pack.metainfo.xml").string());
    EXPECT_EQ(exit_code(run), 0) << run.output;
}

TEST_F(Install, ManualPagesReadCleanlyAndNameEveryOption) {
    for (const char* page : {"joinapp", "netapp", "torkiv", "flames", "kiv16"}) {
        const auto path = at(std::string("share/man/man6/") + page + ".6");
        // The order of the redirections matters: stderr first takes over the captured stdout, then
        // stdout alone is discarded. run.output thus holds the warnings without the rendered page.
        const auto run = kiv_test::run_command("MANWIDTH=80 man --warnings -E UTF-8 -l " + path.string() +
                                               " 2>&1 >/dev/null");
        EXPECT_EQ(exit_code(run), 0) << page << ": " << run.output;
        EXPECT_EQ(run.output, "") << page;
    }
    // Every option in the usage is in the page, as the page's text comes from the README's table.
    const auto usage = kiv_test::run_command(at("bin/joinapp").string() + " --help");
    const std::string page = kiv_test::read_file(at("share/man/man6/joinapp.6"));
    std::size_t at_option = 0;
    int options = 0;
    while ((at_option = usage.output.find("  --", at_option)) != std::string::npos) {
        // The match starts at the two spaces, so + 2 is the first dash. From "  --trace=t.jsonl"
        // the option cut out is "--trace".
        const std::size_t end = usage.output.find_first_of("=, ", at_option + 2);
        std::string option = usage.output.substr(at_option + 2, end - at_option - 2);
        std::string roff;
        // The page source writes each dash as \-, so "--trace" is sought as \fB\-\-trace, in bold.
        for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find("\\fB" + roff), std::string::npos) << option;
        ++options;
        // If no delimiter followed, end is npos; the next find then fails and the loop stops.
        at_option = end;
    }
    // Without a floor, a usage text in which the loop finds no option would pass unchecked.
    EXPECT_GE(options, 10);
}

// Started in a folder of the user's, an installed program reads the pack's files from the data
// folder and writes its own in the folder it runs in.
TEST_F(Install, AProgramInAnEmptyFolderPlaysTheInstalledMusicAndWritesWhereItRuns) {
    const auto dir = kiv_test::fresh_folder("home");
    // The key script is wrapped in single quotes so that its double quotes reach the program; a
    // single quote inside it would end the argument early.
    const auto run = kiv_test::run_command("cd '" + dir.string() + "' && " + at("bin/joinapp").string() +
                                           " --frontend=headless --trace=t.jsonl"
                                           " --type='Down Enter Enter Enter \"Night.Owl\" Enter' 2>&1");
    EXPECT_EQ(exit_code(run), 80) << run.output;  // the script ends inside the form
    const auto setups = kiv_test::music_calls(kiv_test::read_trace(dir / "t.jsonl"), "MODSETUP");
    ASSERT_EQ(setups.size(), 1u);
    // The new folder holds no module, so a setup with status 0 means the music came from the
    // installed data folder.
    EXPECT_NE(setups[0].line.find("\"status\":0"), std::string::npos) << setups[0].line;
    EXPECT_TRUE(fs::exists(dir / "NightOwl.APP"));
    EXPECT_FALSE(fs::exists(at("share/kiv16/NightOwl.APP")));
    // netapp starts the fire demo through the data folder's link.
    const auto demo = kiv_test::fresh_folder("demo");
    std::string keys = "Enter \"p\" Enter \"XX-vur.app\" Enter wait 3s ";
    for (int k = 0; k < 14; ++k) keys += "Enter ";
    keys += "wait 1s Enter wait 1s Enter Enter Enter wait 1s Enter wait 1s Enter wait 1s Enter wait 1s Esc";
    const auto netapp =
        kiv_test::run_command("cd '" + demo.string() + "' && " + at("bin/netapp").string() +
                              " --frontend=headless --trace=t.jsonl --type='" + keys + "' 2>&1");
    EXPECT_EQ(exit_code(netapp), 0) << netapp.output;
    const auto execs = kiv_test::only(kiv_test::read_trace(demo / "t.jsonl"), "exec");
    ASSERT_FALSE(execs.empty());
    EXPECT_NE(execs[0].line.find("\"started\":true"), std::string::npos) << execs[0].line;
    EXPECT_TRUE(fs::exists(demo / "XX-vur.app"));
}

TEST_F(Install, VersionNamesTheRelease) {
    for (const char* program : {"joinapp", "netapp", "torkiv", "flames"}) {
        const auto run = kiv_test::run_command(at(std::string("bin/") + program).string() + " --version");
        EXPECT_EQ(exit_code(run), 0) << run.output;
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // exactly when the output begins with this text; whatever follows the version is left
        // open.
        EXPECT_EQ(run.output.rfind(std::string(program) + " (KiV Pack 16) " KIV_VERSION_TEXT, 0), 0u)
            << run.output;
    }
}

}  // namespace
