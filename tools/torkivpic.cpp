// torkivpic: makes the intro's picture trailer from two text sources.
//   torkivpic --palette COLOURS.pal --picture PIXELS.pix --out TORKIV.PIC [--png PREVIEW.png [--scale N]]
// The trailer is the 64000 pixel bytes, top row first, then the 768 bytes of the colour table in
// 6-bit DAC values: the last 64768 bytes the intro reads back from its own executable.
//
// Colour table source, one statement a line ('#' starts a comment):
//   N R G B                 entry N
//   N-M R1 G1 B1 R2 G2 B2   entries N to M, a straight ramp from the first colour to the second
// Every entry 0-255 is given exactly once; values are 0-63.
//
// Picture source: lines "key C N" bind the character C to colour index N, then the line
// "pixels" and exactly 200 lines of 320 characters, each a bound character. Any fault fails the
// run and writes nothing.
#include <png.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr int ENTRIES = 256;

using Palette = std::array<std::array<std::uint8_t, 3>, ENTRIES>;
using Pixels = std::vector<std::uint8_t>;

struct Error {
    std::string text;
};

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

std::optional<int> number(std::string_view word, int low, int high) {
    int value = 0;
    const auto [end, fault] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (fault != std::errc() || end != word.data() + word.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string where(const std::string& path, std::size_t line) {
    return path + ":" + std::to_string(line + 1) + ": ";
}

// Rounds half away from zero, so a ramp reads the same from either end.
std::uint8_t ramp_value(int from, int to, int step, int steps) {
    const int span = (to - from) * step;
    const int offset = span >= 0 ? (2 * span + steps) / (2 * steps) : -((-2 * span + steps) / (2 * steps));
    return static_cast<std::uint8_t>(from + offset);
}

Palette parse_palette(const std::string& path, const std::string& text) {
    Palette palette{};
    std::array<bool, ENTRIES> given{};
    const auto lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto hash = lines[n].find('#');
        const auto words = words_of(std::string_view(lines[n]).substr(0, hash));
        if (words.empty()) continue;
        const auto dash = words[0].find('-');
        const auto first = number(std::string_view(words[0]).substr(0, dash), 0, ENTRIES - 1);
        const auto last = dash == std::string::npos
                              ? first
                              : number(std::string_view(words[0]).substr(dash + 1), 0, ENTRIES - 1);
        if (!first || !last || *last < *first)
            throw Error{where(path, n) + "\"" + words[0] + "\" is not an entry (0-255) or a range N-M"};
        const std::size_t wanted = *first == *last ? 4 : 7;
        if (words.size() != wanted)
            throw Error{where(path, n) + (wanted == 4 ? "an entry takes three values, red green blue"
                                                      : "a range takes two colours, six values")};
        std::array<int, 6> v{};
        for (std::size_t i = 1; i < wanted; ++i) {
            const auto value = number(words[i], 0, 63);
            if (!value) throw Error{where(path, n) + "\"" + words[i] + "\" is not a DAC value (0-63)"};
            v[i - 1] = *value;
        }
        if (wanted == 4) v = {v[0], v[1], v[2], v[0], v[1], v[2]};
        const int steps = *last - *first;
        for (int e = *first; e <= *last; ++e) {
            if (given[static_cast<std::size_t>(e)])
                throw Error{where(path, n) + "entry " + std::to_string(e) + " is given twice"};
            given[static_cast<std::size_t>(e)] = true;
            for (std::size_t c = 0; c < 3; ++c)
                palette[static_cast<std::size_t>(e)][c] = steps == 0
                                                              ? static_cast<std::uint8_t>(v[c])
                                                              : ramp_value(v[c], v[c + 3], e - *first, steps);
        }
    }
    for (int e = 0; e < ENTRIES; ++e)
        if (!given[static_cast<std::size_t>(e)])
            throw Error{path + ": entry " + std::to_string(e) + " is not given"};
    return palette;
}

Pixels parse_picture(const std::string& path, const std::string& text) {
    std::array<int, 256> key;
    key.fill(-1);
    const auto lines = split_lines(text);
    std::size_t n = 0;
    for (; n < lines.size(); ++n) {
        const auto& line = lines[n];
        if (line.empty() || line[0] == '#') continue;
        if (line == "pixels") break;
        const auto words = words_of(line);
        if (words.size() != 3 || words[0] != "key" || words[1].size() != 1)
            throw Error{where(path, n) + "expected \"key C N\" or \"pixels\""};
        const auto index = number(words[2], 0, ENTRIES - 1);
        if (!index) throw Error{where(path, n) + "\"" + words[2] + "\" is not a colour index (0-255)"};
        const auto c = static_cast<unsigned char>(words[1][0]);
        if (key[c] >= 0) throw Error{where(path, n) + "'" + words[1] + "' is bound twice"};
        key[c] = *index;
    }
    if (n == lines.size()) throw Error{path + ": no \"pixels\" line"};
    ++n;
    if (lines.size() - n != HEIGHT)
        throw Error{path + ": " + std::to_string(lines.size() - n) + " rows of pixels, expected " +
                    std::to_string(HEIGHT)};
    Pixels pixels;
    pixels.reserve(WIDTH * HEIGHT);
    for (; n < lines.size(); ++n) {
        const auto& line = lines[n];
        if (line.size() != WIDTH)
            throw Error{where(path, n) + std::to_string(line.size()) + " pixels in the row, expected " +
                        std::to_string(WIDTH)};
        for (std::size_t x = 0; x < line.size(); ++x) {
            const int index = key[static_cast<unsigned char>(line[x])];
            if (index < 0)
                throw Error{where(path, n) + "column " + std::to_string(x + 1) + ": '" + line[x] +
                            "' has no key"};
            pixels.push_back(static_cast<std::uint8_t>(index));
        }
    }
    return pixels;
}

void write_trailer(const std::string& path, const Pixels& pixels, const Palette& palette) {
    std::string bytes(pixels.begin(), pixels.end());
    for (const auto& entry : palette)
        for (const auto v : entry) bytes += static_cast<char>(v);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Error{"cannot write " + path};
}

// A preview as the display shows it, each pixel a square of scale × scale.
void write_png(const std::string& path, const Pixels& pixels, const Palette& palette, int scale) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw Error{"cannot write " + path};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const auto width = static_cast<std::size_t>(WIDTH * scale);
    std::vector<png_byte> row(width * 3);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(HEIGHT * scale), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < HEIGHT * scale; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                const auto& rgb = palette[pixels[static_cast<std::size_t>(y / scale * WIDTH) +
                                                 x / static_cast<std::size_t>(scale)]];
                for (std::size_t c = 0; c < 3; ++c)
                    row[x * 3 + c] = static_cast<png_byte>((rgb[c] << 2) | (rgb[c] >> 4));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) throw Error{"cannot write " + path};
}

