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

// While nothing is drawn and nothing is heard, the frames that follow run straight after the
// one before, up to this many, and the page is woken once for them all: the wake-up is most of
// what a waiting program costs the browser. Real time is then at most that many frames behind
// the program's, and the person's next key wakes the loop anyway.
constexpr int frames_run_ahead = 3;

}  // namespace

void wait_until(Pacer::clock::time_point when) {
    static int ran_ahead = 0;
    PageActivity& activity = page_activity();
    const bool resting = !activity.drew && !activity.sounded;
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
