// The VGA state to the native raster: what every picture the host makes starts from.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/budget.h"
#include "host/render.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

// A busy text screen: every code in every attribute, some of them blinking.
void fill_text(pc::Machine& machine) {
    for (std::uint16_t cell = 0; cell < 2000; ++cell) {
        machine.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2),
                             static_cast<std::uint8_t>(cell));
        machine.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2 + 1),
                             static_cast<std::uint8_t>(cell * 7));
    }
}

void text_frame(benchmark::State& state) {
    const auto machine = std::make_unique<pc::Machine>();
    machine->vga.set_mode(0x03, machine->memory);
    fill_text(*machine);
    host::Raster image;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        host::render(*machine, frame++, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
KIV_BENCHMARK(text_frame, 120);

void text_frame_50_rows(benchmark::State& state) {
    const auto machine = std::make_unique<pc::Machine>();
    machine->vga.set_mode(0x03, machine->memory);
    machine->vga.use_8x8_font(machine->memory);
    fill_text(*machine);
    host::Raster image;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        host::render(*machine, frame++, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
KIV_BENCHMARK(text_frame_50_rows, 120);

void graphics_frame(benchmark::State& state) {
    const auto machine = std::make_unique<pc::Machine>();
    machine->vga.set_mode(0x13, machine->memory);
    for (std::uint16_t i = 0; i < 64000; ++i) {
        machine->memory.pokeb(pc::graphics_segment, i, static_cast<std::uint8_t>(i * 13));
    }
    host::Raster image;
    for (auto _ : state) {
        host::render(*machine, 0, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
KIV_BENCHMARK(graphics_frame, 25);

}  // namespace
