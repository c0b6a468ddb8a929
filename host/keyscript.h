// Key scripts: what a headless run types, when, and when it takes its pictures.
//
//   Enter Down "Night.Owl" wait 500ms { Down Down } snap menu   # a comment
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"

namespace host {

// One key of a script: a character of "text", typed as the key that gives it, or a named key
// pressed with its modifiers under the BIOS's rules (so the locks apply to it as to a person's).
struct ScriptKey {
    bool text = false;
    char32_t character = 0;
    pc::KeyChord chord;
};

struct ScriptItem {
    enum class Kind : std::uint8_t { keys, wait, snap };
    Kind kind = Kind::keys;
    std::vector<ScriptKey> keys;  // one key, or a group pressed together
    pc::nanoseconds wait_ns = 0;
    std::string snap_name;
    int line = 0;
};

struct ScriptError {
    int line = 0;
    std::string message;
};

// A key script's key name: Enter, Esc, Tab, Bksp, Space, Up, Down, Left, Right, Home, End,
// PgUp, PgDn, Ins, Del (the grey keys), F1-F12, a single letter, digit or symbol, with Ctrl+,
// Alt+ or Shift+ before. Case-blind. None for a name, or a combination, the BIOS gives nothing for.
std::optional<pc::KeyChord> chord_for_name(std::string_view name);

// Parses a whole script. On a malformed script returns false with the line and what is wrong.
bool parse_key_script(std::string_view text, std::vector<ScriptItem>& items, ScriptError& error);

// Feeds a parsed script into the machine: a key (or group) once the BIOS buffer is empty and the
// waits before it have passed; a snap the next time the program looks for a key and finds none,
// or at the end of the run when it never does again. A group of more keys than the buffer's 15 is
// typed as a person mashing the keyboard would: the keys that find it full are dropped with the
// BIOS's beep.
class ScriptFeeder {
public:
    explicit ScriptFeeder(std::vector<ScriptItem> items = {}) : items_(std::move(items)) {}

    // Called at frame boundaries (looking = false) and when the program finds the buffer empty
    // (looking = true). `take_snap` is called for each snap that falls due.
    template <typename Snap>
    void pump(pc::nanoseconds now, pc::Keyboard& keyboard, bool looking, Snap&& take_snap) {
        while (next_ < items_.size()) {
            ScriptItem& item = items_[next_];
            if (item.kind == ScriptItem::Kind::wait) {
                const pc::nanoseconds from = not_before_ > anchor_ ? not_before_ : anchor_;
                // Waits past any clock's reach add up to never, not to a time that wrapped round.
                not_before_ = item.wait_ns > never - from ? never : from + item.wait_ns;
                anchor_ = not_before_;
                ++next_;
                continue;
            }
            if (now < not_before_ || !keyboard.empty()) return;
            if (item.kind == ScriptItem::Kind::snap) {
                if (!looking) return;
                take_snap(item.snap_name);
                anchor_ = now;
                ++next_;
                continue;
            }
            for (const ScriptKey& key : item.keys) {
                if (key.text) {
                    keyboard.type(key.character);
                } else {
                    keyboard.press_chord(key.chord);
                }
            }
            anchor_ = now;
            ++next_;
            return;
        }
    }

    // Snaps that stand before the first key: taken before the program starts.
    template <typename Snap>
    void leading_snaps(Snap&& take_snap) {
        while (next_ < items_.size() && items_[next_].kind == ScriptItem::Kind::snap) {
            take_snap(items_[next_].snap_name);
            ++next_;
        }
    }

    // At the end of the run: the snaps left when no key is left, which the program, having
    // ended, will never look for a key to take. Snaps behind a key never fed stay untaken.
    template <typename Snap>
    void trailing_snaps(Snap&& take_snap) {
        for (std::size_t i = next_; i < items_.size(); ++i) {
            if (items_[i].kind == ScriptItem::Kind::keys) return;
        }
        for (; next_ < items_.size(); ++next_) {
            if (items_[next_].kind == ScriptItem::Kind::snap) take_snap(items_[next_].snap_name);
        }
    }

    bool used_up() const { return next_ >= items_.size(); }
    bool takes_snaps() const {
        for (const ScriptItem& item : items_) {
            if (item.kind == ScriptItem::Kind::snap) return true;
        }
        return false;
    }

private:
    static constexpr pc::nanoseconds never = std::numeric_limits<pc::nanoseconds>::max();
    std::vector<ScriptItem> items_;
    std::size_t next_ = 0;
    pc::nanoseconds anchor_ = 0;
    pc::nanoseconds not_before_ = 0;
};

}  // namespace host
