// What the fuzz targets that run on the machine share: a booted PC whose C: is a folder of the
// process's own, removed again at exit, and a monitor that counts what it is told.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/memory.h"

#define CHECK(condition) \
    if (!(condition)) std::abort()

namespace fuzz {

class Monitor : public pc::Monitor {
public:
    int beeps = 0;
    std::function<void(bool)> on_key_wanted;
    void frame(std::uint64_t) override {}
    void key_wanted(bool blocking) override {
        if (on_key_wanted) on_key_wanted(blocking);
    }
    void event(const pc::TraceEvent&) override {}
    void beep() override { ++beeps; }
};

inline Monitor& monitor() {
    static Monitor instance;
    return instance;
}

inline const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "kiv-fuzz-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return std::filesystem::path(name);
    }();
    return path;
}

// A fresh machine with `heap_kb` of DOS memory, C: in the process's folder.
inline void boot(std::uint32_t heap_kb = 512) {
    pc::machine().set_monitor(nullptr);
    pc::MachineConfig config{"FUZZ"};
    config.heap_kb = heap_kb;
    pc::machine().boot(config);
    pc::machine().dos().reset(folder());
    monitor() = Monitor{};
    pc::machine().set_monitor(&monitor());
}

// The text screen with every cell its own, so that a stray write shows, and the keyboard empty.
// Returns the screen as painted.
inline std::array<std::uint8_t, 4000> paint_screen() {
    pc::Memory& memory = pc::machine().memory;
    for (std::uint16_t cell = 0; cell < 2000; ++cell) {
        memory.pokew(pc::text_segment, static_cast<std::uint16_t>(cell * 2),
                     static_cast<std::uint16_t>((cell * 7 + 1) & 0x7FFF));
    }
    std::array<std::uint8_t, 4000> painted{};
    memory.read_block(pc::text_segment, 0, painted);
    pc::machine().keyboard().reset();
    return painted;
}

inline std::span<const std::uint8_t> screen() {
    return pc::machine().memory.linear_view(pc::text_segment * 16u, 4000);
}

// Every cell outside cells first to end - 1 (counted through the screen, row by row) as painted.
inline bool same_outside(const std::array<std::uint8_t, 4000>& painted, int first, int end) {
    const auto now = screen();
    const auto from = static_cast<std::size_t>(first) * 2, to = static_cast<std::size_t>(end) * 2;
    return std::memcmp(now.data(), painted.data(), from) == 0 &&
           std::memcmp(now.data() + to, painted.data() + to, painted.size() - to) == 0;
}

inline void put_file(const std::string& name, std::span<const std::uint8_t> bytes) {
    std::ofstream(folder() / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
