// The song compiler: our text songs (data/music/*.song, described in data/music/FORMAT.md) in,
// ProTracker four-channel "M.K." modules with instruments synthesised here out.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace songc {

// A mistake in a song, told as "file:line: what is wrong" (line 0: the song as a whole).
class song_error : public std::runtime_error {
public:
    song_error(const std::string& file, int line, const std::string& what);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    // What is wrong, without the place.
    const std::string& reason() const { return reason_; }

private:
    std::string file_;
    int line_ = 0;
    std::string reason_;
};

// Amiga PAL clock over a period gives the rate at which a sample is played.
inline constexpr double amiga_clock_hz = 3546895.0;

// Compiles the text of one song; file_name only names the place in errors.
std::vector<std::uint8_t> compile(std::string_view text, const std::string& file_name);

}  // namespace songc
