// The terminal's bytes: whatever arrives, decoding ends, and once the terminal has been quiet
// for the escape wait (a paste left open: its pause) nothing is held back, so a key typed next
// comes through as itself.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/term/term_input.h"

#define CHECK(condition) \
    if (!(condition)) std::abort()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using clock = host::TerminalInput::clock;
    host::TerminalInput input;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    clock::time_point now{};
    std::vector<pc::KeyEvent> events;
    // The bytes arrive in pieces; a 0xFF byte stands for a pause longer than the escape wait.
    while (!bytes.empty()) {
        const std::size_t cut = bytes.find('\xFF');
        input.feed(bytes.substr(0, cut), now);
        if (cut == std::string_view::npos) break;
        bytes.remove_prefix(cut + 1);
        input.decode(now + std::chrono::milliseconds(1), events);
        now += host::TerminalInput::escape_wait * 2;
        input.decode(now, events);
    }
    now += host::TerminalInput::escape_wait * 2;
    input.decode(now, events);

    now += std::chrono::seconds(1);
    input.feed("q", now);
    events.clear();
    input.decode(now + host::TerminalInput::escape_wait * 2, events);
    // The Q key goes down (and up again), and nothing else comes with it but the text of a
    // paste the quiet ended.
    if (std::string_view(reinterpret_cast<const char*>(data), size).find(host::TerminalInput::paste_start) !=
        std::string_view::npos) {
        const auto q = std::find_if(events.begin(), events.end(),
                                    [](const pc::KeyEvent& e) { return e.scan == 0x10 && e.down; });
        events.erase(events.begin(), q);
    }
    CHECK(!events.empty() && events[0].scan == 0x10 && events[0].down && !events[0].extended);
    CHECK(std::all_of(events.begin(), events.end(), [](const pc::KeyEvent& e) { return e.scan == 0x10; }));
    return 0;
}
