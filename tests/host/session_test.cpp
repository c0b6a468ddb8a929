// The host loop as a frontend meets it: what it is asked at each frame boundary and in which
// order, the person's keys into the PC's keyboard, and the ways a person ends the run.
#include "host/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/audio.h"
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

// A window whose picture stands still but at the frames it is told; each wait for the person is
// kept, and one of them may be cut short by a key.
class StillWindow final : public host::Frontend {
public:
    StillWindow(Stage& stage, std::vector<std::uint64_t> changes, std::uint64_t key_at)
        : stage_(stage), changes_(std::move(changes)), key_at_(key_at) {}
    bool open(std::string&) override { return true; }
    bool interactive() const override { return true; }
    void take_frame(const pc::Machine&, std::uint64_t number) override { frame_ = number; }
    void present(int) override {}
    bool still() const override {
        return std::find(changes_.begin(), changes_.end(), frame_) == changes_.end();
    }
    bool wait_for_person(host::Pacer::clock::time_point when) override {
        stage_.calls.push_back("wait at " + std::to_string(frame_));
        if (frame_ == key_at_) {
            stage_.keys.push_back({0x1E, false, true, {}});
            return true;
        }
        host::wait_until(when);
        return false;
    }
    void collect(host::Input& input) override {
        input.keys = std::move(stage_.keys);
        stage_.keys.clear();
    }
    void close(const pc::Machine&, bool) override {}

private:
    Stage& stage_;
    std::vector<std::uint64_t> changes_;
    std::uint64_t key_at_ = 0;
    std::uint64_t frame_ = 0;
};

// Frames that change nothing on the screen and bring no sound run ahead of real time, seven
// in a row, and the host waits once for them all, in a wait that the person's key cuts short;
// a frame that changes the picture waits for its moment, in such a wait too when the frames
// before it ran ahead. A key ends the lead, so the frames after it are not held back for it.
TEST(SessionPacing, StillFramesRunAheadAndAKeyEndsTheLead) {
    for (const std::uint64_t key_at : {std::uint64_t{0}, std::uint64_t{8}}) {
        pc::machine().boot({});
        Stage stage;
        host::Session session(
            host::Options{},
            std::make_unique<StillWindow>(stage, std::vector<std::uint64_t>{12, 28, 29, 30}, key_at), {});
        std::string error;
        ASSERT_TRUE(session.start(error)) << error;
        pc::machine().set_monitor(&session);
        for (int i = 0; i < 30; ++i) pc::machine().clock.advance_to_next_frame();
        pc::machine().set_monitor(nullptr);
        // Frame 1 starts the count and the lead is used up at 8; 9 to 11 run ahead, so the
        // change at 12 waits for the person; the lead counts again from 13 and ends at 20, and
        // 21 to 27 run ahead of the change at 28; 29 and 30 keep time as any changing frame.
        // After the key at 8 the frames are due from 9 on, which changes none of that; had the
        // lead not ended, frame 9 would be too far ahead to run and would wait.
        EXPECT_EQ(stage.calls,
                  (std::vector<std::string>{"wait at 8", "wait at 12", "wait at 20", "wait at 28"}))
            << "key at " << key_at;
    }
}

// The sound device is the frontend's entry's: made once for a person, fed every frame's sound,
// and never made for a run nobody hears.
struct CountedSound final : host::AudioSink {
    static inline int made = 0;
    static inline std::size_t samples = 0;
    void play(std::span<const float> stereo) override { samples += stereo.size(); }
};

std::unique_ptr<host::AudioSink> make_counted_sound() {
    ++CountedSound::made;
    return std::make_unique<CountedSound>();
}

TEST(SessionSound, TheEntrysDeviceIsMadeForAPersonOnlyAndHearsEachFrame) {
    for (const bool person : {true, false}) {
        CountedSound::made = 0;
        CountedSound::samples = 0;
        pc::machine().boot({});
        Stage stage;
        std::unique_ptr<host::Frontend> frontend;
        if (person) {
            frontend = std::make_unique<StillWindow>(stage, std::vector<std::uint64_t>{}, 0);
        } else {
            frontend = std::make_unique<FakeFrontend>(stage);
        }
        host::Session session(host::Options{}, std::move(frontend), {}, make_counted_sound);
        std::string error;
        ASSERT_TRUE(session.start(error)) << error;
        pc::machine().set_monitor(&session);
        for (int i = 0; i < 3; ++i) pc::machine().clock.advance_to_next_frame();
        pc::machine().set_monitor(nullptr);
        EXPECT_EQ(CountedSound::made, person ? 1 : 0) << "person " << person;
        // 44100 Hz stereo over three frames of 70.086 Hz, give or take the frame being made.
        if (person) {
            EXPECT_NEAR(static_cast<double>(CountedSound::samples), 3 * 2 * 44100 / 70.086,
                        2 * 44100 / 70.086);
        } else {
            EXPECT_EQ(CountedSound::samples, 0U);
        }
    }
}

}  // namespace
