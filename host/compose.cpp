#include "host/compose.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect intersect(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

int border_for(int picture_height) { return std::max(1, (picture_height + 12) / 24); }

ScreenLayout layout_for_picture(int picture_height) {
    ScreenLayout layout;
    const int height = std::max(1, picture_height);
    const int width = (height * 8 + 3) / 6;  // 4:3, rounded
    layout.border = border_for(height);
    layout.picture = {layout.border, layout.border, width, height};
    layout.frame = {0, 0, width + 2 * layout.border, height + 2 * layout.border};
    return layout;
}

ScreenLayout fit_screen(int width, int height) {
    int low = 1, high = std::max(1, height);
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        const ScreenLayout l = layout_for_picture(mid);
        if (l.frame.w <= width && l.frame.h <= height) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    ScreenLayout layout = layout_for_picture(low);
    const int dx = std::max(0, (width - layout.frame.w) / 2);
    const int dy = std::max(0, (height - layout.frame.h) / 2);
    layout.frame.x += dx;
    layout.frame.y += dy;
    layout.picture.x += dx;
    layout.picture.y += dy;
    return layout;
}

void fill(const Canvas& canvas, Rect area, std::uint32_t colour) {
    area = intersect(area, {0, 0, canvas.width, canvas.height});
    for (int y = area.y; y < area.y + area.h; ++y) {
        std::uint32_t* row = canvas.row(y) + area.x;
        std::fill(row, row + area.w, colour);
    }
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int weight) {
    const auto w = static_cast<std::uint32_t>(weight);
    const std::uint32_t v = 256u - w;
    const std::uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const std::uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return rb | g;
}

void blend(const Raster& a, const Raster& b, int weight, Raster& out) {
    out.width = b.width;
    out.height = b.height;
    out.pixels.resize(b.pixels.size());
    if (a.pixels.size() != b.pixels.size() || weight >= 256) {
        out.pixels = b.pixels;
        return;
    }
    for (std::size_t i = 0; i < b.pixels.size(); ++i) out.pixels[i] = mix(a.pixels[i], b.pixels[i], weight);
}

std::vector<SharpScaler::Tap> SharpScaler::taps(int source, int target) {
    std::vector<Tap> out(static_cast<std::size_t>(std::max(0, target)));
    if (source <= 0 || target <= 0) return out;
    for (int t = 0; t < target; ++t) {
        Tap& tap = out[static_cast<std::size_t>(t)];
        if (target >= source) {
            // Coverage of [t, t + 1) in source units, in steps of 1/target.
            const std::int64_t lo = std::int64_t{t} * source;
            const std::int64_t hi = lo + source;
            const std::int64_t index = lo / target;
            const std::int64_t edge = (index + 1) * target;
            tap.index = static_cast<int>(index);
            tap.weight = hi <= edge ? 256 : static_cast<int>(((edge - lo) * 256 + source / 2) / source);
        } else {
            // Smaller than the source: a plain linear filter around each pixel's centre.
            const double centre = (t + 0.5) * source / target - 0.5;
            const int index = std::clamp(static_cast<int>(centre), 0, source - 1);
            const double fraction = std::clamp(centre - index, 0.0, 1.0);
            tap.index = index;
            tap.weight = index + 1 >= source ? 256 : static_cast<int>((1.0 - fraction) * 256.0 + 0.5);
        }
        if (tap.weight >= 256 || tap.index + 1 >= source) tap.weight = 256;
    }
    return out;
}

void SharpScaler::configure(int source_width, int source_height, int target_width, int target_height) {
    if (source_width == source_width_ && source_height == source_height_ &&
        target_width == this->target_width() && target_height == this->target_height()) {
        return;
    }
    source_width_ = source_width;
    source_height_ = source_height;
    columns_ = taps(source_width, target_width);
    rows_ = taps(source_height, target_height);
}

void SharpScaler::scale_row(const std::uint32_t* source_row, int x0, int x1, std::uint32_t* out) const {
    for (int x = x0; x < x1; ++x) {
        const Tap& tap = columns_[static_cast<std::size_t>(x)];
        const std::uint32_t here = source_row[tap.index];
        *out++ = tap.weight == 256 ? here : mix(source_row[tap.index + 1], here, tap.weight);
    }
}

