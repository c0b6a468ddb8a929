// A booted machine that types a queue of keys whenever joinapp looks for one, and keeps what
// happened: the trace events and where the BIOS cursor stood at every wait for a key.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/trace.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace joinapp_test {

using pc::Keystroke;

namespace key {
inline constexpr Keystroke Enter{13, 0x1C}, Esc{27, 0x01}, Bksp{8, 0x0E}, Tab{9, 0x0F}, CtrlH{8, 0x23};
inline constexpr Keystroke Ins{0, 0x52}, Del{0, 0x53}, Left{0, 0x4B}, Right{0, 0x4D}, Home{0, 0x47};
inline constexpr Keystroke End{0, 0x4F}, Up{0, 0x48}, Down{0, 0x50}, F1{0, 0x3B};
}  // namespace key

// Typed characters; the editor looks only at the character code of a key that is no editing key.
inline std::vector<Keystroke> text(std::string_view s) {
    std::vector<Keystroke> keys;
    for (const char c : s) keys.push_back({static_cast<std::uint8_t>(c), 0x10});
    return keys;
}

struct Cursor {
    std::uint8_t column = 0, row = 0;
};

class ScriptedPc : public pc::Monitor {
public:
    struct Item {
        Keystroke key;
        std::uint64_t not_before_frame = 0;
    };
    struct Event {
        std::string kind, members;
        std::uint64_t frame = 0;
    };

    std::deque<Item> keys;
    std::vector<Event> events;
    std::vector<Cursor> cursor_at_wait;  // BIOS cursor each time a read had to wait

    void add(Keystroke k, std::uint64_t not_before_frame = 0) { keys.push_back({k, not_before_frame}); }
    void add(const std::vector<Keystroke>& ks) {
        for (const Keystroke k : ks) add(k);
    }

    std::function<void(std::uint64_t)> on_frame;  // called at every frame boundary

    void frame(std::uint64_t number) override {
        if (on_frame) on_frame(number);
    }
    std::function<void()> on_wait;  // called each time a key read has to wait

    void key_wanted(bool blocking) override {
        if (blocking && on_wait) on_wait();
        if (blocking) {
            Cursor c;
            std::uint8_t start = 0, end = 0;
            pc::bios::get_cursor_position(0, c.column, c.row, start, end);
            cursor_at_wait.push_back(c);
        }
        if (!keys.empty() && pc::machine().clock.frame() >= keys.front().not_before_frame) {
            pc::machine().keyboard().press(keys.front().key);
            keys.pop_front();
            return;
        }
        if (blocking && keys.empty()) throw pc::RunStopped{80, "the test's keys are used up"};
    }
    void event(const pc::TraceEvent& event) override {
        events.push_back({event.kind, host::json_members(event), pc::machine().clock.frame()});
    }

    std::vector<Event> of_kind(std::string_view kind) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
};

// Every test starts on a freshly booted machine whose C: is a folder of its own.
class JoinappTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs from other build folders out of each other's way.
        std::string name =
            "joinapp-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name();
        for (char& c : name) c = c == '/' ? '_' : c;
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        pc::machine().set_monitor(nullptr);
        pc::machine().boot(pc::MachineConfig{"JOINAPP"});
        pc::machine().dos().reset(folder);
        pc::machine().set_monitor(&script);
    }
    void TearDown() override {
        pc::machine().dos().close_all();
        pc::machine().set_monitor(nullptr);
        std::filesystem::remove_all(folder);
    }

    static std::uint8_t char_at(int column, int row) {
        return pc::peekb(0xB800, static_cast<std::uint16_t>((row * 80 + column) * 2));
    }
    static std::uint8_t attr_at(int column, int row) {
        return pc::peekb(0xB800, static_cast<std::uint16_t>((row * 80 + column) * 2 + 1));
    }
    static std::string row_text(int row, int column = 0, int count = 80) {
        std::string s;
        for (int c = column; c < column + count; ++c) s += static_cast<char>(char_at(c, row));
        return s;
    }
    static Cursor cursor() {
        Cursor c;
        std::uint8_t start = 0, end = 0;
        pc::bios::get_cursor_position(0, c.column, c.row, start, end);
        return c;
    }
    // The start and stop lines last given to the BIOS.
    static std::pair<int, int> cursor_shape() {
        Cursor c;
        std::uint8_t start = 0, end = 0;
        pc::bios::get_cursor_position(0, c.column, c.row, start, end);
        return {start, end};
    }

    // The bytes of a file in the machine's C: folder; empty when there is none.
    std::string file_bytes(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ScriptedPc script;
    std::filesystem::path folder;
};

}  // namespace joinapp_test
