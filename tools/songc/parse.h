// The first stage: the text of a song read whole (its parts may come in any order), every name
// resolved and every rule that needs the whole song checked.
#pragma once

#include <string>
#include <string_view>

#include "tools/songc/song.h"

namespace songc {

// file_name only names the place in errors (song_error).
song parse(std::string_view text, const std::string& file_name);

}  // namespace songc