void SharpScaler::scale(const Raster& source, const Canvas& canvas, int origin_x, int origin_y, Rect area) {
    if (source.width != source_width_ || source.height != source_height_ ||
        source.pixels.size() !=
            static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height)) {
        return;
    }
    area = intersect(area, {0, 0, target_width(), target_height()});
    area = intersect(Rect{area.x + origin_x, area.y + origin_y, area.w, area.h},
                     {0, 0, canvas.width, canvas.height});
    area.x -= origin_x;
    area.y -= origin_y;
    if (area.empty()) return;
    const auto width = static_cast<std::size_t>(area.w);
    upper_.resize(width);
    lower_.resize(width);
    int upper_row = -1, lower_row = -1;
    const auto row_of = [&](int index) {
        return source.pixels.data() + static_cast<std::ptrdiff_t>(index) * source.width;
    };
    for (int y = area.y; y < area.y + area.h; ++y) {
        const Tap& tap = rows_[static_cast<std::size_t>(y)];
        std::uint32_t* out = canvas.row(origin_y + y) + origin_x + area.x;
        if (upper_row != tap.index) {
            if (lower_row == tap.index) {
                std::swap(upper_, lower_);
                std::swap(upper_row, lower_row);
            } else {
                scale_row(row_of(tap.index), area.x, area.x + area.w, upper_.data());
                upper_row = tap.index;
            }
        }
        if (tap.weight == 256) {
            std::memcpy(out, upper_.data(), width * sizeof(std::uint32_t));
            continue;
        }
        if (lower_row != tap.index + 1) {
            scale_row(row_of(tap.index + 1), area.x, area.x + area.w, lower_.data());
            lower_row = tap.index + 1;
        }
        for (std::size_t x = 0; x < width; ++x) out[x] = mix(lower_[x], upper_[x], tap.weight);
    }
}

