// The page: the native frame on a canvas of its own size, which the browser scales sharply into
// the window's 4:3 composition with its border and lights (web/page.js); the keys the page caught; the sound
// to Web Audio. The page's script (web/page.js, as Module.kivPage) owns the canvas, the listeners and the
// audio graph; this side draws, and takes what the person did once a frame, while the loop yields to the page
// between frames (web_wait.cpp).
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/closing_screen.h"
#include "host/compose.h"
#include "host/frontend.h"
#include "host/presenter.h"
#include "host/render.h"
#include "host/web/web_keys.h"
#include "host/web/web_page.h"
#include "pc/cp437.h"
#include "pc/machine.h"

// clang-format off
EM_JS(int, kiv_page_here, (), {
    return (typeof Module.kivPage === 'object' && Module.kivPage !== null) ? 1 : 0;
});
// The page keeps what this side asks of it once a frame (whether input is waiting, whether the
// sound runs, whether it lost the picture and needs it whole) in `state`, an array of
// PageState::count ints in the program's memory: a still frame then reads memory and calls
// nothing of the page.
EM_JS(void, kiv_page_share, (std::int32_t* state, int count), {
    Module.kivPage.share((index, value) => { if (index < count) HEAP32[(state >> 2) + index] = value; });
});
// Rows [y, y + h) of a native frame `width` x `height`, bytes red, green, blue, alpha.
EM_JS(void, kiv_page_draw, (const std::uint8_t* rgba, int width, int height, int y, int h), {
    Module.kivPage.draw(HEAPU8.buffer, rgba, width, height, y, h);
});
// The border's colour (0xRRGGBB) and the lights lit (1 Num, 2 Caps, 4 Scroll).
EM_JS(void, kiv_page_frame, (int border, int lights), {
    Module.kivPage.frame(border, lights);
});
// The next thing the person did: 0 nothing, 1 a key down, 2 a key up, 3 text, 4 leave the page.
// `code` gets the key's KeyboardEvent.code, `text` its key text or the text of an input method.
EM_JS(int, kiv_page_input, (char* code, int code_size, char* text, int text_size, int* modifiers), {
    const e = Module.kivPage.nextInput();
    if (!e) return 0;
    stringToUTF8(e.code || "", code, code_size);
    stringToUTF8(e.text || "", text, text_size);
    HEAP32[modifiers >> 2] = e.ctrlOrAlt ? 1 : 0;
    return e.kind;
});
// `count` floats, left and right in turn, that follow `silent` frames of silence not sent.
EM_JS(void, kiv_page_sound, (const float* stereo, int count, double silent), {
    Module.kivPage.sound(HEAPF32, stereo >> 2, count, silent);
});
EM_JS(void, kiv_page_ended, (), {
    Module.kivPage.ended();
});
EM_JS(void, kiv_page_closed, (const char* closing), {
    Module.kivPage.closed(UTF8ToString(closing));
});
// clang-format on

namespace host {

namespace {

// What the page tells this side without being asked (web/page.js, kivPage.share).
struct PageState {
    enum : int { inputs, playing, redraw, count };
    std::int32_t values[count] = {};
    std::int32_t operator[](int i) const { return values[i]; }
};

PageState& page_state() {
    static PageState state;
    return state;
}

// Once, by whichever of the frontend and the sound opens first.
void share_page_state() {
    static bool shared = false;
    if (shared) return;
    kiv_page_share(page_state().values, PageState::count);
    shared = true;
}

class WebFrontend final : public Frontend {
public:
    bool open(std::string& error) override {
        if (kiv_page_here() == 0) {
            error = "not started by a web page";
            return false;
        }
        share_page_state();
        return true;
    }

    bool interactive() const override { return true; }
    // As in the window, the last screen stays under a DOS prompt until a key; the files the
    // program wrote are offered meanwhile, so closing the page then loses nothing.
    bool keeps_last_screen() const override { return true; }
    void program_ended() override { kiv_page_ended(); }

    void take_frame(const pc::Machine& machine, std::uint64_t number) override {
        presenter_.take(machine, number);
        if (presenter_.moving()) page_activity().changing = true;
    }

    // The page gets the native frame, only the rows that differ from what its canvas holds, and
    // scales it itself; a frame like the one shown sends nothing.
    void present(int weight) override {
        if (page_state()[PageState::redraw] != 0) {
            page_state().values[PageState::redraw] = 0;
            shown_ = Raster{};
            shown_serial_ = 0;
            shown_border_ = 0xFFFFFFFF;
            shown_lights_ = -1;
        }
        const Raster& now = presenter_.frame();
        if (now.pixels.empty() || now.width <= 0 || now.height <= 0) return;
        const Raster& before = presenter_.frame_before();
        const bool mixing = presenter_.moving() && weight < 256 && before.width == now.width &&
                            before.height == now.height && before.pixels.size() == now.pixels.size();
        const int shown_weight = mixing ? std::max(0, weight) : 256;
        if (presenter_.serial() == shown_serial_ && shown_weight == shown_weight_) return;
        shown_serial_ = presenter_.serial();
        shown_weight_ = shown_weight;
        const Raster* picture = &now;
        if (mixing) {
            blend(before, now, shown_weight, mixed_);
            picture = &mixed_;
        }
        const std::uint32_t border =
            mixing ? mix(presenter_.border_before(), presenter_.border(), shown_weight) : presenter_.border();
        const Lights lights = presenter_.lights();
        const int lit = (lights.num ? 1 : 0) | (lights.caps ? 2 : 0) | (lights.scroll ? 4 : 0);
        if (border != shown_border_ || lit != shown_lights_) {
            kiv_page_frame(static_cast<int>(border), lit);
            shown_border_ = border;
            shown_lights_ = lit;
        }
        draw_changed_rows(*picture);
    }

