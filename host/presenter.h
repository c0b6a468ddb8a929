// Keeps a canvas (the window's pixels) showing the frames as they come, drawing only what
// changed since it last drew: the picture's changed bands, the border when its colour or the
// lights change, everything after a resize. A frame taken from the machine is rendered only
// where its state changed, and a colour that changes is drawn again only where it is shown. A
// frame may be shown part of the way from the one before it, for displays slower than the VGA.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/compose.h"
#include "host/render.h"

namespace pc {
class Machine;
}

namespace host {

class Presenter {
public:
    // A frame from the machine: looked at, rendered and drawn again only where it changed.
    void take(const pc::Machine& machine, std::uint64_t frame);

    // A frame with a new picture: fill the image returned, then say its border and lights.
    Raster& begin_frame();
    void end_frame(std::uint32_t border, Lights lights);
    // A frame that looks like the one before.
    void same_frame() { moving_ = false; }

    // The canvas shows the frame taken as it is: presenting it would draw nothing.
    bool settled() const { return !full_ && current_shown_; }

    // Everything is to be drawn again (a new or resized canvas, an exposed window).
    void invalidate() { full_ = true; }

    // Draws the current frame, `weight`/256 of the way from the previous one, onto `canvas`;
    // the areas drawn, none when nothing changed.
    const std::vector<Rect>& present(const Canvas& canvas, int weight = 256);

    // The frames themselves, for a screen that scales them on its own (the window's GPU): the
    // current one and the one before, with their borders and the lights; `serial()` counts the
    // frames with a new picture, border or lights, and `moving()` says whether the current one
    // is such a frame (a mix with the one before is then worth showing).
    const Raster& frame() const { return current_; }
    const Raster& frame_before() const { return previous_; }
    std::uint32_t border() const { return current_border_; }
    std::uint32_t border_before() const { return previous_border_; }
    Lights lights() const { return lights_; }
    std::uint64_t serial() const { return serial_; }
    bool moving() const { return moving_; }
    // Where the current frame differs from the one before (native pixels), when that is known
    // without comparing them; null otherwise.
    const std::vector<Rect>* changes() const { return changes_known_ ? &changes_ : nullptr; }

private:
    Raster& next_frame();
    void take_numbers(const pc::Machine& machine, std::uint64_t frame, bool partial);
    bool only_colours(const Rect& area) const;
    // The rows [top, bottom) of a text frame from its colour numbers and their colours.
    void colour_rows(Raster& picture, int top, int bottom) const;

    Raster previous_, current_, mixed_, presented_;
    ScreenDiff diff_;
    // What changed from the frame before to the current one (native pixels), when taken from
    // the machine; the picture is drawn again there only, with no comparing of pixels.
    std::vector<Rect> changes_;
    bool changes_known_ = false;
    std::vector<Rect> compared_;  // otherwise, what a comparison of the pictures found
    std::vector<bool> rendered_;  // the rows of a frame taken that were rendered
    // A text frame taken also as colour numbers with their colours, for the scaler's look-up.
    std::vector<std::uint8_t> numbers_, fresh_;
    std::array<std::uint32_t, 16> colours_{};
    std::vector<Rect> contents_;  // the rows of the frame taken with new numbers
    bool numbers_known_ = false;
    std::uint32_t previous_border_ = 0, current_border_ = 0, presented_border_ = 0;
    Lights lights_, presented_lights_;
    bool moving_ = false;                 // this frame's picture differs from the one before
    bool current_shown_ = false;          // the canvas shows current_ exactly
    bool previous_is_presented_ = false;  // ... or previous_, the frame before
    bool full_ = true;
    std::uint64_t serial_ = 0;
    int canvas_width_ = 0, canvas_height_ = 0;
    ScreenLayout layout_;
    SharpScaler scaler_;
    std::vector<Rect> drawn_;
};

}  // namespace host
