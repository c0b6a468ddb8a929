#include "host/compose.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KIV_SCALE_AVX2 1
#endif

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

#ifdef KIV_SCALE_AVX2
namespace {

bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace
#endif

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

#ifdef KIV_SCALE_AVX2
namespace {

// mix(next, here, w) of eight pixels: `w_low` holds the weights of pixels 0, 1 | 4, 5 in the four
// 16-bit lanes of their channels and `w_high` those of 2, 3 | 6, 7, the order the unpacks lay
// them out in.
__attribute__((target("avx2"), always_inline)) inline __m256i mix8(__m256i next, __m256i here, __m256i w_low,
                                                                   __m256i w_high) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i low =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(next, zero), _mm256_sub_epi16(full, w_low)),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(here, zero), w_low));
    const __m256i high =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(next, zero), _mm256_sub_epi16(full, w_high)),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(here, zero), w_high));
    return _mm256_and_si256(_mm256_packus_epi16(_mm256_srli_epi16(low, 8), _mm256_srli_epi16(high, 8)),
                            _mm256_set1_epi32(0x00FFFFFF));
}

// As the SSE2 loop of mix_rows(), eight pixels at a time.
__attribute__((target("avx2"))) std::size_t mix_rows8(const std::uint32_t* a, const std::uint32_t* b,
                                                      int weight, std::uint32_t* out, std::size_t count) {
    const __m256i share_b = _mm256_set1_epi16(static_cast<short>(weight));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mix8(pa, pb, share_b, share_b));
    }
    return i;
}

}  // namespace
#endif

void mix_rows(const std::uint32_t* a, const std::uint32_t* b, int weight, std::uint32_t* out,
              std::size_t count) {
    std::size_t i = 0;
#ifdef KIV_SCALE_AVX2
    if (have_avx2()) i = mix_rows8(a, b, weight, out, count);
#endif
#ifdef __SSE2__
    // Each channel as a 16-bit lane: its two products sum to at most 255 * 256, so the low
    // halves that the multiply keeps are the whole products, and the shift gives what mix() does.
    const __m128i zero = _mm_setzero_si128();
    const __m128i share_a = _mm_set1_epi16(static_cast<short>(256 - weight));
    const __m128i share_b = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= count; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), share_a),
                                          _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), share_b));
        const __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), share_a),
                                           _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), share_b));
        const __m128i mixed = _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(mixed, colour));
    }
#endif
    for (; i < count; ++i) out[i] = mix(a[i], b[i], weight);
}

#ifdef KIV_SCALE_AVX2
namespace {

// Thirty-two numbers at a time: each channel of the sixteen colours is a table of sixteen bytes
// that a byte shuffle looks the numbers up in, and the four channels are woven into pixels.
__attribute__((target("avx2"))) std::size_t look_up_colours32(const std::uint8_t* numbers,
                                                              const std::array<std::uint32_t, 16>& colours,
                                                              std::uint32_t* out, std::size_t count) {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 4> channel{};
    for (std::size_t c = 0; c < 16; ++c) {
        for (std::size_t byte = 0; byte < 4; ++byte)
            channel[byte][c] = static_cast<std::uint8_t>(colours[c] >> (8 * byte));
    }
    __m256i table[4];
    for (std::size_t byte = 0; byte < 4; ++byte)
        table[byte] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(channel[byte].data())));
    const __m256i blue = table[0], green = table[1], red = table[2], top = table[3];
    const __m256i low_bits = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i n =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(numbers + i)), low_bits);
        const __m256i b = _mm256_shuffle_epi8(blue, n), g = _mm256_shuffle_epi8(green, n);
        const __m256i r = _mm256_shuffle_epi8(red, n), a = _mm256_shuffle_epi8(top, n);
        // Within each 128-bit half: numbers 0-7 of the half in the low unpacks, 8-15 in the high.
        const __m256i bg_low = _mm256_unpacklo_epi8(b, g), bg_high = _mm256_unpackhi_epi8(b, g);
        const __m256i ra_low = _mm256_unpacklo_epi8(r, a), ra_high = _mm256_unpackhi_epi8(r, a);
        const __m256i p0 = _mm256_unpacklo_epi16(bg_low, ra_low);    // 0-3 | 16-19
        const __m256i p1 = _mm256_unpackhi_epi16(bg_low, ra_low);    // 4-7 | 20-23
        const __m256i p2 = _mm256_unpacklo_epi16(bg_high, ra_high);  // 8-11 | 24-27
        const __m256i p3 = _mm256_unpackhi_epi16(bg_high, ra_high);  // 12-15 | 28-31
        auto* o = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    return i;
}

}  // namespace
#endif

