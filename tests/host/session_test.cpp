// The host loop as a frontend meets it: what it is asked at each frame boundary and in which
// order, the person's keys into the PC's keyboard, and the ways a person ends the run.
#include "host/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

// What the fake frontend is told and what it hands over, kept by the test.
struct Stage {
    std::vector<std::string> calls;
    std::vector<pc::KeyEvent> keys;
    bool stop = false;
};

class FakeFrontend final : public host::Frontend {
public:
    explicit FakeFrontend(Stage& stage) : stage_(stage) {}
    bool open(std::string&) override { return true; }
    bool interactive() const override { return false; }
    void take_frame(const pc::Machine&, std::uint64_t number) override {
        stage_.calls.push_back("take " + std::to_string(number));
    }
    void present(int weight) override { stage_.calls.push_back("show " + std::to_string(weight)); }
    void collect(host::Input& input) override {
        stage_.calls.push_back("collect");
        input.keys = std::move(stage_.keys);
        stage_.keys.clear();
        input.stop = stage_.stop;
    }
    void close(const pc::Machine&, bool) override { stage_.calls.push_back("close"); }

private:
    Stage& stage_;
};

class Session : public testing::Test {
protected:
    void SetUp() override {
        pc::machine().boot({});
        std::string error;
        ASSERT_TRUE(session_.start(error)) << error;
        pc::machine().set_monitor(&session_);
    }
    void TearDown() override { pc::machine().set_monitor(nullptr); }
    void next_frame() { pc::machine().clock.advance_to_next_frame(); }

    Stage stage_;
    host::Session session_{host::Options{}, std::make_unique<FakeFrontend>(stage_), {}};
};

TEST_F(Session, EachFrameIsTakenShownAndThenTheInputCollected) {
    next_frame();
    next_frame();
    session_.finish(0, false);
    EXPECT_EQ(stage_.calls, (std::vector<std::string>{"take 1", "show 256", "collect", "take 2", "show 256",
                                                      "collect", "close"}));
}

TEST_F(Session, TheKeysHandedOverReachThePcsKeyboardInOrder) {
    pc::chord_events(pc::KeyChord{0x1E, false, true, false, false}, stage_.keys);  // Shift+A
    stage_.keys.push_back({pc::scan::caps_lock, false, true, {}});
    stage_.keys.push_back({0x30, false, true, {}});  // b under Caps Lock
    next_frame();
    pc::Keyboard& keyboard = pc::machine().keyboard();
    pc::Keystroke key;
    ASSERT_TRUE(keyboard.pop(key));
    EXPECT_EQ(key, (pc::Keystroke{'A', 0x1E}));
    ASSERT_TRUE(keyboard.pop(key));
    EXPECT_EQ(key, (pc::Keystroke{'B', 0x30}));
    EXPECT_TRUE(keyboard.empty());
}

TEST_F(Session, AStopOrCtrlBreakEndsTheRunAsInterrupted) {
    for (const bool by_break : {false, true}) {
        if (by_break) {
            pc::chord_events(pc::KeyChord{pc::scan::scroll_lock, true, false, true, false}, stage_.keys);
        } else {
            stage_.stop = true;
        }
        try {
            next_frame();
            ADD_FAILURE() << "the run went on, by_break " << by_break;
        } catch (const pc::RunStopped& stop) {
            EXPECT_EQ(stop.code, 130);
            EXPECT_EQ(stop.reason, "interrupted");
        }
        stage_.stop = false;
    }
}

}  // namespace
