// What the fuzz targets that run on the machine share: a booted PC whose C: is a folder of the
// process's own, removed again at exit, and a monitor that counts what it is told.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "pc/dos.h"
#include "pc/machine.h"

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
    void event(std::string_view, std::string_view) override {}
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

inline void put_file(const std::string& name, std::span<const std::uint8_t> bytes) {
    std::ofstream(folder() / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
