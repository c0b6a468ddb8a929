// The scripted monitor: stands where the host's monitor stands, types a queue of keys whenever
// the program looks for one (each no earlier than its frame), and keeps what happened: the trace
// events as the values the machine tells, with the frame and time they came at, the run-time's
// reports, the beeps, and where the BIOS cursor stood at every wait.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "trace.h"

namespace kiv_test {

struct Cursor {
    std::uint8_t column = 0, row = 0;
    bool operator==(const Cursor&) const = default;
};
inline Cursor cursor_at(int column, int row) {
    return {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
}
inline std::ostream& operator<<(std::ostream& out, const Cursor& c) {
    return out << "column " << int{c.column} << ", row " << int{c.row};
}

class ScriptedMonitor : public pc::Monitor {
public:
    struct Item {
        pc::Keystroke key;
        std::uint64_t not_before_frame = 0;
    };
    // An event as told (`kind`, `fields`, `find`), with the frame and virtual time it came at.
    struct Event : pc::TraceEvent {
        std::uint64_t frame = 0;
        std::int64_t us = 0;

        Event(const pc::TraceEvent& told, std::uint64_t at_frame, std::int64_t at_us)
            : pc::TraceEvent(told), frame(at_frame), us(at_us) {}
        std::string members() const;     // the fields as the trace writes them (`"mode":3,"rows":25`)
        std::string line() const;        // the event as the trace writes it, without time and frame
        std::string trace_line() const;  // the whole line of the trace file
    };

    std::deque<Item> keys;
    std::vector<Event> events;
    std::vector<Cursor> cursor_at_wait;  // BIOS cursor each time a read had to wait
    std::vector<std::string> reports;    // the run-time's reports, each without its line end
    int beeps = 0;

    std::function<void(std::uint64_t)> on_frame;  // called at every frame boundary
    std::function<void()> on_wait;                // called each time a key read has to wait

    void add(pc::Keystroke k, std::uint64_t not_before_frame = 0) { keys.push_back({k, not_before_frame}); }
    void add(const std::vector<pc::Keystroke>& ks) {
        for (const pc::Keystroke k : ks) add(k);
    }

    std::vector<Event> of_kind(std::string_view kind) const;
    // The members of each event of a kind, in order.
    std::vector<std::string> members_of(std::string_view kind) const;
    // Every event as a trace line without time and frame, and the events as the trace reader
    // reads them from a trace file.
    std::vector<std::string> lines() const;
    std::vector<kiv_test::Event> trace() const;

    void frame(std::uint64_t number) override;
    // With keys left, types the first once its frame has come; a blocking read with none left
    // stops the run (code 80), as the host does when a key script is used up.
    void key_wanted(bool blocking) override;
    void event(const pc::TraceEvent& event) override;
    void beep() override { ++beeps; }
    void report(std::string_view line) override { reports.emplace_back(line); }
};

}  // namespace kiv_test
