// The intro's picture loader over any file named TORKIV.EXE: a file holding the trailer gives its
// last 64768 bytes, the picture then the colour table; any other leaves the picture black and
// the colour table as it was. The block it fills is freshly allocated over memory left dirty on
// purpose, so a stale byte shows. The colour table is sent to the DAC either way.
//
// Input: three bytes of file length (low first, up to 128 KB), then bytes repeated to fill it
// (none: a file of zeros). Small inputs so reach files both short of and beyond the trailer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_machine.h"
#include "packintro/QELBIT.h"
#include "packintro/TORKIV.h"
#include "pc/heap.h"
#include "pc/machine.h"

using namespace packintro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t length = (data[0] | data[1] << 8 | data[2] << 16) % (128 * 1024 + 1);
    std::vector<std::uint8_t> file(length, 0);
    if (size > 3) {
        for (std::size_t k = 0; k < length; ++k) file[k] = data[3 + k % (size - 3)];
    }

    fuzz::boot();
    fuzz::put_file("TORKIV.EXE", file);
    pc::Heap& heap = pc::machine().heap();
    const std::uint32_t free_at_start = heap.total_free();

    // Dirty memory where the picture's block will go.
    const pc::far_ptr dirty = heap.allocate(QELBIT::SCREEN_BYTES);
    pc::machine().memory.fill_block(dirty.segment, dirty.offset, QELBIT::SCREEN_BYTES, 0xA5);
    heap.release(dirty);
    QELBIT::PALETTETYPE before{};
    for (std::size_t k = 0; k < before.size(); ++k) before[k] = static_cast<std::uint8_t>((k * 5 + 3) & 0x3F);
    QELBIT::DS().PALETTE = before;

    LOADPIC();

    const bool whole = length >= TRAILER_BYTES;
    const std::size_t trailer = length - (whole ? TRAILER_BYTES : 0);
    const auto picture = pc::machine().memory.linear_view(
        QELBIT::DS().VIRSCR.segment * 16u + QELBIT::DS().VIRSCR.offset, QELBIT::SCREEN_BYTES);
    for (std::size_t k = 0; k < QELBIT::SCREEN_BYTES; ++k)
        CHECK(picture[k] == (whole ? file[trailer + k] : 0));
    for (std::size_t k = 0; k < before.size(); ++k) {
        CHECK(QELBIT::DS().PALETTE[k] == (whole ? file[trailer + QELBIT::SCREEN_BYTES + k] : before[k]));
    }
    // The DAC holds the colour table, masked to its six bits.
    pc::outp(0x3C7, 0);
    for (std::size_t k = 0; k < before.size(); ++k) CHECK(pc::inp(0x3C9) == (QELBIT::DS().PALETTE[k] & 0x3F));

    heap.release(QELBIT::DS().VIRSCR);
    CHECK(heap.total_free() == free_at_start);
    // The file was closed: the next open gets the first handle after the standard five.
    const pc::DosResult again = pc::machine().dos().open("TORKIV.EXE", pc::OpenMode::read);
    CHECK(again.ok() && again.value == 5);
    pc::machine().dos().close(static_cast<std::uint16_t>(again.value));
    return 0;
}
