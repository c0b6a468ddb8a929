// SBLASTER.000: any driver file either loads or stops the program with the run-time error it
// amounts to, leaving the heap as it was. A loaded driver then has its image damaged in memory
// and every call made on it: each does its work or stops with error 209, never runs anything
// else, and REMOVEOVL gives back every byte.
//
// Input: a count of damaged words (first byte, 0 to 7), three bytes for each (offset in the
// block, low and high, and the value's low byte), then the driver file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_machine.h"
#include "music/goldplay.h"
#include "music/player.h"
#include "pc/heap.h"
#include "tests/music/modgen.h"

namespace {

bool stops_with(int code, void (*call)()) {
    try {
        call();
    } catch (const pc::ProgramExit& stop) {
        CHECK(stop.code == code);
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t damaged = data[0] % 8;
    if (size < 1 + 3 * damaged) return 0;
    const std::span<const std::uint8_t> file(data + 1 + 3 * damaged, size - 1 - 3 * damaged);

    fuzz::boot();
    static const std::vector<std::uint8_t> module = modgen::build(modgen::beat_module());
    fuzz::put_file("TORKIV.000", module);
    fuzz::put_file("SBLASTER.000", file);
    pc::Heap& heap = pc::machine().heap();
    const std::uint32_t free_at_start = heap.total_free();

    try {
        music::LOADOVL("SBLASTER.000");
    } catch (const pc::ProgramExit& stop) {
        CHECK(stop.code == 100 || stop.code == 201 || stop.code == 209);
        CHECK(!music::driver_loaded());
        CHECK(heap.total_free() == free_at_start);
        return 0;
    }
    CHECK(music::driver_loaded());
    CHECK(heap.total_free() + 40'000 <= free_at_start);

    music::SETSYS(data[0] >> 3, 37, 1, 7, 0x220);
    const std::uint16_t segment = music::driver_segment();
    for (std::size_t k = 0; k < damaged; ++k) {
        const std::uint8_t* poke = data + 1 + 3 * k;
        const auto offset = static_cast<std::uint16_t>((poke[0] | poke[1] << 8) % 40'000);
        pc::pokeb(segment, offset, poke[2]);
    }

    // In the intro's order; a damaged entry stops the program, and the intro ends with it.
    bool stopped = stops_with(209, music::INITIALIZE);
    if (!stopped) stopped = stops_with(209, [] { music::LOADMODULE("TORKIV.000"); });
    if (!stopped) {
        CHECK(music::ERROR() == 0 || music::ERROR() == music::driver_error_unreadable ||
              music::ERROR() == music::driver_error_busy || music::ERROR() == music::driver_error_memory);
        stopped = stops_with(209, music::STARTPLAYING);
    }
    if (!stopped) {
        pc::machine().clock.advance(pc::frame_ns * 8);
        for (std::uint16_t channel = 0; channel <= 5; ++channel) {
            const std::uint16_t bar = music::BOPBAR(channel);
            if (channel == 0 || channel == 5) CHECK(bar == 0);
        }
        music::MASTERVOLUME(data[0]);
        stopped = stops_with(209, music::STOPPLAYING);
    }
    if (!stopped) stopped = stops_with(209, music::DEALLOC);
    music::REMOVEOVL();
    CHECK(!music::driver_loaded());
    CHECK(!music::player().playing());
    CHECK(heap.total_free() == free_at_start);
    return 0;
}
