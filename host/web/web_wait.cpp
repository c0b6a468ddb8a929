// The host loop's one wait in a browser build: the program runs on the page's only thread, so
// instead of sleeping it hands the thread back to the page (ASYNCIFY unwinds and later resumes
// the loop) until the frame is due. The page draws, plays and takes keys meanwhile.
#include <emscripten.h>

#include "host/pacing.h"

namespace host {

void wait_until(Pacer::clock::time_point when) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(when - Pacer::clock::now()).count();
    // Even a frame that is already late yields once, so the page never goes a frame unserved.
    emscripten_sleep(left > 0 ? static_cast<unsigned>((left + 999) / 1000) : 0);
}

}  // namespace host
