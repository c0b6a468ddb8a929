// Modules: the kits' header checks in front of libopenmpt, the load itself, and MODSETUP from a
// file through DOS into the heap. Whatever the bytes, setup tells 0, 1 or 4, plays only what
// both checks took, and MODSTOP gives back every byte of the heap.
//
// Input: one byte for the free DOS memory (0: the default 512 KB, else that many KB), then the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_machine.h"
#include "music/minimod.h"
#include "music/player.h"
#include "pc/heap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    fuzz::boot(data[0] == 0 ? 512 : data[0]);
    fuzz::put_file("SONG.MOD", file);

    const auto layout = music::read_mod_layout(file);
    if (layout) {
        CHECK(layout->song_length >= 1 && layout->song_length <= 128);
        CHECK(layout->declared_bytes <= file.size());
    }
    music::MODINIT();
    const std::uint32_t free_before = pc::machine().heap().total_free();
    std::uint16_t status = 99;
    music::MODSETUP("SONG.MOD", 4, data[0] & 1, 10000, 7, status);
    CHECK(status == 0 || status == 1 || status == 4);
    CHECK(music::player().playing() == (status == 0));
    if (status != 0) CHECK(pc::machine().heap().total_free() == free_before);
    if (status == 0) {
        CHECK(layout.has_value());
        // A moment of the song, with the end fade's first steps.
        pc::machine().clock.advance(pc::frame_ns * 4);
        music::MODVOLUME(128, 128, 128, 128);
        CHECK(music::player().bar(0, pc::machine().clock.now()) <= music::bar_full);
    }
    std::uint16_t again = 99;
    music::MODSETUP("SONG.MOD", 4, 0, 10000, 7, again);
    CHECK(again == (status == 0 ? 2 : status));
    music::MODSTOP();
    CHECK(!music::player().loaded());
    CHECK(pc::machine().heap().total_free() == free_before);
    music::MODSTOP();
    return 0;
}
