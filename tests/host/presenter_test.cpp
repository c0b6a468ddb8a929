// Drawing only what changed must leave the window exactly as drawing everything would, whether
// each frame is shown as it is or mixed with the one before for a slower display.
#include "host/presenter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

host::Raster picture(int width, int height, std::uint32_t seed) {
    host::Raster image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0x000000);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = (static_cast<std::uint32_t>(i) * 2654435761u + seed) & 0xFFFFFF;
    }
    return image;
}

// The whole screen drawn from scratch.
std::vector<std::uint32_t> from_scratch(int width, int height, const host::Raster& image,
                                        std::uint32_t border, host::Lights lights) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const host::Canvas canvas{pixels.data(), width, height, width};
    const host::ScreenLayout layout = host::fit_screen(width, height);
    host::fill(canvas, {0, 0, width, height}, 0);
    host::draw_border(canvas, layout, border, lights);
    host::SharpScaler scaler;
    scaler.configure(image.width, image.height, layout.picture.w, layout.picture.h);
    scaler.scale(image, canvas, layout.picture.x, layout.picture.y,
                 {0, 0, layout.picture.w, layout.picture.h});
    return pixels;
}

TEST(Presenter, DrawingWhatChangedEqualsDrawingEverything) {
    constexpr int width = 300, height = 220;
    std::vector<std::uint32_t> window(static_cast<std::size_t>(width) * height, 0xABCDEF);
    const host::Canvas canvas{window.data(), width, height, width};
    host::Presenter presenter;
    std::mt19937 random(7);

    host::Raster before, now = picture(90, 50, 0);
    std::uint32_t border_before = 0, border_now = 0;
    host::Lights lights;
    bool first = true;
    for (int step = 0; step < 400; ++step) {
        const bool blending = step >= 200;  // the second half as for a 60 Hz display
        const int kind = static_cast<int>(random() % 8);
        bool changed = first || kind < 4;
        if (changed) {
            before = now;
            border_before = border_now;
            if (kind == 0 && !first) {
                now = picture(random() % 2 == 0 ? 90 : 40, random() % 2 == 0 ? 50 : 25,
                              static_cast<std::uint32_t>(step));
            } else {
                // A few cells change, as text does.
                for (int n = 0; n < 3; ++n) {
                    const std::size_t at = random() % now.pixels.size();
                    now.pixels[at] = static_cast<std::uint32_t>(random()) & 0xFFFFFF;
                }
            }
            if (kind == 1) border_now = static_cast<std::uint32_t>(random()) & 0xFFFFFF;
            if (kind == 2) lights.caps = !lights.caps;
            presenter.begin_frame() = now;
            presenter.end_frame(border_now, lights);
        } else {
            presenter.same_frame();
        }
        if (step == 120) presenter.invalidate();
        const int weight = blending ? static_cast<int>(random() % 256) : 256;
        presenter.present(canvas, weight);

        host::Raster expected = now;
        std::uint32_t border = border_now;
        if (changed && !first && weight < 256 && before.pixels.size() == now.pixels.size()) {
            host::blend(before, now, weight, expected);
            border = host::mix(border_before, border_now, weight);
        }
        ASSERT_EQ(window, from_scratch(width, height, expected, border, lights)) << "step " << step;
        first = false;
    }
}

TEST(Presenter, AnUnchangedFrameDrawsNothing) {
    std::vector<std::uint32_t> window(200u * 150u);
    const host::Canvas canvas{window.data(), 200, 150, 200};
    host::Presenter presenter;
    presenter.begin_frame() = picture(40, 25, 1);
    presenter.end_frame(0, {});
    EXPECT_EQ(presenter.present(canvas).size(), 1u);  // the first time, everything
    presenter.same_frame();
    EXPECT_TRUE(presenter.present(canvas).empty());
    presenter.same_frame();
    EXPECT_TRUE(presenter.present(canvas, 100).empty());  // nothing moves, nothing to mix
    host::Raster next = picture(40, 25, 1);
    next.pixels[3] ^= 0xFF;
    presenter.begin_frame() = next;
    presenter.end_frame(0, {});
    const auto drawn = presenter.present(canvas);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_LT(drawn[0].w * drawn[0].h, 200 * 150 / 20);  // a small patch, not the window
}

}  // namespace