void look_up_colours(const std::uint8_t* numbers, const std::array<std::uint32_t, 16>& colours,
                     std::uint32_t* out, std::size_t count) {
    std::size_t i = 0;
#ifdef KIV_SCALE_AVX2
    if (have_avx2()) i = look_up_colours32(numbers, colours, out, count);
#endif
    for (; i < count; ++i) out[i] = colours[numbers[i] & 0x0Fu];
}

void blend(const Raster& a, const Raster& b, int weight, Raster& out) {
    out.width = b.width;
    out.height = b.height;
    out.pixels.resize(b.pixels.size());
    if (a.pixels.size() != b.pixels.size() || weight >= 256) {
        out.pixels = b.pixels;
        return;
    }
    mix_rows(a.pixels.data(), b.pixels.data(), std::max(weight, 0), out.pixels.data(), b.pixels.size());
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
    spans_ = spans(columns_);
    column_index_.resize(columns_.size());
    column_whole_.resize(columns_.size());
    column_weights_.resize(columns_.size());
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        const Tap& tap = columns_[x];
        column_index_[x] = tap.index;
        column_whole_[x] = tap.weight >= 256 ? -1 : 0;
        column_weights_[x] = 0x0001000100010001ull * static_cast<std::uint64_t>(tap.weight);
    }
    longest_run_ = 0;
    coded_.clear();
    span_of_.resize(columns_.size());
    for (std::size_t s = 0; s < spans_.size(); ++s) {
        const Span& span = spans_[s];
        const int end = span.first + span.whole + span.soft;
        longest_run_ = std::max(longest_run_, static_cast<std::size_t>(end - span.first));
        for (int x = span.first; x < end; ++x) span_of_[static_cast<std::size_t>(x)] = static_cast<int>(s);
    }
}

std::vector<SharpScaler::Span> SharpScaler::spans(const std::vector<Tap>& columns) {
    std::vector<Span> out;
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const Tap& tap = columns[x];
        // A column joins the run before it while that run shows the same pixel and has not yet
        // ended in its soft column.
        if (out.empty() || out.back().index != tap.index || out.back().weight < 256)
            out.push_back({static_cast<int>(x), tap.index, tap.index, 0, 256, 0});
        Span& span = out.back();
        if (tap.weight < 256) {
            span.weight = tap.weight;
            span.next = tap.index + 1;
            span.soft = 1;
        } else {
            ++span.whole;
        }
    }
    return out;
}

#ifdef KIV_SCALE_AVX2
namespace {

// Target columns from `x` on, eight at a time, as scale_row() draws them: each the pixel its tap
// starts at, mixed with the next one by the tap's weight, or the pixel itself where the column is
// whole or both pixels are one colour. Eight columns are taken together while they draw on eight
// pixels of the source or fewer; where that ends (near the row's end, or when shrinking), the
// column reached is returned for the plain way to go on from.
__attribute__((target("avx2"))) int filter_row8(const std::uint32_t* source, int source_width,
                                                const std::int32_t* index, const std::int32_t* whole,
                                                const std::uint64_t* weights, int x, int end,
                                                std::uint32_t* out) {
    const __m256i one = _mm256_set1_epi32(1);
    for (; x + 8 <= end; x += 8) {
        const int base = index[x];
        if (index[x + 7] + 1 - base >= 8 || base + 8 > source_width) break;
        const __m256i at = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + x)),
                                            _mm256_set1_epi32(base));
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + base));
        const __m256i here = _mm256_permutevar8x32_epi32(pixels, at);
        const __m256i next = _mm256_permutevar8x32_epi32(pixels, _mm256_add_epi32(at, one));
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x));
        const __m256i w4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x + 4));
        const __m256i mixed = mix8(next, here, _mm256_permute2x128_si256(w0, w4, 0x20),
                                   _mm256_permute2x128_si256(w0, w4, 0x31));
        const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi32(here, next),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(whole + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(mixed, here, keep));
        out += 8;
    }
    return x;
}

}  // namespace
#endif

