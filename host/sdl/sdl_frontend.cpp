// The window: the VGA picture at 4:3 inside its overscan border, sharp at any size. Only what
// changed is drawn and sent to the screen, so a program that waits on the retrace or a key costs
// a wake-up per frame. On a display slower than 70 Hz each refresh shows the two frames around
// it mixed by time (the host loop says when and how far), so motion stays even instead of
// stumbling over the frame that a 60 Hz screen has no room for. How the picture is drawn, on the
// CPU or on a GPU, is sdl_draw.h's.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/closing_screen.h"
#include "host/compose.h"
#include "host/frontend.h"
#include "host/presenter.h"
#include "host/render.h"
#include "host/sdl/sdl_draw.h"
#include "host/sdl/sdl_keys.h"
#include "host/sdl/x11_probe.h"
#include "host/stop.h"
#include "pc/machine.h"

namespace host {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// How long an X server may take to answer a new connection: far more than any loaded machine or
// remote display needs, and short enough for a person to be told rather than left waiting.
constexpr int x_answer_ms = 10'000;

// False, with the error, when the X display takes the connection and never answers, or a stop
// is asked while it is waited for.
bool x_display_answers(std::string& error) {
    const std::string display = env("DISPLAY");
    switch (probe_x_display(display, x_answer_ms)) {
        case DisplayAnswer::silent:
            error = "cannot open a window on display " + display + ": the display does not answer";
            return false;
        case DisplayAnswer::stopped:
            error = "interrupted";
            return false;
        case DisplayAnswer::answers:
        case DisplayAnswer::unknown:
            break;
    }
    return true;
}

// The video drivers that can show a window here: those of the displays the environment names,
// an X display only if it answers. SDL would otherwise end up with its offscreen driver, a
// window no one can see. An explicit SDL_VIDEODRIVER is left to SDL, but for the X display.
bool choose_video_driver(std::string& error) {
    if (const std::string asked = env("SDL_VIDEODRIVER"); !asked.empty()) {
        return asked.find("x11") == std::string::npos || env("DISPLAY").empty() || x_display_answers(error);
    }
    std::string drivers;
    if (!env("WAYLAND_DISPLAY").empty()) drivers = "wayland";
    if (!env("DISPLAY").empty()) {
        std::string silent;
        if (x_display_answers(silent)) {
            drivers += drivers.empty() ? "x11" : ",x11";
        } else if (drivers.empty() || stop_signal() != 0) {
            error = silent;
            return false;
        }
    }
    if (drivers.empty()) {
        error = "cannot open a window: there is no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return true;
}

std::string window_title() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("KiV") : exe.filename().string();
}

class SdlFrontend final : public Frontend {
public:
    ~SdlFrontend() override { shut_down(); }

    bool open(std::string& error) override {
        // Keep the desktop's compositor: it is what spares the window from tearing.
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // The host's own handlers take the stop signals, in every frontend.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (!choose_video_driver(error)) return false;
        WindowDraw draw = WindowDraw::automatic;
        if (!window_draw_from_environment(draw, error)) {
            error = "cannot open a window: " + error;
            return false;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            const std::string where = env("DISPLAY").empty() ? env("WAYLAND_DISPLAY") : env("DISPLAY");
            error = "cannot open a window on display " + where + ": " + SDL_GetError();
            return false;
        }
        video_ = true;
        // On X11 the window's pixels go to the server as they are, only the rectangles that
        // changed; drawing them through OpenGL instead redraws the whole window on every
        // change, which costs a core's worth on a machine without a GPU.
        if (const char* driver = SDL_GetCurrentVideoDriver();
            driver != nullptr && std::string(driver) == "x11") {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
        SDL_Rect usable{0, 0, 1024, 768};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 1024, 768};
        // The largest picture that is a whole multiple of 200 lines (so 13h scales evenly and
        // text too at multiples of 400) and fits with room for the window's decorations.
        const int room_w = usable.w - 16, room_h = usable.h - 64;
        int height = 0;
        for (int p = 200; layout_for_picture(p).frame.w <= room_w && layout_for_picture(p).frame.h <= room_h;
             p += 200) {
            height = p;
        }
        const ScreenLayout start = height > 0 ? layout_for_picture(height) : fit_screen(room_w, room_h);
        window_ =
            SDL_CreateWindow(window_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             start.frame.w, start.frame.h, SDL_WINDOW_RESIZABLE | window_flags_for(draw));
        if (window_ == nullptr) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            shut_down();
            return false;
        }
        SDL_SetWindowMinimumSize(window_, 160, 120);
        painter_ = make_window_painter(window_, draw, error);
        if (painter_ == nullptr) {
            error = "cannot open a window: " + error;
            shut_down();
            return false;
        }
        read_refresh_rate();
        SDL_StartTextInput();
        return true;
    }

