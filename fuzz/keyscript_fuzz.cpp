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
#include "pc/cp437.h"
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

    host::KeyScript script;
    host::ScriptError error;
    if (!host::parse_key_script(text, script, error)) {
        CHECK(error.line >= 1 && error.line <= lines);
        CHECK(!error.message.empty());
        CHECK(script.empty());
        // What a message quotes of the script never carries a control byte to a terminal.
        for (const char c : error.message) CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        return 0;
    }
    const std::vector<host::KeyScript::Step>& steps = script.steps();
    int line = 1;
    std::size_t keys = 0;
    std::size_t in_group = 0;  // steps still to come of the group before
    for (const host::KeyScript::Step& step : steps) {
        CHECK(step.line() >= line && step.line() <= lines);
        line = step.line();
        const std::string_view step_text = script.text(step);
        switch (step.kind()) {
            case host::KeyScript::Kind::key:
                ++keys;
                break;
            case host::KeyScript::Kind::text:
                CHECK(!step_text.empty());
                for (std::string_view rest = step_text; !rest.empty(); ++keys) {
                    const auto [character, length] = pc::decode_utf8(rest);
                    CHECK(pc::keystroke_for_character(character));
                    rest.remove_prefix(length);
                }
                break;
            case host::KeyScript::Kind::group:
                CHECK(in_group == 0 && step.group_size() > 0);
                break;
            case host::KeyScript::Kind::wait:
                CHECK(in_group == 0 && step.wait_ns() >= 0);
                break;
            case host::KeyScript::Kind::snap:
                CHECK(in_group == 0);
                CHECK(!step_text.empty() && step_text.front() != '.');
                CHECK(step_text.find_first_of("/\\") == std::string_view::npos);
                break;
        }
        if (in_group > 0) --in_group;
        if (step.kind() == host::KeyScript::Kind::group) in_group = step.group_size();
    }
    CHECK(in_group == 0);

    // Typed with the program taking nothing: each item goes into an emptied buffer.
    Counter counter;
    pc::Machine& machine = pc::machine();
    machine.set_monitor(&counter);
    pc::Keyboard& keyboard = machine.keyboard();
    keyboard.reset();
    host::ScriptFeeder feeder(script);
    // Each round moves the clock on by every wait of the script, up to what a clock could stand.
    constexpr pc::nanoseconds forever = std::numeric_limits<pc::nanoseconds>::max() / 4;
    pc::nanoseconds step = 1;
    for (const host::KeyScript::Step& s : steps) step = std::min(forever, step + s.wait_ns());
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
    CHECK(static_cast<std::size_t>(fed) == keys || !feeder.used_up());
    CHECK(counter.dropped == counter.beeps);
    machine.set_monitor(nullptr);
    return 0;
}
