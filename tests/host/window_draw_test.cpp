// The window's two ways of drawing, side by side on a private X server: the surface, and the GPU
// way (forced, since a machine without a GPU runs it on Mesa's CPU rasteriser). What reaches the
// screen is read back from the X server and held against the composition the presenter draws on
// the CPU: the surface's exactly, the GPU's within the little its filtering and its alpha give,
// for a text screen, a 13h screen in a coloured border with lights lit, a mix of two frames and
// a resized window. Each check waits for the screen to show the picture (the window drawing
// again on each look, as the host loop has it do); the limit only catches a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/compose.h"
#include "host/frontend.h"
#include "host/presenter.h"
#include "host/render.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"
#include "tests/support/vga_screens.h"
#include "tests/support/xserver.h"

// Last, and its macros that clash with GoogleTest's names taken back.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

// The X, D-Bus and GL libraries under SDL keep some of what they allocate until the process
// exits, and are unloaded before the leak check could name them: what this test's windows
// allocate is left out of that check, as the window runs of the scenario tests leave it out.
// (Defined by the sanitizers' run-time where there is one.)
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

using kiv_test::set_border;
using kiv_test::text_screen;

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

using kiv_test::XServer;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

// The test's own connection to the server: finds the window and reads what it shows.
class Screen {
public:
    explicit Screen(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
    ~Screen() {
        if (x_ != nullptr) XCloseDisplay(x_);
    }
    bool connected() const { return x_ != nullptr; }

    // The window shown: the largest one mapped on the root (there is no window manager).
    Window window() {
        Window root = 0, parent = 0, found = 0;
        Window* children = nullptr;
        unsigned count = 0;
        long largest = 0;
        if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(x_, children[i], &a) == 0 || a.map_state != IsViewable) continue;
            if (long{a.width} * a.height > largest) {
                largest = long{a.width} * a.height;
                found = children[i];
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Image capture(Window w) {
        Image image;
        XWindowAttributes a{};
        if (w == 0 || XGetWindowAttributes(x_, w, &a) == 0) return image;
        XImage* x = XGetImage(x_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
        if (x == nullptr) return image;
        image.width = a.width;
        image.height = a.height;
        image.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
        for (int y = 0; y < a.height; ++y) {
            for (int i = 0; i < a.width; ++i)
                image.pixels[static_cast<std::size_t>(y * a.width + i)] =
                    static_cast<std::uint32_t>(XGetPixel(x, i, y)) & 0xFFFFFFu;
        }
        XDestroyImage(x);
        return image;
    }

    void resize(Window w, int width, int height) {
        XResizeWindow(x_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(x_, False);
    }

private:
    Display* x_;
};

// Bands and single pixels (the hardest for a scaler), a light blue border, Num and Scroll lit.
void graphics_screen(pc::Machine& m, int shift) {
    m.vga.set_mode(0x13, m.memory);
    for (std::uint16_t i = 0; i < 64000; ++i) {
        const int x = i % 320 + shift, y = i / 320;
        const int colour = (x / 16 + y / 10) % 2 == 0 ? 32 + (x + y) % 64 : (x + y) % 2 == 0 ? 15 : 1;
        m.memory.pokeb(pc::graphics_segment, i, static_cast<std::uint8_t>(colour));
    }
    set_border(m, 9);
    m.memory.pokeb(pc::bios_data_segment, 0x17, pc::lock_num | pc::lock_scroll);
}

// What the surface way draws for the frames (`scene`, then `next` mixed in by `weight`) on a
// window of `width` x `height`, and the native picture it scales there.
struct Composed {
    Image image;
    host::Raster picture;
};
Composed composed(pc::Machine& m, void (*scene)(pc::Machine&), void (*next)(pc::Machine&), int weight,
                  int width, int height) {
    host::Presenter presenter;
    Composed c;
    c.image.width = width;
    c.image.height = height;
    c.image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    scene(m);
    presenter.take(m, 0);
    if (next != nullptr) {
        next(m);
        presenter.take(m, 1);
        host::blend(presenter.frame_before(), presenter.frame(), weight, c.picture);
    } else {
        c.picture = presenter.frame();
    }
    presenter.present({c.image.pixels.data(), width, height, width}, weight);
    return c;
}

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// How far apart two images are: the mean difference of their channels, `b` taken `dx`, `dy`
// pixels further on.
double distance(const Image& a, const Image& b, int dx = 0, int dy = 0) {
    double sum = 0;
    for (int y = 0; y + dy < a.height; ++y) {
        for (int x = 0; x + dx < a.width; ++x) {
            const std::uint32_t p = a.pixels[static_cast<std::size_t>(y * a.width + x)];
            const std::uint32_t q = b.pixels[static_cast<std::size_t>((y + dy) * b.width + x + dx)];
            for (const int shift : {0, 8, 16}) sum += std::abs(channel(p, shift) - channel(q, shift));
        }
    }
    return sum / (3.0 * a.width * a.height);
}

// How the GPU's picture may differ from the CPU's. Each of its pixels lies within the colours
// it could be made of: in the picture, those of the native pixels under it and the next ones
// around (a soft pixel mixes two of them in a proportion of its own); in the border, those of
// the CPU's pixels around it; give or take a few steps. And the whole is far nearer the CPU's
// than the CPU's is to itself moved by a pixel. A picture moved, blurred, in the wrong colours
// or without its border or lights fails one test or the other.
std::string differences(const Composed& expected, const Image& seen) {
    const Image& e = expected.image;
    if (seen.width != e.width || seen.height != e.height)
        return "size " + std::to_string(seen.width) + "x" + std::to_string(seen.height);
    const int w = seen.width, h = seen.height;
    const host::Rect p = host::fit_screen(w, h).picture;
    const host::Raster& source = expected.picture;
    constexpr int slack = 6;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t s = seen.pixels[static_cast<std::size_t>(y * w + x)];
            const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
            int x0 = std::max(0, x - 1), x1 = std::min(w - 1, x + 1);
            int y0 = std::max(0, y - 1), y1 = std::min(h - 1, y + 1);
            const std::uint32_t* from = e.pixels.data();
            int pitch = w;
            if (inside) {
                x0 = std::max(0, (x - p.x) * source.width / p.w - 1);
                x1 = std::min(source.width - 1, (x + 1 - p.x) * source.width / p.w + 1);
                y0 = std::max(0, (y - p.y) * source.height / p.h - 1);
                y1 = std::min(source.height - 1, (y + 1 - p.y) * source.height / p.h + 1);
                from = source.pixels.data();
                pitch = source.width;
            }
            for (const int shift : {0, 8, 16}) {
                int lo = 255, hi = 0;
                for (int yy = y0; yy <= y1; ++yy) {
                    for (int xx = x0; xx <= x1; ++xx) {
                        const int v = channel(from[static_cast<std::size_t>(yy * pitch + xx)], shift);
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
                const int v = channel(s, shift);
                if (v < lo - slack || v > hi + slack)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) +
                           " is not made of its neighbours";
            }
        }
    }
    const double apart = distance(seen, e);
    const double moved = std::min(distance(e, e, 1, 0), distance(e, e, 0, 1));
    if (apart * 4 > moved)
        return "the pictures are " + std::to_string(apart) + " apart, one moved by a pixel " +
               std::to_string(moved);
    return "";
}

class WindowDraw : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (__lsan_disable != nullptr) __lsan_disable();
        if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", x_.display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("KIV_WINDOW_DRAW", GetParam(), 1);
        screen_ = std::make_unique<Screen>(x_.display());
        ASSERT_TRUE(screen_->connected());
        frontend_ = host::make_sdl_frontend();
        ASSERT_NE(frontend_, nullptr);
        std::string error;
        ASSERT_TRUE(frontend_->open(error)) << error;
    }
    void TearDown() override {
        frontend_.reset();
        screen_.reset();
        ::unsetenv("KIV_WINDOW_DRAW");
        if (__lsan_enable != nullptr) __lsan_enable();
    }

    bool surface() const { return std::string(GetParam()) == "surface"; }

    // Shows the frames (`scene`, then `next` mixed in by `weight`) until the window shows what
    // the presenter composes for its size; the last difference seen when it never does.
    std::string shows(void (*scene)(pc::Machine&), void (*next)(pc::Machine&) = nullptr, int weight = 256) {
        const auto until = steady::now() + 60s;
        std::string last = "no window";
        auto machine = std::make_unique<pc::Machine>();
        scene(*machine);
        frontend_->take_frame(*machine, 0);
        if (next != nullptr) {
            next(*machine);
            frontend_->take_frame(*machine, 1);
        }
        host::Input input;
        while (steady::now() < until) {
            frontend_->collect(input);
            frontend_->present(weight);
            const Image seen = screen_->capture(screen_->window());
            if (seen.width > 0) {
                auto reference = std::make_unique<pc::Machine>();
                const Composed expected = composed(*reference, scene, next, weight, seen.width, seen.height);
                if (surface()) {
                    last = seen.pixels == expected.image.pixels ? "" : "differs from the composition";
                } else {
                    last = differences(expected, seen);
                }
                if (last.empty()) return last;
            }
            std::this_thread::sleep_for(20ms);
        }
        return last;
    }

    XServer x_;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<host::Frontend> frontend_;
};

void text(pc::Machine& m) { text_screen(m, 25 * 80); }
void graphics(pc::Machine& m) { graphics_screen(m, 0); }
void graphics_moved(pc::Machine& m) { graphics_screen(m, 3); }

// A 13h screen with bars drawn over it a few rows at a time, `count` of them.
void bars(pc::Machine& m, int count) {
    for (int bar = 0; bar < count; ++bar) {
        for (int y = bar * 23 % 190; y < bar * 23 % 190 + 5; ++y) {
            for (int x = bar * 37 % 200; x < bar * 37 % 200 + 100; ++x)
                m.memory.pokeb(pc::graphics_segment, static_cast<std::uint16_t>(y * 320 + x),
                               static_cast<std::uint8_t>(40 + bar));
        }
    }
}
void graphics_with_bars(pc::Machine& m) {
    graphics_screen(m, 0);
    bars(m, 12);
}

TEST_P(WindowDraw, ShowsTheTextScreen) { EXPECT_EQ(shows(text), ""); }

TEST_P(WindowDraw, Shows13hInItsBorderWithTheLights) { EXPECT_EQ(shows(graphics), ""); }

TEST_P(WindowDraw, MixesAFrameWithTheOneBefore) { EXPECT_EQ(shows(graphics, graphics_moved, 96), ""); }

// Frames that change a few rows each, some of them never shown (as on a display slower than the
// VGA): the window's picture ends as the last frame, every row of it.
TEST_P(WindowDraw, KeepsUpWithFramesThatChangeAFewRows) {
    ASSERT_EQ(shows(graphics), "");
    auto machine = std::make_unique<pc::Machine>();
    graphics_screen(*machine, 0);
    frontend_->take_frame(*machine, 0);
    frontend_->present(256);
    for (int frame = 1; frame <= 12; ++frame) {
        bars(*machine, frame);
        frontend_->take_frame(*machine, static_cast<std::uint64_t>(frame));
        if (frame != 5 && frame != 9) frontend_->present(frame % 4 == 0 ? 128 : 256);
    }
    EXPECT_EQ(shows(graphics_with_bars), "");
}

TEST_P(WindowDraw, FollowsTheWindowsSize) {
    ASSERT_EQ(shows(text), "");
    for (const auto& [w, h] : {std::pair{900, 700}, std::pair{1200, 500}, std::pair{333, 251}}) {
        screen_->resize(screen_->window(), w, h);
        EXPECT_EQ(shows(text), "") << w << "x" << h;
        EXPECT_EQ(shows(graphics), "") << w << "x" << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowDraw, ::testing::Values("surface", "gpu"));

}  // namespace
