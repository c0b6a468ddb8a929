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
#include "pc/cp437.h"
#include "pc/keyboard.h"

namespace host {

// A parsed script, kept about as small as its text: one 16-byte step for each key, run of
// text, group, wait and snap, with the text and the snap names once in a pool beside them.
class KeyScript {
public:
    enum class Kind : std::uint8_t {
        key,    // a named key pressed with its modifiers under the BIOS's rules (so the locks apply)
        text,   // "text": each character typed in turn as the key that gives it, whatever the locks
        group,  // the keys and text of the steps after it, pressed together
        wait,
        snap,
    };

    class Step {
    public:
        Kind kind() const { return kind_; }
        int line() const { return static_cast<int>(line_); }
        pc::KeyChord chord() const;  // key
        pc::nanoseconds wait_ns() const { return kind_ == Kind::wait ? value_ : 0; }
        // group: how many of the steps after it (keys and text) belong to it.
        std::size_t group_size() const { return kind_ == Kind::group ? static_cast<std::size_t>(value_) : 0; }

    private:
        friend class KeyScript;
        friend class KeyScriptBuilder;
        std::int64_t value_ = 0;  // wait: its time; group: its size; text, snap: where in the pool
        std::uint32_t line_ = 0;
        std::uint32_t size_ = 0;  // text, snap: bytes in the pool
        Kind kind_ = Kind::key;
        std::uint8_t scan_ = 0;
        std::uint8_t modifiers_ = 0;
    };

    const std::vector<Step>& steps() const { return steps_; }
    // text: its characters in UTF-8; snap: the name.
    std::string_view text(const Step& step) const;
    bool empty() const { return steps_.empty(); }

private:
    friend class KeyScriptBuilder;
    std::vector<Step> steps_;
    std::string pool_;
};

struct ScriptError {
    int line = 0;
    std::string message;
};

// A key script's key name: Enter, Esc, Tab, Bksp, Space, Up, Down, Left, Right, Home, End,
// PgUp, PgDn, Ins, Del (the grey keys), F1-F12, a single letter, digit or symbol, with Ctrl+,
// Alt+ or Shift+ before. Case-blind. None for a name, or a combination, the BIOS gives nothing for.
std::optional<pc::KeyChord> chord_for_name(std::string_view name);

// The longest script read or parsed; a longer one is refused rather than held in memory.
inline constexpr std::size_t max_script_bytes = std::size_t{16} << 20;

// Parses a whole script in one pass. On a malformed script returns false with the line and what
// is wrong, any piece of the script it quotes shown with its control bytes escaped.
bool parse_key_script(std::string_view text, KeyScript& script, ScriptError& error);

// Feeds a parsed script into the machine: a key (or group) once the BIOS buffer is empty and the
// waits before it have passed; a snap the next time the program looks for a key and finds none,
// or at the end of the run when it never does again. A snap after the script's last key shows
// where the program comes to rest: a program that only tests for a key (a fade, an animation)
// does not take it, one that waits for a key or ends does. A group of more keys than the buffer's 15 is
// typed as a person mashing the keyboard would: the keys that find it full are dropped with the
// BIOS's beep.
class ScriptFeeder {
public:
    explicit ScriptFeeder(KeyScript script = {}) : script_(std::move(script)) {}

    // Called at frame boundaries (looking = false) and when the program finds the buffer empty
    // (looking = true; waiting = false when it only tested for a key). `take_snap` is called for
    // each snap that falls due.
    template <typename Snap>
    void pump(pc::nanoseconds now, pc::Keyboard& keyboard, bool looking, Snap&& take_snap,
              bool waiting = true) {
        const std::vector<KeyScript::Step>& steps = script_.steps();
        while (next_ < steps.size()) {
            const KeyScript::Step& step = steps[next_];
            if (step.kind() == KeyScript::Kind::wait) {
                const pc::nanoseconds from = not_before_ > anchor_ ? not_before_ : anchor_;
                // Waits past any clock's reach add up to never, not to a time that wrapped round.
                not_before_ = step.wait_ns() > never - from ? never : from + step.wait_ns();
                anchor_ = not_before_;
                ++next_;
                continue;
            }
            if (now < not_before_ || !keyboard.empty()) return;
            if (step.kind() == KeyScript::Kind::snap) {
                if (!looking || (!waiting && no_keys_after(next_))) return;
                take_snap(std::string(script_.text(step)));
                anchor_ = now;
                ++next_;
                continue;
            }
            if (step.kind() == KeyScript::Kind::text) {
                // One character at a time, each into an emptied buffer as a key of its own.
                const std::string_view text = script_.text(step).substr(in_text_);
                const auto [character, length] = pc::decode_utf8(text);
                keyboard.type(character);
                in_text_ += length;
                if (in_text_ >= script_.text(step).size()) {
                    in_text_ = 0;
                    ++next_;
                }
            } else if (step.kind() == KeyScript::Kind::group) {
                for (std::size_t k = 1; k <= step.group_size(); ++k) press(steps[next_ + k], keyboard);
                next_ += 1 + step.group_size();
            } else {
                press(step, keyboard);
                ++next_;
            }
            anchor_ = now;
            return;
        }
    }

    // Snaps that stand before the first key: taken before the program starts.
    template <typename Snap>
    void leading_snaps(Snap&& take_snap) {
        const std::vector<KeyScript::Step>& steps = script_.steps();
        while (next_ < steps.size() && steps[next_].kind() == KeyScript::Kind::snap) {
            take_snap(std::string(script_.text(steps[next_])));
            ++next_;
        }
    }

    // At the end of the run: the snaps left when no key is left, which the program, having
    // ended, will never look for a key to take. Snaps behind a key never fed stay untaken.
    template <typename Snap>
    void trailing_snaps(Snap&& take_snap) {
        if (!no_keys_after(next_)) return;
        const std::vector<KeyScript::Step>& steps = script_.steps();
        for (; next_ < steps.size(); ++next_) {
            if (steps[next_].kind() == KeyScript::Kind::snap)
                take_snap(std::string(script_.text(steps[next_])));
        }
    }

    bool used_up() const { return next_ >= script_.steps().size(); }
    bool takes_snaps() const {
        for (const KeyScript::Step& step : script_.steps()) {
            if (step.kind() == KeyScript::Kind::snap) return true;
        }
        return false;
    }

private:
    // Only waits and snaps from `from` on: the script's keys are all fed.
    bool no_keys_after(std::size_t from) const {
        const std::vector<KeyScript::Step>& steps = script_.steps();
        for (std::size_t i = from; i < steps.size(); ++i) {
            const KeyScript::Kind kind = steps[i].kind();
            if (kind != KeyScript::Kind::wait && kind != KeyScript::Kind::snap) return false;
        }
        return true;
    }

    static constexpr pc::nanoseconds never = std::numeric_limits<pc::nanoseconds>::max();

    // A key or a run of text of a group: all of it at once.
    void press(const KeyScript::Step& step, pc::Keyboard& keyboard) const {
        if (step.kind() == KeyScript::Kind::key) {
            keyboard.press_chord(step.chord());
            return;
        }
        for (std::string_view text = script_.text(step); !text.empty();) {
            const auto [character, length] = pc::decode_utf8(text);
            keyboard.type(character);
            text.remove_prefix(length);
        }
    }

    KeyScript script_;
    std::size_t next_ = 0;
    std::size_t in_text_ = 0;  // bytes of the text step at next_ already typed
    pc::nanoseconds anchor_ = 0;
    pc::nanoseconds not_before_ = 0;
};

}  // namespace host
