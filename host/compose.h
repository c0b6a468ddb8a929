// The screen as a monitor shows it: the native raster stretched to a 4:3 picture, the overscan
// border around it in the border colour, and the keyboard's three lock lights in that border.
// Shared by the window and the recording, so a video looks like the window.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/render.h"

namespace pc {
class Machine;
}

namespace host {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

Rect unite(const Rect& a, const Rect& b);
Rect intersect(const Rect& a, const Rect& b);

// A picture `picture_height` pixels tall gets a border of about a twenty-fourth of that, wide
// enough to show the beat flashes and the lights, narrow like a CRT's visible overscan.
int border_for(int picture_height);

struct ScreenLayout {
    Rect frame;    // picture and border
    Rect picture;  // the 4:3 picture
    int border = 0;
};

// The largest 4:3 picture with its border that fits `width` x `height`, centred (letterboxed).
ScreenLayout fit_screen(int width, int height);
// Frame size (picture and border) for a given picture height.
ScreenLayout layout_for_picture(int picture_height);

// 32-bit pixels 0x00RRGGBB somewhere in memory.
struct Canvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // in pixels
    std::uint32_t* row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; }
};

void fill(const Canvas& canvas, Rect area, std::uint32_t colour);

// Scales by area: a destination pixel that lies inside one source pixel takes its colour, one
// that straddles two mixes them by coverage. Every source pixel thus keeps a sharp, evenly sized
// block however odd the ratio, with at most one soft pixel at its edges.
class SharpScaler {
public:
    void configure(int source_width, int source_height, int target_width, int target_height);
    int source_width() const { return source_width_; }
    int source_height() const { return source_height_; }
    int target_width() const { return static_cast<int>(columns_.size()); }
    int target_height() const { return static_cast<int>(rows_.size()); }

    // Draws the part `area` (target coordinates) of the scaled `source` at `origin` + area.
    void scale(const Raster& source, const Canvas& canvas, int origin_x, int origin_y, Rect area);
    // The target pixels that a change inside `source_area` can touch.
    Rect target_of(Rect source_area) const;

    // A text picture by its colour numbers (render_text_numbers) and the colour of each: the
    // same pixels as scale() draws from the picture rendered. Each row's target columns are kept
    // as codes (a colour number, or two and the soft column's weight) and drawn through a table
    // of what each code looks like, so that a new palette costs a look-up a pixel, not a mix.
    void scale_numbers(const std::vector<std::uint8_t>& numbers, const std::array<std::uint32_t, 16>& colours,
                       const Canvas& canvas, int origin_x, int origin_y, Rect area);
    // The source rows [top, bottom) have new numbers.
    void forget_numbers(int top, int bottom);

    // Whether rows may be drawn eight columns at a time where the processor can (the default);
    // the plain way draws the same pixels, and is there to be compared with.
    void use_vectors(bool on) { vectors_ = on; }

private:
    struct Tap {
        int index = 0;     // first source pixel
        int weight = 256;  // share of that pixel out of 256; the rest is the next one's
    };
    // A run of target columns showing one source pixel whole, then at most one that mixes it
    // with the next: a row is drawn a run at a time.
    struct Span {
        int first = 0;     // its first target column
        int index = 0;     // the source pixel
        int next = 0;      // the one the soft column mixes it with
        int whole = 0;     // how many columns show it whole
        int weight = 256;  // the soft column's share of `index`, 256 for none
        int soft = 0;      // 1 when the run ends in a soft column
    };
    static constexpr std::size_t row_slack = 4;
    static std::vector<Tap> taps(int source, int target);
    static std::vector<Span> spans(const std::vector<Tap>& columns);
    void scale_row(const std::uint32_t* source_row, int x0, int x1, std::uint32_t* out) const;
    template <typename MakeRow>
    void scale_by(const Canvas& canvas, int origin_x, int origin_y, Rect area, MakeRow make_row);
    std::uint32_t look(std::uint16_t code) const;
    void code_row(const std::uint8_t* numbers, std::uint16_t* out);