    void collect(Input& input) override {
        if (page_state()[PageState::inputs] == 0) return;
        char code[64];
        // A paste comes as one text of up to 16384 characters, each up to four bytes.
        paste_buffer_.resize(16384 * 4 + 1);
        char* const text = paste_buffer_.data();
        int modifiers = 0;
        for (;;) {
            const int kind =
                kiv_page_input(code, sizeof code, text, static_cast<int>(paste_buffer_.size()), &modifiers);
            if (kind == 0) break;
            if (kind == 4) {
                input.stop = true;
                continue;
            }
            if (kind == 3) {
                std::u32string typed;
                for (std::string_view rest = text; !rest.empty();) {
                    const auto [c, length] = pc::decode_utf8(rest);
                    rest.remove_prefix(length);
                    typed += c;
                }
                if (!typed.empty()) input.keys.push_back({0, false, true, std::move(typed)});
                continue;
            }
            pc::KeyEvent event;
            if (web_key_event(code, kind == 1, text, modifiers != 0, event))
                input.keys.push_back(std::move(event));
        }
    }

    void close(const pc::Machine& machine, bool) override {
        // What the program left after the last frame boundary stays on the canvas too.
        take_frame(machine, machine.clock.frame());
        present(256);
        kiv_page_closed(closing_screen(machine, 80).c_str());
    }

private:
    // Sends the bands of rows where `picture` differs from what the canvas holds.
    void draw_changed_rows(const Raster& picture) {
        const auto width = static_cast<std::size_t>(picture.width);
        const bool fresh = shown_.width != picture.width || shown_.height != picture.height ||
                           shown_.pixels.size() != picture.pixels.size();
        if (fresh) {
            shown_ = picture;
            rgba_.resize(picture.pixels.size() * 4);
        }
        const auto differs = [&](int y) {
            const std::size_t at = static_cast<std::size_t>(y) * width;
            return fresh || std::memcmp(shown_.pixels.data() + at, picture.pixels.data() + at,
                                        width * sizeof(std::uint32_t)) != 0;
        };
        for (int y = 0; y < picture.height;) {
            if (!differs(y)) {
                ++y;
                continue;
            }
            int end = y + 1;
            while (end < picture.height && differs(end)) ++end;
            const std::size_t first = static_cast<std::size_t>(y) * width;
            const std::size_t count = static_cast<std::size_t>(end - y) * width;
            const std::uint32_t* from = picture.pixels.data() + first;
            std::uint8_t* to = rgba_.data() + first * 4;
            // The canvas takes bytes in the order red, green, blue, alpha.
            for (std::size_t i = 0; i < count; ++i, to += 4) {
                const std::uint32_t p = from[i];
                to[0] = static_cast<std::uint8_t>(p >> 16);
                to[1] = static_cast<std::uint8_t>(p >> 8);
                to[2] = static_cast<std::uint8_t>(p);
                to[3] = 0xFF;
            }
            if (!fresh) std::memcpy(shown_.pixels.data() + first, from, count * sizeof(std::uint32_t));
            kiv_page_draw(rgba_.data(), picture.width, picture.height, y, end - y);
            y = end;
        }
    }

    Presenter presenter_;
    Raster mixed_, shown_;  // the frame mixed with the one before; what the canvas holds
    std::uint64_t shown_serial_ = 0;
    int shown_weight_ = -1;
    std::uint32_t shown_border_ = 0xFFFFFFFF;
    int shown_lights_ = -1;
    std::vector<std::uint8_t> rgba_;
    std::vector<char> paste_buffer_;
};

// The page queues what it is given (about 45 ms ahead, as the window's device does) and stays
// silent until a key or a click has let it start: until then there is nothing to hand it.
// Silence is not handed over either, only counted, so that the sound after a short pause starts
// where it belongs: a program that plays nothing costs the page no sound at all.
class WebAudio final : public AudioSink {
public:
    void play(std::span<const float> stereo) override {
        if (stereo.empty() || page_state()[PageState::playing] == 0) return;
        if (std::all_of(stereo.begin(), stereo.end(), [](float sample) { return sample == 0.0f; })) {
            silent_frames_ += stereo.size() / 2;
            return;
        }
        kiv_page_sound(stereo.data(), static_cast<int>(stereo.size()), static_cast<double>(silent_frames_));
        silent_frames_ = 0;
        page_activity().sounded = true;
    }

private:
    std::uint64_t silent_frames_ = 0;
};

}  // namespace

std::unique_ptr<Frontend> make_web_frontend() { return std::make_unique<WebFrontend>(); }

std::unique_ptr<AudioSink> make_web_audio() {
    if (kiv_page_here() == 0) return nullptr;
    share_page_state();
    return std::make_unique<WebAudio>();
}

}  // namespace host
