#include "host/web/web_keys.h"

#include <utility>

#include "pc/cp437.h"

namespace host {

bool web_key_event(std::string_view code, bool down, std::string_view key, bool ctrl_or_alt,
                   pc::KeyEvent& event) {
    const PcKey pc_key = pc_key_for_code(code);
    if (pc_key.scan == 0) return false;
    event = pc::KeyEvent{pc_key.scan, pc_key.extended, down, {}};
    if (!down || ctrl_or_alt || !pc::is_layout_key(pc_key.scan, pc_key.extended) || key.empty()) return true;
    // A key's own text is one character; longer values name the key ("Shift", "Dead").
    const auto [character, length] = pc::decode_utf8(key);
    if (length == key.size() && character >= 0x20) event.text = std::u32string(1, character);
    return true;
}

}  // namespace host