    void take_frame(const pc::Machine& machine, std::uint64_t number) override {
        presenter_.take(machine, number);
    }

    // On a display slower than the VGA the picture is shown with one frame of delay, as the
    // mix of the two frames around the refresh.
    std::int64_t refresh_ns() const override { return refresh_ns_; }

    void present(int weight) override {
        if (painter_ != nullptr) painter_->show(presenter_, weight);
    }

    bool still() const override { return painter_ != nullptr && painter_->settled(presenter_); }

    // SDL's wait sleeps on the display's connection, so a key wakes it at once; other events
    // (the mouse) are taken in and the wait goes on. Whatever SDL leaves of the time after its
    // milliseconds is slept out.
    bool wait_for_person(Pacer::clock::time_point when) override {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(when - Pacer::clock::now());
            SDL_Event e;
            if (left.count() < 1000 || SDL_WaitEventTimeout(&e, static_cast<int>(left.count() / 1000)) == 0)
                break;
            if (take(e)) return true;
        }
        wait_until(when);
        return false;
    }

    void collect(Input& input) override {
        handle_events();
        for (const SDL_Event& e : events_) {
            if (e.type == SDL_KEYDOWN) {
                keys_.key_down(e.key.keysym.scancode, e.key.keysym.mod);
            } else if (e.type == SDL_KEYUP) {
                keys_.key_up(e.key.keysym.scancode);
            } else if (e.type == SDL_TEXTINPUT) {
                keys_.text(e.text.text);
            }
        }
        events_.clear();
        keys_.end_batch();
        input.keys = keys_.take();
        input.stop = closed_;
    }

    bool interactive() const override { return true; }

    bool keeps_last_screen() const override { return true; }

    void close(const pc::Machine& machine, bool stopped) override {
        // The closing picture stays above the prompt of the terminal that started us.
        print_closing_screen(machine, stopped);
        shut_down();
    }

private:
    void shut_down() {
        painter_.reset();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        if (video_) {
            SDL_Quit();
            video_ = false;
        }
    }

    void read_refresh_rate() {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window_);
        const int rate =
            display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
        // Displays that can show every frame get every frame as it is.
        refresh_ns_ = rate > 0 && rate < 69 ? 1'000'000'000 / rate : 0;
    }

    void toggle_full_screen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
        painter_->resized();
    }

    void handle_events() {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) take(e);
    }

    // Takes in one event; true when it is the person's doing: a key, typing, closing, or a
    // window that is to be drawn again (resized, uncovered, its textures lost).
    bool take(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                closed_ = true;
                return true;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        closed_ = true;
                        return true;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                        painter_->resized();
                        return true;
                    case SDL_WINDOWEVENT_EXPOSED:
                        painter_->exposed();
                        return true;
                    case SDL_WINDOWEVENT_MOVED:
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                        read_refresh_rate();
                        break;
                    default:
                        break;
                }
                return false;
            case SDL_KEYDOWN:
                if ((e.key.keysym.scancode == SDL_SCANCODE_RETURN ||
                     e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
                    (e.key.keysym.mod & KMOD_ALT) != 0) {
                    if (e.key.repeat == 0) toggle_full_screen();
                    return true;
                }
                events_.push_back(e);
                return true;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                painter_->textures_lost();
                return true;
            case SDL_KEYUP:
            case SDL_TEXTINPUT:
                events_.push_back(e);
                return true;
            default:
                return false;
        }
    }

    SDL_Window* window_ = nullptr;
    bool video_ = false;
    bool closed_ = false;
    bool fullscreen_ = false;
    SdlKeys keys_;
    std::vector<SDL_Event> events_;
    std::int64_t refresh_ns_ = 0;

    Presenter presenter_;
    std::unique_ptr<WindowPainter> painter_;
};

}  // namespace

std::unique_ptr<Frontend> make_sdl_frontend() { return std::make_unique<SdlFrontend>(); }

}  // namespace host