void SharpScaler::scale_row(const std::uint32_t* source_row, int x0, int x1, std::uint32_t* out) const {
#ifdef KIV_SCALE_AVX2
    if (vectors_ && have_avx2()) {
        const int reached = filter_row8(source_row, source_width_, column_index_.data(), column_whole_.data(),
                                        column_weights_.data(), x0, x1, out);
        out += reached - x0;
        x0 = reached;
        if (x0 >= x1) return;
    }
#endif
    // Drawn from the start of the run that holds x0, so that each run is written whole: its
    // columns with four stores whatever their number up to four, its soft column always (a
    // weight of 256 gives the pixel itself) and then counted in or not. No test per pixel.
    const std::size_t first = static_cast<std::size_t>(span_of_[static_cast<std::size_t>(x0)]);
    const std::size_t last = static_cast<std::size_t>(span_of_[static_cast<std::size_t>(x1 - 1)]);
    std::uint32_t* o = out - (x0 - spans_[first].first);
    for (std::size_t s = first; s <= last; ++s) {
        const Span& span = spans_[s];
        const std::uint32_t here = source_row[span.index];
        o[0] = o[1] = o[2] = o[3] = here;
        for (int x = 4; x < span.whole; ++x) o[x] = here;
        o += span.whole;
        // Most soft columns lie between pixels of one colour (a text cell's background, a
        // filled area): those need no mixing.
        const std::uint32_t next = source_row[span.next];
        *o = next == here ? here : mix(next, here, span.weight);
        o += span.soft;
    }
}

template <typename MakeRow>
void SharpScaler::scale_by(const Canvas& canvas, int origin_x, int origin_y, Rect area, MakeRow make_row) {
    area = intersect(area, {0, 0, target_width(), target_height()});
    area = intersect(Rect{area.x + origin_x, area.y + origin_y, area.w, area.h},
                     {0, 0, canvas.width, canvas.height});
    area.x -= origin_x;
    area.y -= origin_y;
    if (area.empty()) return;
    const auto width = static_cast<std::size_t>(area.w);
    // A row is drawn from the start of the run its first column lies in to the end of the run
    // its last one lies in, and a run stores four columns however short: room on both sides.
    const std::size_t lead = static_cast<std::size_t>(
        area.x - spans_[static_cast<std::size_t>(span_of_[static_cast<std::size_t>(area.x)])].first);
    upper_.resize(lead + width + longest_run_ + row_slack);
    lower_.resize(lead + width + longest_run_ + row_slack);
    int upper_row = -1, lower_row = -1;
    for (int y = area.y; y < area.y + area.h; ++y) {
        const Tap& tap = rows_[static_cast<std::size_t>(y)];
        std::uint32_t* out = canvas.row(origin_y + y) + origin_x + area.x;
        if (upper_row != tap.index) {
            if (lower_row == tap.index) {
                std::swap(upper_, lower_);
                std::swap(upper_row, lower_row);
            } else {
                make_row(tap.index, area.x, area.x + area.w, upper_.data() + lead);
                upper_row = tap.index;
            }
        }
        if (tap.weight == 256) {
            std::memcpy(out, upper_.data() + lead, width * sizeof(std::uint32_t));
            continue;
        }
        if (lower_row != tap.index + 1) {
            make_row(tap.index + 1, area.x, area.x + area.w, lower_.data() + lead);
            lower_row = tap.index + 1;
        }
        const std::uint32_t* upper = upper_.data() + lead;
        const std::uint32_t* lower = lower_.data() + lead;
        mix_rows(lower, upper, tap.weight, out, width);
    }
}

void SharpScaler::scale(const Raster& source, const Canvas& canvas, int origin_x, int origin_y, Rect area) {
    if (source.width != source_width_ || source.height != source_height_ ||
        source.pixels.size() !=
            static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height)) {
        return;
    }
    scale_by(canvas, origin_x, origin_y, area, [&](int index, int x0, int x1, std::uint32_t* out) {
        scale_row(source.pixels.data() + static_cast<std::ptrdiff_t>(index) * source.width, x0, x1, out);
    });
}

std::uint32_t SharpScaler::look(std::uint16_t code) const {
    const auto a = static_cast<std::size_t>(code & 0x0Fu);
    if (code < 0x100) return look_colours_[a];
    const auto b = static_cast<std::size_t>((code >> 4) & 0x0Fu);
    return mix(look_colours_[b], look_colours_[a], code >> 8);
}

void SharpScaler::code_row(const std::uint8_t* numbers, std::uint16_t* out) {
    for (const Span& span : spans_) {
        const std::uint8_t a = numbers[span.index] & 0x0Fu;
        for (int x = 0; x < span.whole; ++x) *out++ = a;
        if (span.soft == 0) continue;
        const std::uint8_t b = numbers[span.next] & 0x0Fu;
        // Two colours and the first one's share; one colour stands for itself, as does the
        // second where the first's share rounds to nothing.
        const auto code = static_cast<std::uint16_t>(a == b             ? a
                                                     : span.weight == 0 ? b
                                                                        : span.weight << 8 | b << 4 | a);
        if (!in_use_[code]) {
            in_use_[code] = true;
            used_.push_back(code);
            look_[code] = look(code);
        }
        *out++ = code;
    }
}

