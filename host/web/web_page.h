// What the page's frontend and sound tell the loop's wait about the frame gone by.
#pragma once

namespace host {

struct PageActivity {
    bool changing = false;  // the frame about to be shown differs from the one before
    bool sounded = false;   // sound was handed to the page since the last wait
};

// Filled in as a frame is taken and its sound made, read and cleared by the wait before it is
// shown.
PageActivity& page_activity();

}  // namespace host
