// Key scripts: any text either parses into items a feeder can type, or is refused with the line
// it went wrong on. Fed into the keyboard, a group lands in the BIOS buffer up to its 15 keys and
// every key beyond them is dropped with a beep and a trace event.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "host/keyscript.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

class Counter : public pc::Monitor {
public:
    int beeps = 0;
    int dropped = 0;
    void frame(std::uint64_t) override {}
    void key_wanted(bool) override {}
    void event(const pc::TraceEvent& e) override { dropped += e.kind == "dropped" ? 1 : 0; }
    void beep() override { ++beeps; }
};

#define CHECK(condition) \
    if (!(condition)) std::abort()

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::machine().boot(pc::MachineConfig{"FUZZ"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;

    std::vector<host::ScriptItem> items;
    host::ScriptError error;
    if (!host::parse_key_script(text, items, error)) {
        CHECK(error.line >= 1 && error.line <= lines);
        CHECK(!error.message.empty());
        return 0;
    }
    int line = 1;
    for (const host::ScriptItem& item : items) {
        CHECK(item.line >= line && item.line <= lines);
        line = item.line;
        switch (item.kind) {
            case host::ScriptItem::Kind::keys:
                CHECK(!item.keys.empty());
                break;
            case host::ScriptItem::Kind::wait:
                CHECK(item.wait_ns >= 0);
                break;
            case host::ScriptItem::Kind::snap:
                CHECK(!item.snap_name.empty() && item.snap_name.front() != '.');
                CHECK(item.snap_name.find_first_of("/\\") == std::string::npos);
                break;
        }
    }

    // Typed with the program taking nothing: each item goes into an emptied buffer.
    Counter counter;
    pc::Machine& machine = pc::machine();
    machine.set_monitor(&counter);
    pc::Keyboard& keyboard = machine.keyboard();
    keyboard.reset();
    host::ScriptFeeder feeder(items);
    // Each round moves the clock on by every wait of the script, up to what a clock could stand.
    constexpr pc::nanoseconds forever = std::numeric_limits<pc::nanoseconds>::max() / 4;
    pc::nanoseconds step = 1;
    for (const host::ScriptItem& item : items) {
        if (item.kind == host::ScriptItem::Kind::wait) step = std::min(forever, step + item.wait_ns);
    }
    pc::nanoseconds now = 0;
    int fed = 0;
    // Waits too long for any clock may be left when time runs out.
    while (!feeder.used_up() && now < forever) {
        pc::Keystroke key;
        while (keyboard.pop(key)) {
        }
        const int beeps_before = counter.beeps;
        now = std::min(forever, now + step);
        feeder.pump(now, keyboard, true, [](const std::string&) {});
        const int taken = keyboard.count();
        CHECK(taken <= pc::keyboard_buffer_slots);
        fed += taken + counter.beeps - beeps_before;
        CHECK(counter.beeps == beeps_before || taken == pc::keyboard_buffer_slots);
    }
    std::size_t keys = 0;
    for (const host::ScriptItem& item : items) keys += item.keys.size();
    CHECK(static_cast<std::size_t>(fed) == keys || !feeder.used_up());
    CHECK(counter.dropped == counter.beeps);
    machine.set_monitor(nullptr);
    return 0;
}
