#include "host/sdl/sdl_draw.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/compose.h"
#include "host/presenter.h"
#include "host/render.h"

namespace host {

namespace {

// The CPU's way: the composition drawn into the window's surface, only where it changed.
class SurfacePainter final : public WindowPainter {
public:
    explicit SurfacePainter(SDL_Window* window) : window_(window) {}

    void show(Presenter& presenter, int weight) override {
        if (surface_ == nullptr) {
            surface_ = SDL_GetWindowSurface(window_);
            if (surface_ == nullptr) return;
            presenter.invalidate();
        }
        if (exposed_) {
            presenter.invalidate();
            exposed_ = false;
        }
        const bool direct = surface_->format->BytesPerPixel == 4 && surface_->format->Rmask == 0xFF0000 &&
                            surface_->format->Gmask == 0x00FF00 && surface_->format->Bmask == 0x0000FF;
        if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return;
        Canvas canvas;
        if (direct) {
            canvas = {static_cast<std::uint32_t*>(surface_->pixels), surface_->w, surface_->h,
                      surface_->pitch / 4};
        } else {
            // A window of another pixel format is drawn in ours and converted where it changed.
            staging_.resize(static_cast<std::size_t>(surface_->w) * static_cast<std::size_t>(surface_->h));
            canvas = {staging_.data(), surface_->w, surface_->h, surface_->w};
        }
        const std::vector<Rect>& drawn = presenter.present(canvas, weight);
        rects_.clear();
        for (const Rect& r : drawn) rects_.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
        if (!direct && !rects_.empty()) {
            SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(
                staging_.data(), canvas.width, canvas.height, 32, canvas.width * 4, SDL_PIXELFORMAT_RGB888);
            if (from != nullptr) {
                for (SDL_Rect r : rects_) {
                    SDL_Rect to = r;
                    SDL_BlitSurface(from, &r, surface_, &to);
                }
                SDL_FreeSurface(from);
            }
        }
        if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
        if (!rects_.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }

    bool settled(const Presenter& presenter) const override {
        return surface_ != nullptr && !exposed_ && presenter.settled();
    }
    void resized() override { surface_ = nullptr; }
    void exposed() override { exposed_ = true; }
    std::string description() const override { return "surface"; }

private:
    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    bool exposed_ = false;
    std::vector<std::uint32_t> staging_;
    std::vector<SDL_Rect> rects_;
};

SDL_Rect sdl_rect(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

// The GPU's way. The native frame goes up as it is, only its changed rows, into one of two
// streaming textures (the current frame and the one before, for the mix); a nearest-neighbour
// pass scales it by whole numbers into a target at least as large as the picture, and a linear
// pass takes that to the picture's size: blocks stay sharp, with at most one soft pixel between
// two source pixels, as the CPU's scaler draws them. The border and the lights are filled
// rectangles. A frame that looks like the one shown sends nothing.
class GpuPainter final : public WindowPainter {
public:
    GpuPainter(SDL_Renderer* renderer, const SDL_RendererInfo& info, std::string what)
        : renderer_(renderer), info_(info), what_(std::move(what)) {}

    ~GpuPainter() override {
        drop_textures();
        SDL_DestroyRenderer(renderer_);
    }

    void show(Presenter& presenter, int weight) override {
        const Raster& now = presenter.frame();
        if (now.pixels.empty() || now.width <= 0 || now.height <= 0) return;
        const Raster& before = presenter.frame_before();
        const bool mixing = presenter.moving() && weight < 256 && before.width == now.width &&
                            before.height == now.height && before.pixels.size() == now.pixels.size();
        const int shown_weight = mixing ? std::max(0, weight) : 256;
        const std::uint64_t serial = presenter.serial();
        if (!redraw_ && serial == shown_serial_ && shown_weight == shown_weight_) return;

        int width = 0, height = 0;
        if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) return;
        const ScreenLayout layout = fit_screen(width, height);
        note(presenter);
        if (!native_fits(now)) return;
        const int current = texture_for(serial);
        if (!bring(current, serial, now)) return;
        current_ = current;
        if (mixing && !bring(1 - current, serial - 1, before)) return;
        if (!scaled_fits(now, layout.picture)) return;
        if (scaled_serial_ != serial || scaled_weight_ != shown_weight) {
            if (SDL_SetRenderTarget(renderer_, scaled_) != 0) return;
            SDL_Texture* top = native_[static_cast<std::size_t>(current)];
            if (mixing) {
                SDL_Texture* under = native_[static_cast<std::size_t>(1 - current)];
                SDL_SetTextureBlendMode(under, SDL_BLENDMODE_NONE);
                SDL_RenderCopy(renderer_, under, nullptr, nullptr);
                SDL_SetTextureBlendMode(top, SDL_BLENDMODE_BLEND);
                SDL_SetTextureAlphaMod(top, static_cast<Uint8>((shown_weight * 255 + 128) / 256));
            } else {
                SDL_SetTextureBlendMode(top, SDL_BLENDMODE_NONE);
            }
            SDL_RenderCopy(renderer_, top, nullptr, nullptr);
            SDL_SetTextureAlphaMod(top, 255);
            scaled_serial_ = serial;
            scaled_weight_ = shown_weight;
        }
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const std::uint32_t border =
            mixing ? mix(presenter.border_before(), presenter.border(), shown_weight) : presenter.border();
        set_colour(border);
        const SDL_Rect frame = sdl_rect(layout.frame);
        SDL_RenderFillRect(renderer_, &frame);
        const Lights lights = presenter.lights();
        const std::array<bool, 3> lit{lights.num, lights.caps, lights.scroll};
        const LightPlaces places = light_places(layout);
        set_colour(light_colour);
        for (std::size_t i = 0; i < 3; ++i) {
            const SDL_Rect light = sdl_rect(places.each[i]);
            if (lit[i]) SDL_RenderFillRect(renderer_, &light);
        }
        const SDL_Rect picture = sdl_rect(layout.picture);
        SDL_RenderCopy(renderer_, scaled_, nullptr, &picture);
        SDL_RenderPresent(renderer_);
        shown_serial_ = serial;
        shown_weight_ = shown_weight;
        redraw_ = false;
    }

    bool settled(const Presenter& presenter) const override {
        return !redraw_ && presenter.serial() == shown_serial_ && shown_weight_ == 256;
    }
    void resized() override { redraw_ = true; }

    // The textures live through an expose: the window is drawn again from them.
    void exposed() override { redraw_ = true; }
    void textures_lost() override {
        redraw_ = true;
        drop_textures();
    }

    std::string description() const override { return "gpu: " + what_; }

private:
    struct Changes {
        std::uint64_t serial = 0;  // the frame they made
        std::vector<Rect> areas;
    };

    void set_colour(std::uint32_t rgb) {
        SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                               static_cast<Uint8>(rgb), 255);
    }

