// The song compiler, stage by stage: a song is read whole first (parse: instruments, phrases,
// patterns and the order may come in any sequence), then its tracks are expanded into rows
// (expand), its instruments synthesised into signed 8-bit samples (synthesise), and the module
// is laid out as ProTracker wrote it (layout).
#include "tools/songc.h"

#include <vector>

#include "tools/songc/expand.h"
#include "tools/songc/layout.h"
#include "tools/songc/parse.h"
#include "tools/songc/song.h"
#include "tools/songc/synthesise.h"

namespace songc {

song_error::song_error(const std::string& file, int line, const std::string& what)
    : std::runtime_error(line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what),
      file_(file),
      line_(line),
      reason_(what) {}

std::vector<std::uint8_t> compile(std::string_view text, const std::string& file_name) {
    const song s = parse(text, file_name);
    const arrangement a = expand(s);
    std::vector<sample> samples;
    for (const instrument& ins : s.instruments) samples.push_back(synthesise(s, ins));
    return layout(s, a, samples);
}

}  // namespace songc