Rect SharpScaler::target_of(Rect source_area) const {
    if (source_width_ <= 0 || source_height_ <= 0) return {};
    const int tw = target_width(), th = target_height();
    const auto scaled = [](int v, int to, int from) { return static_cast<int>(std::int64_t{v} * to / from); };
    // One pixel more on each side for the soft edge pixels.
    const int x0 = std::max(0, scaled(source_area.x, tw, source_width_) - 1);
    const int y0 = std::max(0, scaled(source_area.y, th, source_height_) - 1);
    const int x1 = std::min(tw, scaled(source_area.x + source_area.w, tw, source_width_) + 2);
    const int y1 = std::min(th, scaled(source_area.y + source_area.h, th, source_height_) + 2);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<Rect> changed_areas(const Raster& before, const Raster& after) {
    std::vector<Rect> areas;
    if (before.width != after.width || before.height != after.height ||
        before.pixels.size() != after.pixels.size()) {
        areas.push_back({0, 0, after.width, after.height});
        return areas;
    }
    const int width = after.width;
    // Rows a few apart join one band: fewer, larger updates cost less than many thin ones.
    constexpr int join_gap = 4;
    Rect band;
    int last_dirty = -join_gap - 1;
    for (int y = 0; y < after.height; ++y) {
        const std::uint32_t* a = before.pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
        const std::uint32_t* b = after.pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
        if (std::memcmp(a, b, static_cast<std::size_t>(width) * sizeof(std::uint32_t)) == 0) continue;
        int first = 0;
        while (a[first] == b[first]) ++first;
        int last = width - 1;
        while (a[last] == b[last]) --last;
        const Rect row{first, y, last - first + 1, 1};
        if (!band.empty() && y - last_dirty <= join_gap) {
            band = unite(band, row);
        } else {
            if (!band.empty()) areas.push_back(band);
            band = row;
        }
        last_dirty = y;
    }
    if (!band.empty()) areas.push_back(band);
    return areas;
}

Lights lights_of(const pc::Machine& machine) {
    const std::uint8_t flags = machine.memory.peekb(pc::bios_data_segment, pc::bios::bda_shift_flags);
    return {(flags & pc::lock_num) != 0, (flags & pc::lock_caps) != 0, (flags & pc::lock_scroll) != 0};
}

LightPlaces light_places(const ScreenLayout& layout) {
    const int b = layout.border;
    const int height = std::max(2, b / 5);
    const int width = std::max(4, b * 3 / 5);
    const int gap = std::max(2, width / 2);
    const int total = 3 * width + 2 * gap;
    const int x0 = layout.picture.x + layout.picture.w - total;
    const int y = layout.picture.y + layout.picture.h + std::max(0, (b - height) / 2);
    LightPlaces places;
    for (int i = 0; i < 3; ++i) {
        places.each[static_cast<std::size_t>(i)] = {x0 + i * (width + gap), y, width, height};
    }
    places.all = {x0, y, total, height};
    return places;
}

void draw_border(const Canvas& canvas, const ScreenLayout& layout, std::uint32_t border, Lights lights) {
    const Rect& f = layout.frame;
    const Rect& p = layout.picture;
    fill(canvas, {f.x, f.y, f.w, p.y - f.y}, border);
    fill(canvas, {f.x, p.y + p.h, f.w, f.y + f.h - (p.y + p.h)}, border);
    fill(canvas, {f.x, p.y, p.x - f.x, p.h}, border);
    fill(canvas, {p.x + p.w, p.y, f.x + f.w - (p.x + p.w), p.h}, border);
    const LightPlaces places = light_places(layout);
    const std::array<bool, 3> lit{lights.num, lights.caps, lights.scroll};
    for (std::size_t i = 0; i < 3; ++i) {
        if (lit[i]) fill(canvas, places.each[i], light_colour);
    }
}

bool ScreenWatch::changed(const pc::Machine& machine, std::uint64_t frame) {
    const pc::Vga& vga = machine.vga;
    // The registers and the state around them, small; then the DAC and the memory shown, read
    // where they lie.
    std::array<std::uint8_t, 48> head{};
    std::size_t n = 0;
    head[n++] = static_cast<std::uint8_t>(vga.mode());
    head[n++] = static_cast<std::uint8_t>(vga.font());
    for (int i = 0; i < 0x20; ++i) head[n++] = vga.attribute_register(i);
    const Lights lights = lights_of(machine);
    head[n++] = static_cast<std::uint8_t>(lights.num | lights.caps << 1 | lights.scroll << 2);
    std::span<const std::uint8_t> memory;
    if (vga.mode() == pc::VideoMode::graphics) {
        memory = machine.memory.linear_view(pc::graphics_memory, 64000);
    } else {
        const int rows = vga.text_rows();
        memory = machine.memory.linear_view(pc::text_memory, static_cast<std::size_t>(rows) * 160);
        head[n++] = vga.cursor_start();
        head[n++] = vga.cursor_end();
        head[n++] = static_cast<std::uint8_t>(vga.cursor_cell());
        head[n++] = static_cast<std::uint8_t>(vga.cursor_cell() >> 8);
        // The blink phase matters only while something blinks: the cursor, or a cell with
        // attribute bit 7 while blinking is on.
        bool blinking = (vga.cursor_start() & 0x20) == 0 &&
                        (vga.cursor_start() & 0x1F) <= (vga.cursor_end() & 0x1F) &&
                        vga.cursor_cell() < rows * 80;
        if (!blinking && vga.blink_enabled()) {
            for (std::size_t i = 1; i < memory.size(); i += 2) {
                if ((memory[i] & 0x80) != 0) {
                    blinking = true;
                    break;
                }
            }
        }
        head[n++] = blinking && (frame & 16) != 0 ? 1 : 0;
    }
    const auto& dac = vga.dac();
    static_assert(sizeof(pc::Rgb6) == 3);
    const auto* dac_bytes = reinterpret_cast<const std::uint8_t*>(dac.data());
    constexpr std::size_t dac_size = 256 * 3;
    const std::size_t size = n + dac_size + memory.size();
    if (last_.size() == size && std::memcmp(last_.data(), head.data(), n) == 0 &&
        std::memcmp(last_.data() + n, dac_bytes, dac_size) == 0 &&
        std::memcmp(last_.data() + n + dac_size, memory.data(), memory.size()) == 0) {
        return false;
    }
    last_.resize(size);
    std::memcpy(last_.data(), head.data(), n);
    std::memcpy(last_.data() + n, dac_bytes, dac_size);
    std::memcpy(last_.data() + n + dac_size, memory.data(), memory.size());
    return true;
}

}  // namespace host
