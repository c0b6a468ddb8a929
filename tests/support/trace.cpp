#include "trace.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kiv_test {

namespace {

std::size_t member_start(const std::string& line, std::string_view member) {
    std::string key(1, '"');
    key.append(member);
    key.append("\":");
    const std::size_t at = line.find(key);
    return at == std::string::npos ? at : at + key.size();
}

}  // namespace

std::int64_t Event::number(std::string_view member) const {
    const std::size_t at = member_start(line, member);
    if (at == std::string::npos) return -1;
    return std::stoll(line.substr(at));
}

std::string Event::text(std::string_view member) const {
    const std::size_t at = member_start(line, member);
    if (at == std::string::npos || line[at] != '"') return {};
    std::string out;
    for (std::size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        out += line[i];
    }
    return out;
}

bool Event::has(std::string_view member) const { return member_start(line, member) != std::string::npos; }

Event parse_event(std::string line) {
    Event e;
    e.line = std::move(line);
    e.ev = e.text("ev");
    e.frame = e.number("f");
    e.us = e.number("t");
    return e;
}

std::vector<Event> parse_trace(std::string_view text) {
    std::vector<Event> events;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) events.push_back(parse_event(std::move(line)));
    return events;
}

std::vector<Event> read_trace(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return parse_trace(text.str());
}

std::vector<Event> only(const std::vector<Event>& events, std::string_view ev) {
    std::vector<Event> out;
    for (const Event& e : events) {
        if (e.ev == ev) out.push_back(e);
    }
    return out;
}

const Event* first(const std::vector<Event>& events, std::string_view ev) {
    const auto found = std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.ev == ev; });
    return found == events.end() ? nullptr : &*found;
}

std::vector<Event> music_calls(const std::vector<Event>& events, std::string_view call) {
    std::vector<Event> out;
    for (const Event& e : only(events, "music")) {
        if (e.text("call") == call) out.push_back(e);
    }
    return out;
}

}  // namespace kiv_test