void SharpScaler::scale_numbers(const std::vector<std::uint8_t>& numbers,
                                const std::array<std::uint32_t, 16>& colours, const Canvas& canvas,
                                int origin_x, int origin_y, Rect area) {
    if (numbers.size() !=
            static_cast<std::size_t>(source_width_) * static_cast<std::size_t>(source_height_) ||
        source_width_ <= 0) {
        return;
    }
    const auto width = static_cast<std::size_t>(target_width());
    if (coded_.size() != static_cast<std::size_t>(source_height_)) {
        coded_.assign(static_cast<std::size_t>(source_height_), false);
        codes_.resize(static_cast<std::size_t>(source_height_) * width);
    }
    if (look_.empty()) {
        look_.resize(0x10000);
        in_use_.assign(0x10000, false);
        // The sixteen colours themselves, always in use.
        for (std::uint16_t code = 0; code < 16; ++code) {
            in_use_[code] = true;
            used_.push_back(code);
            look_[code] = look(code);
        }
    }
    if (colours != look_colours_) {
        look_colours_ = colours;
        for (const std::uint16_t code : used_) look_[code] = look(code);
    }
    scale_by(canvas, origin_x, origin_y, area, [&](int index, int x0, int x1, std::uint32_t* out) {
        const auto row = static_cast<std::size_t>(index);
        std::uint16_t* codes = codes_.data() + row * width;
        if (!coded_[row]) {
            code_row(numbers.data() + row * static_cast<std::size_t>(source_width_), codes);
            coded_[row] = true;
        }
        const std::uint32_t* look = look_.data();
        for (int x = x0; x < x1; ++x) *out++ = look[codes[x]];
    });
}

