// DOS names: whatever a program passes, the host path it stands for lies inside the start
// folder, and creating, opening and removing by that name touch nothing outside it.
//
// The folder tree: root/start is C:\ with a file, a folder and a folder inside that; root/outside
// is its neighbour, which must stay empty. Input: what to do (first byte), then the name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_machine.h"

namespace {

namespace fs = std::filesystem;

fs::path root() { return fuzz::folder(); }
fs::path start() { return root() / "start"; }

bool inside(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    const fs::path relative = normal.lexically_relative(start());
    if (relative.empty()) return false;
    for (const fs::path& part : relative) {
        if (part == "..") return false;
    }
    return true;
}

// Everything under the start folder that is not the tree's own goes again.
void tidy(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const bool ours = name == "FILE.TXT" || name == "Sub" || name == "déjà";
        if (!ours) {
            fs::remove_all(entry.path());
        } else if (entry.is_directory()) {
            tidy(entry.path());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fs::create_directories(start() / "Sub" / "déjà");
    fs::create_directories(root() / "outside");
    std::ofstream(start() / "FILE.TXT") << "a file\r\n";
    std::ofstream(start() / "Sub" / "FILE.TXT") << "another\r\n";
    fuzz::boot();
    pc::machine().dos().reset(start());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
    pc::Dos& dos = pc::machine().dos();

    for (const bool must_exist : {true, false}) {
        fs::path host;
        const pc::DosResult where = dos.resolve(name, host, must_exist);
        if (where.ok()) CHECK(inside(host) || host.lexically_normal() == start().lexically_normal());
    }
    pc::DosResult opened{};
    switch (data[0] % 4) {
        case 0:
            opened = dos.open(name, pc::OpenMode::read);
            break;
        case 1:
            opened = dos.create(name);
            break;
        case 2:
            opened = dos.open(name, pc::OpenMode::read_write);
            break;
        case 3:
            dos.remove(name);
            break;
    }
    if (opened.ok()) {
        const std::uint8_t byte = 'x';
        dos.write(static_cast<std::uint16_t>(opened.value), std::span<const std::uint8_t>(&byte, 1));
        dos.close(static_cast<std::uint16_t>(opened.value));
    }
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root())) {
        ++entries;
        const std::string entry_name = entry.path().filename().string();
        CHECK(entry_name == "start" || entry_name == "outside");
    }
    CHECK(entries == 2);
    CHECK(fs::is_empty(root() / "outside"));
    tidy(start());
    if (!fs::exists(start() / "FILE.TXT")) std::ofstream(start() / "FILE.TXT") << "a file\r\n";
    if (!fs::exists(start() / "Sub" / "déjà")) fs::create_directories(start() / "Sub" / "déjà");
    if (!fs::exists(start() / "Sub" / "FILE.TXT"))
        std::ofstream(start() / "Sub" / "FILE.TXT") << "another\r\n";
    return 0;
}
