// SDL2 loaded when the window or the sound device first asks for it, not when the program
// starts: the library and the forty it brings (X11, Wayland, PulseAudio, ALSA...) took most of a
// headless run's start-up. The functions the frontends call are defined here with SDL's own
// declarations and forward to the library found at run time; without it, each reports failure
// the way SDL itself does, and SDL_GetError says why.
#include <SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

std::string& load_error() {
    static std::string text;
    return text;
}

void* library() {
    static void* const handle = [] {
        void* h = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            const char* why = dlerror();
            load_error() = why != nullptr ? why : "libSDL2-2.0.so.0 cannot be loaded";
        }
        return h;
    }();
    return handle;
}

template <typename Function>
Function* find(const char* name) {
    void* const handle = library();
    if (handle == nullptr) return nullptr;
    void* const symbol = dlsym(handle, name);
    Function* f = nullptr;
    static_assert(sizeof f == sizeof symbol);
    std::memcpy(&f, &symbol, sizeof f);
    return f;
}

}  // namespace

// KIV_SDL(return type, name, (parameters), (arguments), value without the library)
#define KIV_SDL(R, name, params, args, absent)        \
    extern "C" R SDLCALL name params {                \
        static auto* const f = find<R params>(#name); \
        if (f == nullptr) return absent;              \
        return f args;                                \
    }
#define KIV_SDL_VOID(name, params, args)                 \
    extern "C" void SDLCALL name params {                \
        static auto* const f = find<void params>(#name); \
        if (f != nullptr) f args;                        \
    }

extern "C" const char* SDLCALL SDL_GetError(void) {
    static auto* const f = find<const char*(void)>("SDL_GetError");
    return f != nullptr ? f() : load_error().c_str();
}

KIV_SDL(int, SDL_Init, (Uint32 flags), (flags), -1)
KIV_SDL(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
KIV_SDL_VOID(SDL_QuitSubSystem, (Uint32 flags), (flags))
KIV_SDL_VOID(SDL_Quit, (void), ())
KIV_SDL(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)

KIV_SDL(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)
KIV_SDL(int, SDL_GetDisplayUsableBounds, (int display, SDL_Rect* rect), (display, rect), -1)
KIV_SDL(int, SDL_GetCurrentDisplayMode, (int display, SDL_DisplayMode* mode), (display, mode), -1)
KIV_SDL(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
        (title, x, y, w, h, flags), nullptr)
KIV_SDL_VOID(SDL_DestroyWindow, (SDL_Window * window), (window))
KIV_SDL_VOID(SDL_SetWindowMinimumSize, (SDL_Window * window, int w, int h), (window, w, h))
KIV_SDL(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags), -1)
KIV_SDL(int, SDL_GetWindowDisplayIndex, (SDL_Window * window), (window), -1)
KIV_SDL(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window), nullptr)
KIV_SDL(int, SDL_UpdateWindowSurfaceRects, (SDL_Window * window, const SDL_Rect* rects, int count),
        (window, rects, count), -1)
KIV_SDL(int, SDL_ShowCursor, (int toggle), (toggle), -1)
KIV_SDL_VOID(SDL_StartTextInput, (void), ())
KIV_SDL(int, SDL_PollEvent, (SDL_Event * event), (event), 0)
KIV_SDL(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout), 0)
KIV_SDL(const char*, SDL_GetScancodeName, (SDL_Scancode code), (code), "")

KIV_SDL(int, SDL_LockSurface, (SDL_Surface * surface), (surface), -1)
KIV_SDL_VOID(SDL_UnlockSurface, (SDL_Surface * surface), (surface))
KIV_SDL_VOID(SDL_FreeSurface, (SDL_Surface * surface), (surface))
KIV_SDL(SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom,
        (void* pixels, int width, int height, int depth, int pitch, Uint32 format),
        (pixels, width, height, depth, pitch, format), nullptr)
KIV_SDL(int, SDL_UpperBlit,
        (SDL_Surface * from, const SDL_Rect* from_rect, SDL_Surface* to, SDL_Rect* to_rect),
        (from, from_rect, to, to_rect), -1)

KIV_SDL(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
        (window, index, flags), nullptr)
KIV_SDL_VOID(SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
KIV_SDL(int, SDL_GetRendererInfo, (SDL_Renderer * renderer, SDL_RendererInfo* info), (renderer, info), -1)
KIV_SDL(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h), -1)
KIV_SDL(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
        (renderer, format, access, w, h), nullptr)
KIV_SDL_VOID(SDL_DestroyTexture, (SDL_Texture * texture), (texture))
KIV_SDL(int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
        (texture, rect, pixels, pitch), -1)
KIV_SDL(int, SDL_SetTextureScaleMode, (SDL_Texture * texture, SDL_ScaleMode mode), (texture, mode), -1)
KIV_SDL(int, SDL_SetTextureBlendMode, (SDL_Texture * texture, SDL_BlendMode mode), (texture, mode), -1)
KIV_SDL(int, SDL_SetTextureAlphaMod, (SDL_Texture * texture, Uint8 alpha), (texture, alpha), -1)
KIV_SDL(int, SDL_SetRenderTarget, (SDL_Renderer * renderer, SDL_Texture* texture), (renderer, texture), -1)
KIV_SDL(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
        (renderer, r, g, b, a), -1)
KIV_SDL(int, SDL_SetRenderDrawBlendMode, (SDL_Renderer * renderer, SDL_BlendMode mode), (renderer, mode), -1)
KIV_SDL(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)
KIV_SDL(int, SDL_RenderFillRect, (SDL_Renderer * renderer, const SDL_Rect* rect), (renderer, rect), -1)
KIV_SDL(int, SDL_RenderCopy,
        (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* from, const SDL_Rect* to),
        (renderer, texture, from, to), -1)
KIV_SDL_VOID(SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))
KIV_SDL(void*, SDL_GL_GetProcAddress, (const char* name), (name), nullptr)

KIV_SDL(SDL_AudioDeviceID, SDL_OpenAudioDevice,
        (const char* device, int capture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int changes),
        (device, capture, desired, obtained, changes), 0)
KIV_SDL_VOID(SDL_CloseAudioDevice, (SDL_AudioDeviceID device), (device))
KIV_SDL_VOID(SDL_PauseAudioDevice, (SDL_AudioDeviceID device, int pause), (device, pause))
KIV_SDL(int, SDL_QueueAudio, (SDL_AudioDeviceID device, const void* data, Uint32 bytes),
        (device, data, bytes), -1)
KIV_SDL(Uint32, SDL_GetQueuedAudioSize, (SDL_AudioDeviceID device), (device), 0)
