// The host loop's one wait in a browser build: the program runs on the page's only thread, so
// instead of sleeping it hands the thread back to the page (ASYNCIFY unwinds and later resumes
// the loop) until the frame is due. The page draws, plays and takes keys meanwhile, and a key
// or a click wakes the loop at once (web/page.js, kivPage.sleep).
#include <emscripten.h>

#include "host/pacing.h"
#include "host/web/web_page.h"

// clang-format off
EM_ASYNC_JS(void, kiv_page_sleep, (int ms), {
    await new Promise((wake) => Module.kivPage.sleep(ms, wake));
});
// clang-format on

namespace host {

namespace {

// A frame that looks like the one before and brings no sound runs straight after it, up to this
// many in a row, and the page is woken once for them all: the wake-up is most of what a waiting
// program costs the browser. A frame that changes the picture is still shown when it is due, so
// the cursor blinks in time; the program is at most that many frames ahead of real time
// meanwhile, which nobody can see or hear, and the person's next key wakes the loop at once.
constexpr int frames_run_ahead = 7;

}  // namespace

// Kept beside the wait that reads it, so that the loop's parts need nothing of the page frontend.
PageActivity& page_activity() {
    static PageActivity activity;
    return activity;
}

void wait_until(Pacer::clock::time_point when) {
    static int ran_ahead = 0;
    PageActivity& activity = page_activity();
    const bool resting = !activity.changing && !activity.sounded;
    activity = {};
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(when - Pacer::clock::now()).count();
    if (resting && ran_ahead < frames_run_ahead && left <= frames_run_ahead * pc::frame_ns / 1000) {
        ++ran_ahead;
        return;
    }
    ran_ahead = 0;
    // Even a frame that is already late yields once, so the page is never long unserved.
    kiv_page_sleep(left > 0 ? static_cast<int>((left + 999) / 1000) : 0);
}

}  // namespace host
