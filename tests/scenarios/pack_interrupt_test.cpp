// netapp in the terminal, stopped by SIGTERM, SIGINT or SIGHUP at a stage of its form and while
// the fire demo it started burns: the run ends as interrupted (130), the terminal gets its modes
// and its normal screen back, every file opened was closed, and no half-made application is left.
// The keys are typed one at a time, each once the program has taken the one before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// The keys from the opening note to the fire demo, one a string: the note, the kit's device
// letter, the title, the file name, the answers, the statement, the three screens after it.
std::vector<std::string> keys_to_the_demo() {
    std::vector<std::string> keys = {"\r", "h", "\r", "x", ".", "a", "p", "p", "\r"};
    for (int k = 0; k < 14 + 1 + 3 + 3; ++k) keys.push_back("\r");
    return keys;
}

struct Stage {
    const char* what;
    std::size_t keys;  // typed before the signal
    bool demo;         // and the fire demo burning
};

void interrupt_at(const Stage& stage) {
    const std::vector<std::string> keys = keys_to_the_demo();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(std::string(stage.what) + ", signal " + std::to_string(signal));
        kiv_test::Terminal terminal;
        ASSERT_TRUE(terminal.ok());
        termios before{};
        ASSERT_EQ(::tcgetattr(terminal.slave(), &before), 0);
        const auto dir = kiv_test::fresh_folder(std::string(stage.what) + std::to_string(signal));
        kiv_test::copy_from_pack(dir, {"flames.exe", "vur.mod"});
        const fs::path trace = dir / "t.jsonl";
        const pid_t program = terminal.start({PROGRAM, "--frontend=term", "--trace=t.jsonl"}, dir);
        // Each key once the one before was taken.
        for (std::size_t k = 0; k < stage.keys; ++k) {
            terminal.type(keys[k]);
            ASSERT_TRUE(terminal.drain_until(
                trace, [&](const auto& events) { return kiv_test::only(events, "key").size() > k; }))
                << "key " << k << " was never taken";
        }
        if (stage.demo) {
            ASSERT_TRUE(terminal.drain_until(trace, [&](const auto& events) {
                for (const auto& mode : kiv_test::only(events, "mode"))
                    if (mode.number("mode") == 19) return true;
                return false;
            })) << "the demo never started";
        } else if (stage.keys == 0) {
            // Nothing is traced before the first key: the opening screen drawn is the sign.
            const auto until = steady::now() + 90s;
            while (steady::now() < until && terminal.output.find("\x1b[?1049h") == std::string::npos) {
                terminal.drain(20ms);
            }
            ASSERT_NE(terminal.output.find("\x1b[?1049h"), std::string::npos) << "the program never drew";
        }
        ::kill(program, signal);
        const int status = terminal.until_exit(program, 90s);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        termios after{};
        ASSERT_EQ(::tcgetattr(terminal.slave(), &after), 0);
        EXPECT_TRUE(kiv_test::same_modes(before, after));
        const auto entered = terminal.output.rfind("\x1b[?1049h");
        const auto left = terminal.output.rfind("\x1b[?1049l");
        EXPECT_TRUE(left != std::string::npos && (entered == std::string::npos || left > entered))
            << "the normal screen is given back";
        const auto events = kiv_test::read_trace(trace);
        EXPECT_EQ(kiv_test::only(events, "open").size(), kiv_test::only(events, "close").size());
        EXPECT_FALSE(fs::exists(dir / "x.app")) << "the run stopped before the application was written";
    }
}

TEST(NetappInterrupted, AtTheOpeningNote) { interrupt_at({"opening", 0, false}); }
TEST(NetappInterrupted, InsideTheFileName) { interrupt_at({"name", 7, false}); }
TEST(NetappInterrupted, InsideTheForm) { interrupt_at({"form", 14, false}); }
TEST(NetappInterrupted, DuringTheFireDemo) { interrupt_at({"demo", keys_to_the_demo().size(), true}); }

}  // namespace
