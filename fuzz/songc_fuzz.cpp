// The song compiler: any text is either a song error with its place or a module that the kits'
// own checks and libopenmpt take as a four-channel ProTracker module that lasts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "music/player.h"
#include "tools/songc.h"

#define CHECK(condition) \
    if (!(condition)) std::abort()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    std::vector<std::uint8_t> module;
    try {
        module = songc::compile(text, "fuzz.song");
    } catch (const songc::song_error& error) {
        CHECK(error.line() >= 0 && error.line() <= lines);
        CHECK(!error.reason().empty());
        return 0;
    }
    const auto layout = music::read_mod_layout(module);
    CHECK(layout.has_value());
    CHECK(layout->declared_bytes == module.size());
    static music::Player player;
    CHECK(player.load(module, false));
    return 0;
}
