#include "music/kit.h"

#include <algorithm>
#include <array>

#include "music/player.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/process.h"
#include "pc/sound.h"

namespace music {

namespace {

// Every machine's player is its sound from the first frame on, so the host's audio clock and the
// player's agree from time 0. A machine booted anew runs a new program: the old run's module and
// driver are gone with its memory.
[[maybe_unused]] const bool attached_to_every_machine = [] {
    pc::on_every_machine([](pc::Machine& machine) {
        machine.set_sound_source(&machine.part<Player>());
        machine.on_boot([](pc::Machine& booting) {
            const pc::MachineScope on(booting);
            reset_music();
        });
    });
    return true;
}();

}  // namespace

void attach_player() {
    pc::Machine& machine = pc::machine();
    Player& own = machine.part<Player>();
    if (machine.sound_source() != &own) machine.set_sound_source(&own);
}

void put_in_memory(pc::far_ptr block, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t chunk = 0x8000;
    pc::Memory& memory = pc::machine().memory;
    for (std::size_t done = 0; done < bytes.size(); done += chunk) {
        const auto segment = static_cast<std::uint16_t>(block.segment + done / 16);
        const std::size_t count = std::min(chunk, bytes.size() - done);
        memory.write_block(segment, block.offset, bytes.subspan(done, count));
    }
}

void reset_music() {
    player().reset();
    forget_minimod();
    forget_goldplay();
}

bool read_module_file(std::string_view name, std::vector<std::uint8_t>& bytes) {
    pc::Dos& dos = pc::machine().dos();
    const pc::DosResult opened = dos.open(name, pc::OpenMode::read);
    if (!opened.ok()) return false;
    const auto handle = static_cast<std::uint16_t>(opened.value);
    // A pipe or a device could hold the read for ever, or give no end of bytes.
    if (!dos.is_regular_file(handle)) {
        dos.close(handle);
        return false;
    }
    std::array<std::uint8_t, 16384> chunk{};
    bool ok = true;
    for (;;) {
        const pc::DosResult got = dos.read(handle, chunk);
        if (!got.ok()) {
            ok = false;
            break;
        }
        if (got.value == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got.value);
        if (bytes.size() > pc::address_space_size) {
            ok = false;
            break;
        }
    }
    dos.close(handle);
    return ok;
}

}  // namespace music
