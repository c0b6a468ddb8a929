// A booted machine in a folder of its own, watched by a monitor that records the trace and the
// beeps and types the test's keys one at a time whenever the program looks for one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/trace.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace kiv_test {

class RecordingMonitor : public pc::Monitor {
public:
    std::vector<std::string> events;
    std::deque<pc::Keystroke> keys;
    int beeps = 0;
    std::vector<std::string> reports;

    void frame(std::uint64_t) override {}
    void key_wanted(bool blocking) override {
        if (!keys.empty()) {
            pc::machine().keyboard().press(keys.front());
            keys.pop_front();
        } else if (blocking) {
            throw pc::RunStopped{80, "the test has no more keys"};
        }
    }
    void event(const pc::TraceEvent& event) override {
        events.push_back("{\"ev\":\"" + event.kind + "\"," + host::json_members(event) + "}");
    }
    void beep() override { ++beeps; }
    void report(std::string_view line) override { reports.emplace_back(line); }
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        folder_ = std::filesystem::temp_directory_path() /
                  ("kiv-pc-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directory(folder_);
        pc::MachineConfig config;
        config.program_name = "TEST";
        pc::machine().boot(config);
        pc::machine().dos().reset(folder_);
        pc::machine().set_monitor(&monitor_);
    }
    void TearDown() override {
        pc::machine().dos().close_all();
        pc::machine().set_monitor(nullptr);
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path path(const std::string& host_name) const { return folder_ / host_name; }

    void make_file(const std::string& host_name, const std::string& content) const {
        std::ofstream(path(host_name), std::ios::binary) << content;
    }
    std::string file(const std::string& host_name) const {
        std::ifstream in(path(host_name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The host names in the folder, sorted.
    std::vector<std::string> listing(const std::string& sub = {}) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sub.empty() ? folder_ : folder_ / sub)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Characters of a text row (0-based), and the attribute of one cell.
    static std::string row_text(int row, int columns = 80) {
        std::string text;
        for (int column = 0; column < columns; ++column) {
            text += static_cast<char>(
                pc::peekb(pc::text_segment, static_cast<std::uint16_t>((row * 80 + column) * 2)));
        }
        return text;
    }
    static std::uint8_t attribute_at(int column, int row) {
        return pc::peekb(pc::text_segment, static_cast<std::uint16_t>((row * 80 + column) * 2 + 1));
    }
    static std::pair<int, int> cursor() {
        return {pc::peekb(pc::bios_data_segment, 0x50), pc::peekb(pc::bios_data_segment, 0x51)};
    }

    void type(std::string_view text) {
        for (const char c : text) monitor_.keys.push_back({static_cast<std::uint8_t>(c), 0});
    }
    void press(std::uint8_t character, std::uint8_t scan) { monitor_.keys.push_back({character, scan}); }

    std::filesystem::path folder_;
    RecordingMonitor monitor_;
};

}  // namespace kiv_test
