// The trace a program writes, one JSON object a line, read back as events whose members are
// found by name. The same reader serves a trace file and the lines a scripted monitor keeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_test {

struct Event {
    std::string line;
    std::string ev;
    std::int64_t frame = 0;
    std::int64_t us = 0;
    std::int64_t number(std::string_view member) const;  // a numeric member, -1 when absent
    std::string text(std::string_view member) const;     // a string member, "" when absent
    bool has(std::string_view member) const;
};

Event parse_event(std::string line);
std::vector<Event> parse_trace(std::string_view text);
std::vector<Event> read_trace(const std::filesystem::path& path);

// The events of one kind, in order; the first of a kind, or null.
std::vector<Event> only(const std::vector<Event>& events, std::string_view ev);
const Event* first(const std::vector<Event>& events, std::string_view ev);
// The music kits' calls of one routine ("call" member of the "music" events).
std::vector<Event> music_calls(const std::vector<Event>& events, std::string_view call);

}  // namespace kiv_test
