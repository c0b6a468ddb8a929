// What the page's frontend and sound tell the loop's wait about the frame gone by.
#pragma once

namespace host {

struct PageActivity {
    bool drew = false;     // the canvas was drawn on
    bool sounded = false;  // sound was handed to the page
};

// Filled in during a frame, read and cleared by the wait that ends it.
PageActivity& page_activity();

}  // namespace host