    int source_width_ = 0;
    int source_height_ = 0;
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    std::vector<Span> spans_;
    std::vector<int> span_of_;  // the span each target column lies in
    // Each target column's tap for drawing eight at a time: its first source pixel, whether it
    // is whole (-1) or soft (0), and its weight in four 16-bit lanes.
    std::vector<std::int32_t> column_index_, column_whole_;
    std::vector<std::uint64_t> column_weights_;
    bool vectors_ = true;
    std::size_t longest_run_ = 0;
    std::vector<std::uint16_t> codes_;  // a row of target columns for each source row
    std::vector<bool> coded_;           // ... where it is up to date
    std::vector<std::uint32_t> look_;   // each code's colour in look_colours_
    std::vector<bool> in_use_;
    std::vector<std::uint16_t> used_;  // the codes met so far, to be looked up again
    std::array<std::uint32_t, 16> look_colours_{};
    std::vector<std::uint32_t> upper_, lower_;
};

// Mixes two colours, `weight` of 256 parts of `b`.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, int weight);
// `count` pixels of `a` each mixed with the one of `b` beside it, as mix() does.
void mix_rows(const std::uint32_t* a, const std::uint32_t* b, int weight, std::uint32_t* out,
              std::size_t count);
// `count` colour numbers (their low four bits) as the colours they stand for.
void look_up_colours(const std::uint8_t* numbers, const std::array<std::uint32_t, 16>& colours,
                     std::uint32_t* out, std::size_t count);
// `out` = a mixed towards b by weight/256; both of one size.
void blend(const Raster& a, const Raster& b, int weight, Raster& out);

// Changed areas between two images of one size: bands of changed rows, each as wide as its
// changes. Empty when equal.
std::vector<Rect> changed_areas(const Raster& before, const Raster& after);

struct Lights {
    bool num = false, caps = false, scroll = false;
    friend constexpr bool operator==(const Lights&, const Lights&) = default;
};
// The lock bits of the BIOS status byte as lights.
Lights lights_of(const pc::Machine& machine);

// Where the lights sit: in the bottom border, under the right edge of the picture, in the order
// of a keyboard (Num, Caps, Scroll). Their common area first.
struct LightPlaces {
    Rect all;
    std::array<Rect, 3> each;
};
LightPlaces light_places(const ScreenLayout& layout);
inline constexpr std::uint32_t light_colour = 0x3CD25A;

// The border strips around the picture, with the lights drawn over them.
void draw_border(const Canvas& canvas, const ScreenLayout& layout, std::uint32_t border, Lights lights);

// What a picture depends on, copied, so that an unchanged screen costs a compare and not a
// render: the mode, the registers, the memory the mode shows, the blink phase where anything
// blinks, and the lock lights.
class ScreenWatch {
public:
    // True when the picture for `frame` may differ from the one last seen.
    bool changed(const pc::Machine& machine, std::uint64_t frame);
    void forget() { last_.clear(); }

private:
    std::vector<std::uint8_t> last_;
};

// What changed in the picture since the frame last seen, found from the VGA state itself rather
// than from the pixels: the rows whose memory changed (as wide as their changes), the rows of
// the cursor's old and new place, the rows showing a colour whose DAC entry changed, and with a
// new blink phase the rows of what blinks. A new mode, font or attribute register changes all.
class ScreenDiff {
public:
    // True when the picture, its border or its lights for `frame` may differ from the last seen.
    bool changed(const pc::Machine& machine, std::uint64_t frame);
    // After a change: the whole picture is new, or only `areas()` of it (native pixels, top to
    // bottom, none when only the border or the lights changed).
    bool everything() const { return everything_; }
    const std::vector<Rect>& areas() const { return areas_; }
    // The rows among them whose cells, cursor or blinking changed, not only their colours.
    const std::vector<Rect>& contents() const { return contents_; }

private:
    static void mark(std::vector<Rect>& areas, int top, int bottom, int x0, int x1);

    std::vector<std::uint8_t> head_;  // what changes everything
    std::array<std::uint8_t, 256 * 3> dac_{};
    std::vector<std::uint8_t> memory_;
    std::uint8_t border_ = 0, lights_ = 0;
    std::uint8_t cursor_start_ = 0, cursor_end_ = 0;
    int cursor_cell_ = 0;
    bool blink_phase_ = false;  // in the phase that hides, with something to hide
    bool everything_ = true;
    std::vector<Rect> areas_, contents_;
};

}  // namespace host
