#include "scripted_monitor.h"

#include "host/trace.h"
#include "pc/bios.h"

namespace kiv_test {

std::string ScriptedMonitor::Event::members() const { return host::json_members(*this); }

std::string ScriptedMonitor::Event::line() const {
    std::string out = "{\"ev\":\"" + kind + "\"";
    const std::string written = members();
    if (!written.empty()) out += "," + written;
    return out + "}";
}

std::string ScriptedMonitor::Event::trace_line() const { return host::json_line(frame, us, *this); }

std::vector<ScriptedMonitor::Event> ScriptedMonitor::of_kind(std::string_view kind) const {
    std::vector<Event> out;
    for (const Event& e : events) {
        if (e.kind == kind) out.push_back(e);
    }
    return out;
}

std::vector<std::string> ScriptedMonitor::members_of(std::string_view kind) const {
    std::vector<std::string> out;
    for (const Event& e : events) {
        if (e.kind == kind) out.push_back(e.members());
    }
    return out;
}

std::vector<std::string> ScriptedMonitor::lines() const {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.line());
    return out;
}

std::vector<kiv_test::Event> ScriptedMonitor::trace() const {
    std::vector<kiv_test::Event> out;
    for (const Event& e : events) out.push_back(parse_event(e.trace_line()));
    return out;
}

void ScriptedMonitor::frame(std::uint64_t number) {
    if (on_frame) on_frame(number);
}

void ScriptedMonitor::key_wanted(bool blocking) {
    if (blocking) {
        if (on_wait) on_wait();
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

void ScriptedMonitor::event(const pc::TraceEvent& event) {
    events.emplace_back(event, pc::machine().clock.frame(), pc::machine().clock.now_us());
}

}  // namespace kiv_test
