#include "pc/dos_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include "pc/cp437.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

// What code page 437 DOS takes for upper case; letters without a capital in the code page stay.
std::uint8_t dos_upper(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
    switch (c) {
        case 0x81:
            return 0x9A;  // ü
        case 0x82:
            return 0x90;  // é
        case 0x84:
            return 0x8E;  // ä
        case 0x86:
            return 0x8F;  // å
        case 0x87:
            return 0x80;  // ç
        case 0x91:
            return 0x92;  // æ
        case 0x94:
            return 0x99;  // ö
        case 0xA4:
            return 0xA5;  // ñ
        default:
            return c;
    }
}

// Characters DOS refuses in a file or folder name.
bool valid_component(std::string_view name) {
    constexpr std::string_view refused = "\"*+,:;<=>?[]|";
    if (name.empty()) return false;
    if (name.find_first_not_of('.') == std::string_view::npos) return name == "." || name == "..";
    return std::none_of(name.begin(), name.end(), [&](char c) {
        return static_cast<std::uint8_t>(c) < 0x20 || refused.find(c) != std::string_view::npos;
    });
}

// DOS pads names with blanks and drops an empty extension: "APP. " is "APP".
std::string_view trim_component(std::string_view name) {
    if (name == "." || name == "..") return name;
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
    return name;
}

// The entry of `folder` whose DOS spelling matches `component`, case-blind; an exact spelling
// wins, then the first in name order, so the choice is the same on every run.
bool find_entry(const fs::path& folder, std::string_view component, bool folders_only, std::string& found) {
    const std::string wanted = dos_fold(component);
    std::vector<std::string> matches;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string host_name = it->path().filename().string();
        const std::string dos_name = utf8_to_cp437(host_name);
        // A host name the code page cannot spell is out of a DOS program's reach.
        if (cp437_to_utf8(dos_name) != host_name || dos_fold(dos_name) != wanted) continue;
        std::error_code kind_error;
        if (folders_only && !fs::is_directory(it->path(), kind_error)) continue;
        if (dos_name == component) {
            found = host_name;
            return true;
        }
        matches.push_back(host_name);
    }
    if (matches.empty()) return false;
    found = *std::min_element(matches.begin(), matches.end());
    return true;
}

}  // namespace

std::string dos_fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(dos_upper(static_cast<std::uint8_t>(c)));
    return folded;
}

bool is_device_name(std::string_view component) {
    const std::string base = dos_fold(component.substr(0, component.find('.')));
    static constexpr std::array<std::string_view, 12> devices{
        "CON", "NUL", "PRN", "AUX", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    return std::find(devices.begin(), devices.end(), std::string_view(base)) != devices.end();
}

std::string_view last_component(std::string_view name) {
    const std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

DosResult resolve_dos_name(const fs::path& start_folder, std::string_view name, fs::path& host_path,
                           bool must_exist) {
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        const char drive = rest[0];
        if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')))
            return {dos_error::path_not_found};
        if (drive != 'C' && drive != 'c') return {dos_error::invalid_drive};
        rest.remove_prefix(2);
    }
    if (rest.empty()) return {dos_error::file_not_found};

    std::vector<std::string_view> parts;
    for (std::size_t begin = 0;;) {
        const std::size_t cut = rest.find_first_of("\\/", begin);
        parts.push_back(
            rest.substr(begin, cut == std::string_view::npos ? std::string_view::npos : cut - begin));
        if (cut == std::string_view::npos) break;
        begin = cut + 1;
    }
    // A leading separator names the root, which is the start folder.
    if (parts.size() > 1 && parts.front().empty()) parts.erase(parts.begin());

    std::vector<std::string> climbed;  // host names of the folders below the start folder
    auto folder = [&] {
        fs::path path = start_folder;
        for (const std::string& part : climbed) path /= part;
        return path;
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (!valid_component(parts[i])) return {dos_error::path_not_found};
        const std::string_view part = trim_component(parts[i]);
        if (part.empty()) return {dos_error::path_not_found};
        if (part == ".") continue;
        if (part == "..") {
            if (climbed.empty()) return {dos_error::path_not_found};
            climbed.pop_back();
            continue;
        }
        std::string found;
        if (!last) {
            if (!find_entry(folder(), part, true, found)) return {dos_error::path_not_found};
            climbed.push_back(found);
            continue;
        }
        if (find_entry(folder(), part, false, found)) {
            host_path = folder() / found;
        } else if (must_exist) {
            return {dos_error::file_not_found};
        } else {
            host_path = folder() / cp437_to_utf8(part);
        }
        return {};
    }
    // The path ended in "." or "..": a folder.
    host_path = folder();
    return {};
}

namespace {

// Where the kernel cannot keep a walk inside a folder, no link is followed at all: each folder on
// the way and the file itself are opened without following one.
int open_without_links(int start_fd, const fs::path& relative, int flags, unsigned mode) {
    std::vector<std::string> parts;
    for (const fs::path& part : relative) {
        const std::string text = part.string();
        if (text.empty() || text == ".") continue;
        if (text == "..") {
            errno = EACCES;
            return -1;
        }
        parts.push_back(text);
    }
    int folder = ::dup(start_fd);
    if (folder < 0) return -1;
    if (parts.empty()) {
        const int fd = ::openat(folder, ".", flags | O_NOFOLLOW, mode);
        const int saved = errno;
        ::close(folder);
        errno = saved;
        return fd;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(folder, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        ::close(folder);
        if (next < 0) {
            errno = saved == ELOOP ? EACCES : saved;
            return -1;
        }
        folder = next;
    }
    const int fd = ::openat(folder, parts.back().c_str(), flags | O_NOFOLLOW, mode);
    const int saved = errno;
    ::close(folder);
    errno = saved == ELOOP ? EACCES : saved;
    return fd;
}

}  // namespace

int open_inside(const fs::path& start_folder, const fs::path& host_path, int flags, unsigned mode) {
    const fs::path relative = host_path.lexically_relative(start_folder);
    if (relative.empty() || *relative.begin() == "..") {
        errno = EACCES;
        return -1;
    }
    const int start_fd = ::open(start_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_fd < 0) return -1;
    int fd = -1;
    int saved = 0;
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(SYS_openat2)
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    fd = static_cast<int>(::syscall(SYS_openat2, start_fd, relative.c_str(), &how, sizeof how));
    saved = errno;
    // A link that leads out of the folder is refused as DOS refuses a file it may not touch.
    if (fd < 0 && saved == EXDEV) saved = EACCES;
    if (fd < 0 && (saved == ENOSYS || saved == EPERM))
        fd = open_without_links(start_fd, relative, flags, mode);
    if (fd < 0 && (saved == ENOSYS || saved == EPERM)) saved = errno;
#else
    fd = open_without_links(start_fd, relative, flags, mode);
    saved = errno;
#endif
    ::close(start_fd);
    errno = saved;
    return fd;
}

}  // namespace pc
