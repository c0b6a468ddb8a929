#include "tools/songc/song.h"

#include "tools/songc.h"

namespace songc {

int song::instrument_index(const std::string& id) const {
    for (std::size_t i = 0; i < instruments.size(); ++i)
        if (instruments[i].id == id) return static_cast<int>(i);
    return -1;
}

void song::fail(int line, const std::string& what) const { throw song_error(file, line, what); }

}  // namespace songc