    void drop_textures() {
        for (SDL_Texture*& t : native_) {
            if (t != nullptr) SDL_DestroyTexture(t);
            t = nullptr;
        }
        holds_ = {};
        if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
        scaled_ = nullptr;
        scaled_serial_ = 0;
    }

    // Keeps what changed in the frames seen lately, so that a texture a frame or two behind
    // needs only those rows.
    void note(const Presenter& presenter) {
        const std::vector<Rect>* changes = presenter.changes();
        const std::uint64_t serial = presenter.serial();
        if (changes == nullptr || log_[1].serial == serial) return;
        log_[0] = std::move(log_[1]);
        log_[1] = {serial, *changes};
    }

    bool native_fits(const Raster& now) {
        if (native_[0] != nullptr && native_width_ == now.width && native_height_ == now.height) return true;
        drop_textures();
        for (SDL_Texture*& t : native_) {
            t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, now.width,
                                  now.height);
            if (t == nullptr) {
                drop_textures();
                return false;
            }
            SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
        }
        native_width_ = now.width;
        native_height_ = now.height;
        return true;
    }

    // The texture to hold frame `serial`: the one that holds it, else the one that does not
    // hold the frame before it (wanted for a mix), else the older one.
    int texture_for(std::uint64_t serial) const {
        for (int i = 0; i < 2; ++i) {
            if (holds_[static_cast<std::size_t>(i)] == serial) return i;
        }
        for (int i = 0; i < 2; ++i) {
            if (holds_[static_cast<std::size_t>(1 - i)] == serial - 1) return i;
        }
        return 1 - current_;
    }

    // Makes texture `index` hold frame `serial` (`frame`): the rows changed since the frame it
    // holds, when the log knows them all, or else the whole frame.
    bool bring(int index, std::uint64_t serial, const Raster& frame) {
        const auto i = static_cast<std::size_t>(index);
        if (holds_[i] == serial) return true;
        SDL_Texture* texture = native_[i];
        const std::uint64_t held = holds_[i];
        bool known = held != 0 && held < serial && serial - held <= log_.size();
        for (std::uint64_t s = held + 1; known && s <= serial; ++s)
            known = log_[0].serial == s || log_[1].serial == s;
        holds_[i] = 0;
        if (!known) {
            if (SDL_UpdateTexture(texture, nullptr, frame.pixels.data(), frame.width * 4) != 0) return false;
            holds_[i] = serial;
            return true;
        }
        // The rows, each as wide as the widest change in it, sent a band of like rows at a time.
        lo_.assign(static_cast<std::size_t>(frame.height), frame.width);
        hi_.assign(static_cast<std::size_t>(frame.height), 0);
        for (const Changes& c : log_) {
            if (c.serial <= held || c.serial > serial) continue;
            for (const Rect& area : c.areas) {
                const Rect r = intersect(area, {0, 0, frame.width, frame.height});
                for (int y = r.y; y < r.y + r.h; ++y) {
                    const auto row = static_cast<std::size_t>(y);
                    lo_[row] = std::min(lo_[row], r.x);
                    hi_[row] = std::max(hi_[row], r.x + r.w);
                }
            }
        }
        for (int y = 0; y < frame.height;) {
            const auto row = static_cast<std::size_t>(y);
            if (hi_[row] <= lo_[row]) {
                ++y;
                continue;
            }
            int end = y + 1;
            while (end < frame.height && lo_[static_cast<std::size_t>(end)] == lo_[row] &&
                   hi_[static_cast<std::size_t>(end)] == hi_[row])
                ++end;
            const SDL_Rect band{lo_[row], y, hi_[row] - lo_[row], end - y};
            const std::uint32_t* from = frame.pixels.data() +
                                        static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) +
                                        static_cast<std::size_t>(band.x);
            if (SDL_UpdateTexture(texture, &band, from, frame.width * 4) != 0) return false;
            y = end;
        }
        holds_[i] = serial;
        return true;
    }

