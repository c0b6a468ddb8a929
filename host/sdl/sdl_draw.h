// How the window's picture reaches the screen. Two ways, one look: on the CPU into the window's
// surface (SharpScaler, only the rectangles that changed sent to the display), or through SDL's
// renderer on a GPU, which gets the native frame's changed rows and scales them itself. The GPU
// way is taken only where the renderer really is a GPU: an OpenGL that draws on the CPU
// (llvmpipe and its kin) costs more than the surface does. KIV_WINDOW_DRAW=gpu|surface decides
// instead.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

namespace host {

class Presenter;

class WindowPainter {
public:
    virtual ~WindowPainter() = default;
    // Shows the presenter's current frame, `weight`/256 of the way from the one before; sends
    // nothing when the window shows that already.
    virtual void show(Presenter& presenter, int weight) = 0;
    // The window shows the presenter's current frame as it is: showing it would send nothing.
    virtual bool settled(const Presenter& presenter) const = 0;
    // The window has a new size (or went to or from full screen).
    virtual void resized() = 0;
    // The window's contents were lost (uncovered, or shown again).
    virtual void exposed() = 0;
    // The renderer lost its textures (a reset of its targets or of its device).
    virtual void textures_lost() { exposed(); }
    // "gpu" or "surface", and for the GPU what draws (the renderer's and OpenGL's names).
    virtual std::string description() const = 0;
};

enum class WindowDraw { automatic, gpu, surface };

// Reads KIV_WINDOW_DRAW: unset, empty or "auto" chooses; "gpu" or "surface" forces a way.
bool window_draw_from_environment(WindowDraw& draw, std::string& error);
// The flags the window is created with for `draw`.
Uint32 window_flags_for(WindowDraw draw);
// The painter for `window`: the GPU's where `draw` allows and one is there (forced, any renderer
// SDL can give), else the surface's. Null with `error` said when a forced GPU cannot be had.
std::unique_ptr<WindowPainter> make_window_painter(SDL_Window* window, WindowDraw draw, std::string& error);

}  // namespace host
