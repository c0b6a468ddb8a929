// The terminal's bytes: whatever arrives, decoding ends, and once the terminal has been quiet
// for the escape wait nothing is held back, so a key typed next comes through as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/term/term_input.h"

#define CHECK(condition) \
    if (!(condition)) std::abort()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using clock = host::TerminalInput::clock;
    host::TerminalInput input;
    const std::uint8_t locks = static_cast<std::uint8_t>(data[0] & 0x70);
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    clock::time_point now{};
    std::vector<pc::Keystroke> keys;
    // The bytes arrive in pieces; a 0xFF byte stands for a pause longer than the escape wait.
    while (!bytes.empty()) {
        const std::size_t cut = bytes.find('\xFF');
        input.feed(bytes.substr(0, cut), now);
        if (cut == std::string_view::npos) break;
        bytes.remove_prefix(cut + 1);
        input.decode(now + std::chrono::milliseconds(1), locks, keys);
        now += host::TerminalInput::escape_wait * 2;
        input.decode(now, locks, keys);
    }
    now += host::TerminalInput::escape_wait * 2;
    input.decode(now, locks, keys);
    if (input.interrupted()) return 0;

    now += std::chrono::seconds(1);
    input.feed("q", now);
    keys.clear();
    input.decode(now + host::TerminalInput::escape_wait * 2, 0, keys);
    CHECK(keys.size() == 1 && keys[0].character == 'q' && keys[0].scan == 0x10);
    return 0;
}