    // The target of the nearest-neighbour pass: the native frame times the least whole numbers
    // that reach the picture's size on each axis, as far as the GPU's largest texture allows.
    bool scaled_fits(const Raster& now, const Rect& picture) {
        const auto factor = [](int to, int from, int largest) {
            int k = std::max(1, (to + from - 1) / from);
            if (largest > 0) k = std::max(1, std::min(k, largest / from));
            return k;
        };
        const int w = now.width * factor(picture.w, now.width, info_.max_texture_width);
        const int h = now.height * factor(picture.h, now.height, info_.max_texture_height);
        if (scaled_ != nullptr && w == scaled_width_ && h == scaled_height_) return true;
        if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
        scaled_serial_ = 0;
        if (scaled_ == nullptr) return false;
        SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        scaled_width_ = w;
        scaled_height_ = h;
        return true;
    }

    SDL_Renderer* renderer_;
    SDL_RendererInfo info_;
    std::string what_;
    std::array<SDL_Texture*, 2> native_{};
    std::array<std::uint64_t, 2> holds_{};  // the frame each texture holds, 0 for none
    int current_ = 0;
    int native_width_ = 0, native_height_ = 0;
    std::array<Changes, 2> log_;
    std::vector<int> lo_, hi_;
    SDL_Texture* scaled_ = nullptr;
    int scaled_width_ = 0, scaled_height_ = 0;
    std::uint64_t scaled_serial_ = 0;
    int scaled_weight_ = -1;
    std::uint64_t shown_serial_ = 0;
    int shown_weight_ = -1;
    bool redraw_ = true;
};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What the renderer draws with, and whether that is a GPU: SDL's own software renderer is not,
// nor an OpenGL that Mesa runs on the CPU.
bool on_a_gpu(const SDL_RendererInfo& info, std::string& what) {
    what = info.name != nullptr ? info.name : "?";
    if ((info.flags & SDL_RENDERER_ACCELERATED) == 0 || what == "software") return false;
    if (!what.starts_with("opengl")) return true;
    using GetString = const unsigned char* (*)(unsigned int);
    void* const symbol = SDL_GL_GetProcAddress("glGetString");
    if (symbol == nullptr) return false;
    const auto get_string = reinterpret_cast<GetString>(symbol);
    constexpr unsigned int gl_renderer = 0x1F01;
    const unsigned char* name = get_string(gl_renderer);
    if (name == nullptr) return false;
    const std::string gl = reinterpret_cast<const char*>(name);
    what += " (" + gl + ")";
    const std::string l = lower(gl);
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (l.find(cpu) != std::string::npos) return false;
    }
    return true;
}

// A GPU that a renderer could use is a device node; without one, asking OpenGL would only load
// its libraries and start a CPU rasteriser to learn so.
bool gpu_devices_present() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return std::filesystem::exists("/dev/nvidia0", ec);
}

}  // namespace

bool window_draw_from_environment(WindowDraw& draw, std::string& error) {
    const char* value = std::getenv("KIV_WINDOW_DRAW");
    const std::string v = value != nullptr ? value : "";
    if (v.empty() || v == "auto") {
        draw = WindowDraw::automatic;
    } else if (v == "gpu") {
        draw = WindowDraw::gpu;
    } else if (v == "surface") {
        draw = WindowDraw::surface;
    } else {
        error = "KIV_WINDOW_DRAW must be auto, gpu or surface, not \"" + v + "\"";
        return false;
    }
    return true;
}

Uint32 window_flags_for(WindowDraw draw) {
    const bool try_gpu = draw == WindowDraw::gpu || (draw == WindowDraw::automatic && gpu_devices_present());
    return try_gpu ? SDL_WINDOW_OPENGL : 0;
}

std::unique_ptr<WindowPainter> make_window_painter(SDL_Window* window, WindowDraw draw, std::string& error) {
    if (draw == WindowDraw::automatic && !gpu_devices_present()) draw = WindowDraw::surface;
    if (draw == WindowDraw::surface) return std::make_unique<SurfacePainter>(window);
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    SDL_RendererInfo info{};
    std::string what;
    const bool usable = renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0 &&
                        (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    if (usable && (on_a_gpu(info, what) || draw == WindowDraw::gpu))
        return std::make_unique<GpuPainter>(renderer, info, what);
    if (draw == WindowDraw::gpu) {
        error = "KIV_WINDOW_DRAW=gpu, but SDL has no accelerated renderer with target textures here";
        if (renderer == nullptr) error += std::string(": ") + SDL_GetError();
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    return std::make_unique<SurfacePainter>(window);
}

}  // namespace host
