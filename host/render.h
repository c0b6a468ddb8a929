// The VGA state as pixels: the native raster (720 x 400 for text with 9-dot cells, 320 x 200 for
// mode 13h), 8 bits a channel widened from the DAC's 6 as (v << 2) | (v >> 4).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {
class Machine;
class Vga;
}  // namespace pc

namespace host {

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
};

constexpr std::uint8_t widen6(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// `frame` drives character blink and cursor blink: 16 frames on, 16 off.
void render(const pc::Machine& machine, std::uint64_t frame, Raster& out);
// Only the pixel rows [top, bottom) of `out` (the cell rows they lie in, for text), which holds
// a picture of the mode's size already; any other `out` is rendered whole.
void render_rows(const pc::Machine& machine, std::uint64_t frame, Raster& out, int top, int bottom);
// A text picture's rows as attribute colour numbers (0-15), 720 x 400, one byte a pixel; and the
// colour each number shows in: render() gives text_colours()[n] where this gives n.
void render_text_numbers(const pc::Machine& machine, std::uint64_t frame, std::vector<std::uint8_t>& out,
                         int top, int bottom);
std::array<std::uint32_t, 16> text_colours(const pc::Vga& vga);
std::uint32_t border_rgb(const pc::Machine& machine);

// The picture as a PNG file's bytes; false for a raster with no pixels or the wrong count.
bool encode_png(const Raster& image, std::vector<std::uint8_t>& out);
// As an output (host/output_file.h): false, with the message, when it cannot be written.
bool write_png(const char* path, const Raster& image, std::string& error);
bool write_png(const char* path, const Raster& image);
// The raw screen: text modes the 4000 bytes of page 0; mode 13h 64000 pixel bytes then the DAC.
std::vector<std::uint8_t> raw_dump(const pc::Machine& machine);

}  // namespace host
