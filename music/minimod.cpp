// MiniMod on the player: the five operations, the machine's outputs, the module in DOS memory.
#include "music/minimod.h"

#include <array>
#include <string>
#include <vector>

#include "music/kit.h"
#include "music/player.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/machine.h"

namespace music {

namespace {

struct Device {
    const char* name;
    Output output;
    bool present;  // on this machine: one printer port, LPT1, and a Sound Blaster at 220h
};

// By device number. Every output sounds with its own character when a program picks it, present
// or not: the programs do not check, and a choice that plays is kinder than one that is mute.
constexpr std::array<Device, 16> devices = {{
    {"PC Speaker", Output::speaker, true},
    {"D/A converter on LPT1", Output::dac_mono, true},
    {"D/A converter on LPT2", Output::dac_mono, false},
    {"D/A converter on LPT3", Output::dac_mono, false},
    {"D/A on 1&2   (Stereo)", Output::dac_stereo, false},
    {"D/A on 1&2     (Mono)", Output::dac_mono, false},
    {"Reserved", Output::silent, false},
    {"Sound Blaster   (220)", Output::blaster, true},
    {"Mono D/A User Defined", Output::dac_mono, false},
    {"Stereo D/A User Def", Output::dac_stereo, false},
    {"\"Stereo-on-1\"  (LPT1)", Output::dac_stereo, true},
    {"Disney Snd Src (LPT1)", Output::disney, false},
    {"Disney Snd Src (LPT2)", Output::disney, false},
    {"Disney Snd Src (LPT3)", Output::disney, false},
    {"Quad-on-one    (LPT1)", Output::dac_stereo, true},
    {"No sound", Output::silent, true},
}};

constexpr std::uint16_t loop_for_ever = 4;
constexpr std::size_t restart_byte = 951;

// The kit's state on its machine: the module's DOS memory while it is loaded.
struct MinimodKit {
    pc::far_ptr module_block{};
};
pc::far_ptr& module_block() { return pc::machine().part<MinimodKit>().module_block; }

pc::nanoseconds now() { return pc::machine().clock.now(); }

// Each kit call is a "music" event: the call's name first, then what it was given and gave.
pc::TraceEvent call_event(const char* name) {
    pc::TraceEvent event("music");
    event.with("call", name);
    return event;
}
void trace(const pc::TraceEvent& event) { pc::machine().event(event); }

// Loads the module and starts it; the status MODSETUP reports.
std::uint16_t setup(const char* name, std::uint16_t endmode, std::uint16_t slides, std::uint16_t rate,
                    std::uint16_t device) {
    Player& p = player();
    if (p.loaded()) return 2;
    std::vector<std::uint8_t> bytes;
    if (name == nullptr || !read_module_file(name, bytes)) return 1;
    const std::optional<ModLayout> layout = read_mod_layout(bytes);
    if (!layout) return 1;
    const pc::far_ptr block =
        pc::machine().heap().try_allocate(static_cast<std::uint32_t>(layout->declared_bytes));
    if (block.segment == 0) return 4;
    // The module lives in DOS memory while it plays, as the kit kept it.
    put_in_memory(block, std::span<const std::uint8_t>(bytes.data(), layout->declared_bytes));
    if (endmode == loop_for_ever) {
        // At the end of the song the kit starts again at its first position, whatever the
        // restart byte holds; libopenmpt would go where the byte points.
        bytes[restart_byte] = 0;
    }
    if (!p.load(bytes, slides == 1)) {
        pc::machine().heap().release(block);
        return 1;
    }
    module_block() = block;
    const Output output = device < devices.size() ? devices[device].output : Output::silent;
    p.start(now(), output, rate, endmode == loop_for_ever);
    return 0;
}

}  // namespace

void MODINIT() {
    attach_player();
    pc::TraceList present;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        if (devices[d].present) present.emplace_back(static_cast<std::int64_t>(d));
    }
    trace(call_event("MODINIT").with("devices", std::move(present)));
}

void MODDEVICE(std::uint16_t& dev) {
    attach_player();
    std::string list;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        if (!devices[d].present) continue;
        list += static_cast<char>('a' + d);
        list += ".    ";
        list += devices[d].name;
        list += '\n';
    }
    list += "\nSelect an output device : ";
    pc::crt::write_stdout(list);
    int key = 0;
    for (;;) {
        key = pc::crt::getch();
        if (key == 0) {
            // An extended key: its scan code follows and is no letter.
            pc::crt::getch();
            continue;
        }
        const int d = key - 'a';
        if (d >= 0 && d < static_cast<int>(devices.size()) && devices[static_cast<std::size_t>(d)].present)
            break;
    }
    const std::string echo{static_cast<char>(key), '\n'};
    pc::crt::write_stdout(echo);
    dev = key - 'a' == 15 ? device_none : static_cast<std::uint16_t>(key - 'a');
    trace(call_event("MODDEVICE").with("dev", dev));
}

void MODVOLUME(std::uint16_t v1, std::uint16_t v2, std::uint16_t v3, std::uint16_t v4) {
    attach_player();
    const std::array<std::uint16_t, 4> v{v1, v2, v3, v4};
    for (int ch = 0; ch < channels; ++ch)
        player().set_channel_volume(ch, v[static_cast<std::size_t>(ch)], now());
    trace(call_event("MODVOLUME")
              .with("args",
                    pc::TraceList{std::int64_t{v1}, std::int64_t{v2}, std::int64_t{v3}, std::int64_t{v4}}));
}

void MODSETUP(const char* name, std::uint16_t endmode, std::uint16_t slides, std::uint16_t rate,
              std::uint16_t device, std::uint16_t& status) {
    attach_player();
    status = setup(name, endmode, slides, rate, device);
    trace(call_event("MODSETUP")
              .with("args", pc::TraceList{std::string(name != nullptr ? name : ""), std::int64_t{endmode},
                                          std::int64_t{slides}, std::int64_t{rate}, std::int64_t{device}})
              .with("status", status));
}

void MODSTOP() {
    attach_player();
    Player& p = player();
    if (p.loaded()) {
        p.unload(now());
        if (module_block().segment != 0) pc::machine().heap().release(module_block());
        module_block() = {};
    }
    trace(call_event("MODSTOP"));
}

void forget_minimod() { module_block() = {}; }

}  // namespace music
