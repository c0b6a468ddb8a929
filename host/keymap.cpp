#include "host/keymap.h"

#include <array>

namespace host {

namespace {

// Every usage the table names lies below the modifiers' end, E8h.
constexpr std::size_t usages = 0xE8;

constexpr std::array<PcKey, usages> by_usage = [] {
    std::array<PcKey, usages> keys{};
    for (const PhysicalKey& key : physical_keys) keys[key.usb] = {key.scan, key.grey};
    return keys;
}();

}  // namespace

PcKey pc_key_for_usb(unsigned usage) { return usage < usages ? by_usage[usage] : PcKey{}; }

PcKey pc_key_for_code(std::string_view code) {
    if (code.empty()) return {};
    for (const PhysicalKey& key : physical_keys) {
        if (key.code == code) return {key.scan, key.grey};
    }
    return {};
}

}  // namespace host
