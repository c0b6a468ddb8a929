// The page: the picture on a canvas with the window's 4:3 composition, border and lights, sharp
// at any size; the keys the page caught; the sound to Web Audio. The page's script
// (web/page.js, as Module.kivPage) owns the canvas, the listeners and the audio graph; this side
// draws, and takes what the person did once a frame, while the loop yields to the page between
// frames (web_wait.cpp).
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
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
// The page keeps what this side asks of it once a frame (the canvas's size, whether input is
// waiting, whether the sound runs) in `state`, an array of PageState::count ints in the
// program's memory: a still frame then reads memory and calls nothing of the page.
EM_JS(void, kiv_page_share, (std::int32_t* state, int count), {
    Module.kivPage.share((index, value) => { if (index < count) HEAP32[(state >> 2) + index] = value; });
});
EM_JS(void, kiv_page_draw, (const std::uint8_t* rgba, int width, int height, int x, int y, int w, int h), {
    Module.kivPage.draw(HEAPU8.buffer, rgba, width, height, x, y, w, h);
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
    enum : int { width, height, inputs, playing, count };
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
        if (watch_.changed(machine, number)) {
            render(machine, number, presenter_.begin_frame());
            presenter_.end_frame(border_rgb(machine), lights_of(machine));
            page_activity().changing = true;
        } else {
            presenter_.same_frame();
        }
    }

    void present(int weight) override {
        const PageState& page = page_state();
        const int width = page[PageState::width], height = page[PageState::height];
        if (width <= 0 || height <= 0) return;
        if (width != width_ || height != height_) {
            width_ = width;
            height_ = height;
            pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
            rgba_.assign(pixels_.size() * 4, 0);
            presenter_.invalidate();
        }
        const Canvas canvas{pixels_.data(), width_, height_, width_};
        for (const Rect& r : presenter_.present(canvas, weight)) {
            // The canvas takes bytes in the order red, green, blue, alpha.
            for (int y = r.y; y < r.y + r.h; ++y) {
                const std::uint32_t* from = canvas.row(y) + r.x;
                std::uint8_t* to = rgba_.data() + (static_cast<std::size_t>(y) * width_ + r.x) * 4;
                for (int x = 0; x < r.w; ++x, to += 4) {
                    const std::uint32_t p = from[x];
                    to[0] = static_cast<std::uint8_t>(p >> 16);
                    to[1] = static_cast<std::uint8_t>(p >> 8);
                    to[2] = static_cast<std::uint8_t>(p);
                    to[3] = 0xFF;
                }
            }
            kiv_page_draw(rgba_.data(), width_, height_, r.x, r.y, r.w, r.h);
        }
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
    ScreenWatch watch_;
    Presenter presenter_;
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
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