void SharpScaler::forget_numbers(int top, int bottom) {
    for (int y = std::max(0, top); y < std::min(bottom, static_cast<int>(coded_.size())); ++y)
        coded_[static_cast<std::size_t>(y)] = false;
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

namespace {

// The half of the blink counter's period that hides, as the change detectors see it: it matters
// only while something on the text page blinks, a cursor shown on the page or, with blinking
// on, a cell with attribute bit 7. Otherwise every frame is the same and the phase is none.
bool hiding_blink_phase(const pc::Vga& vga, std::span<const std::uint8_t> page, int rows,
                        std::uint64_t frame) {
    if ((frame & 16) == 0) return false;
    const bool cursor = (vga.cursor_start() & 0x20) == 0 &&
                        (vga.cursor_start() & 0x1F) <= (vga.cursor_end() & 0x1F) &&
                        vga.cursor_cell() < rows * 80;
    if (cursor) return true;
    if (!vga.blink_enabled()) return false;
    for (std::size_t i = 1; i < page.size(); i += 2) {
        if ((page[i] & 0x80) != 0) return true;
    }
    return false;
}

}  // namespace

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
        head[n++] = hiding_blink_phase(vga, memory, rows, frame) ? 1 : 0;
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

void ScreenDiff::mark(std::vector<Rect>& areas, int top, int bottom, int x0, int x1) {
    // Rows that touch the band before join it: one render and one upload instead of two.
    if (!areas.empty() && areas.back().y + areas.back().h >= top) {
        areas.back() = unite(areas.back(), {x0, top, x1 - x0, bottom - top});
    } else {
        areas.push_back({x0, top, x1 - x0, bottom - top});
    }
}

bool ScreenDiff::changed(const pc::Machine& machine, std::uint64_t frame) {
    const pc::Vga& vga = machine.vga;
    const bool graphics = vga.mode() == pc::VideoMode::graphics;
    const int rows = graphics ? 200 : vga.text_rows();
    const std::size_t row_bytes = graphics ? 320 : 160;
    const std::span<const std::uint8_t> memory = machine.memory.linear_view(
        graphics ? pc::graphics_memory : pc::text_memory, static_cast<std::size_t>(rows) * row_bytes);

    std::array<std::uint8_t, 40> head{};  // what changes everything
    std::size_t n = 0;
    head[n++] = static_cast<std::uint8_t>(vga.mode());
    head[n++] = static_cast<std::uint8_t>(vga.font());
    // The border register colours the border only, which is drawn apart from the picture.
    for (int i = 0; i < 0x20; ++i) head[n++] = i == 0x11 ? 0 : vga.attribute_register(i);
    const int cursor_cell = vga.cursor_cell();
    bool blink_phase = false;
    if (!graphics) blink_phase = hiding_blink_phase(vga, memory, rows, frame);
    const Lights l = lights_of(machine);
    const auto lights = static_cast<std::uint8_t>(l.num | l.caps << 1 | l.scroll << 2);
    const auto* dac = reinterpret_cast<const std::uint8_t*>(vga.dac().data());
    static_assert(sizeof(pc::Rgb6) == 3);

    areas_.clear();
    contents_.clear();
    const bool same_head = head_.size() == n && std::memcmp(head_.data(), head.data(), n) == 0 &&
                           memory_.size() == memory.size();
    everything_ = !same_head;
    bool any = everything_ || border_ != vga.border() || lights_ != lights || blink_phase != blink_phase_;
    if (!everything_) {
        const int height = graphics ? 1 : vga.cell_height();
        const int cell_width = graphics ? 1 : 9;
        // The colours whose DAC entry changed: for text the sixteen attribute colours through
        // the palette registers, for 13h the entries themselves.
        std::array<bool, 256> new_colour{};
        const bool any_colour = std::memcmp(dac_.data(), dac, dac_.size()) != 0;
        for (std::size_t i = 0; any_colour && i < 256; ++i)
            new_colour[i] = std::memcmp(dac_.data() + i * 3, dac + i * 3, 3) != 0;
        any = any || any_colour;
        std::array<bool, 256> text_colour{};  // by attribute nibble
        if (!graphics && any_colour) {
            for (std::size_t c = 0; c < 16; ++c)
                text_colour[c] = new_colour[vga.text_colour_dac(static_cast<int>(c))];
        }
        const unsigned background_mask = vga.blink_enabled() ? 0x07u : 0x0Fu;
        const int cursor_row = cursor_cell / 80, old_cursor_row = cursor_cell_ / 80;
        const bool cursor_moved =
            !graphics && (cursor_cell != cursor_cell_ || vga.cursor_start() != cursor_start_ ||
                          vga.cursor_end() != cursor_end_);
        // A new blink phase shows or hides the cursor and the cells with attribute bit 7.
        const bool blinked = blink_phase != blink_phase_;
        const bool cells_blink = blinked && vga.blink_enabled();
        for (int row = 0; row < rows; ++row) {
            const std::uint8_t* now = memory.data() + static_cast<std::size_t>(row) * row_bytes;
            const std::uint8_t* was = memory_.data() + static_cast<std::size_t>(row) * row_bytes;
            int x0 = -1, x1 = -1;
            if (std::memcmp(now, was, row_bytes) != 0) {
                std::size_t first = 0, last = row_bytes - 1;
                while (now[first] == was[first]) ++first;
                while (now[last] == was[last]) --last;
                const std::size_t unit = graphics ? 1 : 2;
                x0 = static_cast<int>(first / unit) * cell_width;
                x1 = static_cast<int>(last / unit + 1) * cell_width;
            }
            bool whole = false;
            if (any_colour) {
                if (graphics) {
                    for (std::size_t x = 0; x < row_bytes && !whole; ++x) whole = new_colour[now[x]];
                } else {
                    for (std::size_t x = 1; x < row_bytes && !whole; x += 2) {
                        whole = text_colour[now[x] & 0x0Fu] || text_colour[(now[x] >> 4) & background_mask];
                    }
                }
            }
            // The cursor or what blinks, over the whole row; with the cells, more than colours.
            bool blinks = (cursor_moved || blinked) && (row == cursor_row || row == old_cursor_row);
            for (std::size_t x = 1; cells_blink && x < row_bytes && !blinks; x += 2)
                blinks = (now[x] & 0x80) != 0;
            whole = whole || blinks;
            if (blinks || x0 >= 0) mark(contents_, row * height, (row + 1) * height, 0, 1);
            if (whole) {
                x0 = 0;
                x1 = static_cast<int>(row_bytes) / (graphics ? 1 : 2) * cell_width;
            }
            if (x0 >= 0) {
                any = true;
                mark(areas_, row * height, (row + 1) * height, x0, x1);
            }
        }
    }
    if (!any) return false;
    head_.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(n));
    std::memcpy(dac_.data(), dac, dac_.size());
    memory_.assign(memory.begin(), memory.end());
    border_ = vga.border();
    lights_ = lights;
    cursor_start_ = vga.cursor_start();
    cursor_end_ = vga.cursor_end();
    cursor_cell_ = cursor_cell;
    blink_phase_ = blink_phase;
    return true;
}

}  // namespace host
