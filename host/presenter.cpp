#include "host/presenter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pc/machine.h"
#include "pc/vga.h"

namespace host {

void Presenter::take(const pc::Machine& machine, std::uint64_t frame) {
    if (!diff_.changed(machine, frame)) {
        same_frame();
        return;
    }
    const std::vector<Rect>& areas = diff_.areas();
    const bool partial = !diff_.everything() && changes_known_ && !current_.pixels.empty() &&
                         previous_.pixels.size() == current_.pixels.size();
    Raster& picture = next_frame();
    if (partial) {
        // The picture keeps its size: its colour numbers are taken first.
        take_numbers(machine, frame, numbers_known_);
        // The buffer held the frame before last: where this frame changes, it is rendered (rows
        // whose colours alone changed from their colour numbers); where only the last one
        // changed, it takes the last one's rows.
        rendered_.assign(static_cast<std::size_t>(picture.height), false);
        for (const Rect& a : areas) {
            if (numbers_known_ && numbers_.size() == picture.pixels.size() && only_colours(a)) {
                colour_rows(picture, a.y, a.y + a.h);
            } else {
                render_rows(machine, frame, picture, a.y, a.y + a.h);
            }
            for (int y = a.y; y < a.y + a.h; ++y) rendered_[static_cast<std::size_t>(y)] = true;
        }
        const auto width = static_cast<std::size_t>(picture.width);
        for (const Rect& a : changes_) {
            for (int y = a.y; y < a.y + a.h; ++y) {
                if (rendered_[static_cast<std::size_t>(y)]) continue;
                const std::size_t at = static_cast<std::size_t>(y) * width;
                std::memcpy(picture.pixels.data() + at, previous_.pixels.data() + at,
                            width * sizeof(std::uint32_t));
            }
        }
        changes_ = areas;
    } else {
        render(machine, frame, picture);
        changes_.assign(1, Rect{0, 0, picture.width, picture.height});
        take_numbers(machine, frame, false);
    }
    changes_known_ = true;
    end_frame(border_rgb(machine), lights_of(machine));
}

void Presenter::colour_rows(Raster& picture, int top, int bottom) const {
    top = std::max(0, top);
    bottom = std::min(bottom, picture.height);
    if (bottom <= top) return;
    const std::size_t at = static_cast<std::size_t>(top) * static_cast<std::size_t>(picture.width);
    look_up_colours(numbers_.data() + at, colours_, picture.pixels.data() + at,
                    static_cast<std::size_t>(bottom - top) * static_cast<std::size_t>(picture.width));
}

void Presenter::take_numbers(const pc::Machine& machine, std::uint64_t frame, bool partial) {
    numbers_known_ = machine.vga.mode() != pc::VideoMode::graphics;
    if (!numbers_known_) return;
    colours_ = text_colours(machine.vga);
    const int height = current_.height;
    const auto width = static_cast<std::size_t>(current_.width);
    numbers_.resize(width * static_cast<std::size_t>(height));
    // Rows whose numbers are as before keep their codes: a new palette alone is drawn by look-up.
    const auto take_rows = [&](int top, int bottom) {
        render_text_numbers(machine, frame, fresh_, top, bottom);
        for (int y = top; y < bottom; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * width;
            if (std::memcmp(numbers_.data() + at, fresh_.data() + at, width) == 0) continue;
            std::memcpy(numbers_.data() + at, fresh_.data() + at, width);
            scaler_.forget_numbers(y, y + 1);
        }
    };
    if (partial) {
        contents_ = diff_.contents();
        for (const Rect& a : contents_) take_rows(a.y, a.y + a.h);
    } else {
        contents_.assign(1, Rect{0, 0, current_.width, height});
        take_rows(0, height);
    }
}

bool Presenter::only_colours(const Rect& area) const {
    for (const Rect& c : contents_) {
        if (c.y < area.y + area.h && area.y < c.y + c.h) return false;
    }
    return true;
}

Raster& Presenter::begin_frame() {
    changes_known_ = false;
    numbers_known_ = false;
    return next_frame();
}

Raster& Presenter::next_frame() {
    std::swap(previous_, current_);
    // What was shown is now the frame before; no copy of it needs keeping.
    previous_is_presented_ = current_shown_;
    current_shown_ = false;
    previous_border_ = current_border_;
    ++serial_;
    return current_;
}

void Presenter::end_frame(std::uint32_t border, Lights lights) {
    current_border_ = border;
    lights_ = lights;
    moving_ = true;
}

const std::vector<Rect>& Presenter::present(const Canvas& canvas, int weight) {
    drawn_.clear();
    const Raster* show = &current_;
    std::uint32_t border = current_border_;
    if (moving_ && weight < 256 && previous_.pixels.size() == current_.pixels.size()) {
        blend(previous_, current_, weight, mixed_);
        show = &mixed_;
        border = mix(previous_border_, current_border_, weight);
    }
    if (show->pixels.empty()) return drawn_;
    if (!full_ && show == &current_ && current_shown_) return drawn_;

    if (canvas.width != canvas_width_ || canvas.height != canvas_height_ ||
        scaler_.source_width() != show->width || scaler_.source_height() != show->height) {
        full_ = true;
    }
    canvas_width_ = canvas.width;
    canvas_height_ = canvas.height;
    layout_ = fit_screen(canvas.width, canvas.height);
    scaler_.configure(show->width, show->height, layout_.picture.w, layout_.picture.h);
    const Rect& f = layout_.frame;
    const Rect& p = layout_.picture;
    const auto drawn = [this](Rect r) {
        if (!r.empty()) drawn_.push_back(r);
    };

    if (full_) {
        fill(canvas, {0, 0, canvas.width, canvas.height}, 0);
        draw_border(canvas, layout_, border, lights_);
        scaler_.scale(*show, canvas, p.x, p.y, {0, 0, p.w, p.h});
        drawn({0, 0, canvas.width, canvas.height});
    } else {
        // The picture last shown: the frame before, the current one, or a mix kept aside.
        const Raster& shown = previous_is_presented_ ? previous_ : current_shown_ ? current_ : presented_;
        const bool known = changes_known_ && show == &current_ && previous_is_presented_;
        if (!known) compared_ = changed_areas(shown, *show);
        for (const Rect& area : known ? changes_ : compared_) {
            const Rect target = scaler_.target_of(area);
            // Rows whose colours alone changed are looked up; rows with new cells are scaled
            // from the picture, as their codes would have to be made anew.
            if (known && numbers_known_ && only_colours(area)) {
                scaler_.scale_numbers(numbers_, colours_, canvas, p.x, p.y, target);
            } else {
                scaler_.scale(*show, canvas, p.x, p.y, target);
            }
            drawn({target.x + p.x, target.y + p.y, target.w, target.h});
        }
        if (border != presented_border_ || !(lights_ == presented_lights_)) {
            draw_border(canvas, layout_, border, lights_);
            drawn({f.x, f.y, f.w, p.y - f.y});
            drawn({f.x, p.y + p.h, f.w, f.y + f.h - (p.y + p.h)});
            drawn({f.x, p.y, p.x - f.x, p.h});
            drawn({p.x + p.w, p.y, f.x + f.w - (p.x + p.w), p.h});
        }
    }
    // A mix is kept for the next comparison; the current frame keeps itself.
    if (show == &mixed_) std::swap(presented_, mixed_);
    previous_is_presented_ = false;
    current_shown_ = show == &current_;
    presented_border_ = border;
    presented_lights_ = lights_;
    full_ = false;
    return drawn_;
}

}  // namespace host