int usage() {
    std::cerr << "usage: torkivpic --palette COLOURS.pal --picture PIXELS.pix --out TORKIV.PIC"
                 " [--png PREVIEW.png [--scale N]]\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    std::string palette_path, picture_path, out_path, png_path;
    int scale = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--palette") {
            palette_path = value;
        } else if (arg == "--picture") {
            picture_path = value;
        } else if (arg == "--out") {
            out_path = value;
        } else if (arg == "--png") {
            png_path = value;
        } else if (arg == "--scale") {
            const auto n = number(value, 1, 8);
            if (!n) {
                std::cerr << "torkivpic: the scale is a whole number from 1 to 8\n";
                return 64;
            }
            scale = *n;
        } else {
            return usage();
        }
    }
    if (palette_path.empty() || picture_path.empty() || out_path.empty()) return usage();
    try {
        const auto palette_text = read_text(palette_path);
        if (!palette_text) throw Error{"cannot read " + palette_path};
        const auto picture_text = read_text(picture_path);
        if (!picture_text) throw Error{"cannot read " + picture_path};
        const Palette palette = parse_palette(palette_path, *palette_text);
        const Pixels pixels = parse_picture(picture_path, *picture_text);
        write_trailer(out_path, pixels, palette);
        if (!png_path.empty()) write_png(png_path, pixels, palette, scale);
    } catch (const Error& e) {
        std::cerr << "torkivpic: " << e.text << "\n";
        if (!out_path.empty()) std::remove(out_path.c_str());
        return 1;
    }
    return 0;
}
