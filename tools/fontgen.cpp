// fontgen <out.cpp> [font-dir]: rasterises the PC ROM fonts from Debian's pixel-exact TrueType
// conversions (fonts-pc, fonts-pc-extra) into the code-page-437 tables of pc/fonts.h.
// The fonts are outlines of square pixels, so a monochrome render at their native pixel size
// gives back the ROM bits exactly.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "pc/cp437.h"

namespace {

constexpr const char* default_font_dir = "/usr/share/fonts/pc";

struct FontSpec {
    const char* file;
    const char* package;
    int width;   // cell width in pixels
    int height;  // cell height in pixels, also the pixel size to render at
};

constexpr FontSpec vga8{"Px_IBM_VGA8.ttf", "fonts-pc", 8, 16};
constexpr FontSpec vga9{"Px_IBM_VGA9.ttf", "fonts-pc", 9, 16};
constexpr FontSpec bios{"Px_IBM_BIOS.ttf", "fonts-pc-extra", 8, 8};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One glyph: each row's pixels as bits, the leftmost pixel in bit (width - 1).
using Glyph = std::vector<std::uint32_t>;

class Library {
public:
    Library() {
        if (FT_Init_FreeType(&library_) != 0) throw Failure("cannot start FreeType");
    }
    ~Library() { FT_Done_FreeType(library_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    FT_Library get() const { return library_; }

private:
    FT_Library library_ = nullptr;
};

class Face {
public:
    Face(FT_Library library, const std::filesystem::path& path, const FontSpec& font) {
        if (FT_New_Face(library, path.c_str(), 0, &face_) != 0) {
            throw Failure("cannot read the font " + path.string() + ": reinstall the Debian package " +
                          font.package);
        }
        if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(font.height)) != 0) {
            throw Failure("the font " + path.string() + " has no " + std::to_string(font.height) +
                          "-pixel size");
        }
    }
    ~Face() { FT_Done_Face(face_); }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return face_; }

private:
    FT_Face face_ = nullptr;
};

std::string hex(unsigned value, int digits) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase;
    s.width(digits);
    s.fill('0');
    s << value;
    return s.str();
}

std::array<Glyph, 256> rasterise(FT_Library library, const std::filesystem::path& dir, const FontSpec& font) {
    const std::filesystem::path path = dir / font.file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw Failure(std::string("the font ") + path.string() + " is missing: install the Debian package " +
                      font.package + " (apt-get install " + font.package + ")");
    }
    const Face face(library, path, font);
    FT_Face f = face.get();
    const int ascender = static_cast<int>(f->size->metrics.ascender >> 6);

    std::array<Glyph, 256> glyphs;
    for (int code = 0; code < 256; ++code) {
        Glyph& glyph = glyphs[static_cast<std::size_t>(code)];
        glyph.assign(static_cast<std::size_t>(font.height), 0);
        if (code == 0) continue;  // the ROM's code 0 is blank

        const char32_t character = pc::cp437_to_unicode(static_cast<std::uint8_t>(code));
        const FT_UInt index = FT_Get_Char_Index(f, static_cast<FT_ULong>(character));
        const std::string what = "code " + hex(static_cast<unsigned>(code), 2) + " (U+" +
                                 hex(static_cast<unsigned>(character), 4).substr(2) + ") of " + path.string();
        if (index == 0) throw Failure("no glyph for " + what);
        if (FT_Load_Glyph(f, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            throw Failure("cannot render " + what);
        }
        const FT_Bitmap& bitmap = f->glyph->bitmap;
        if (bitmap.rows == 0 || bitmap.width == 0) continue;  // a blank glyph (20h, FFh)
        if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.pitch <= 0) {
            throw Failure("no top-down monochrome bitmap for " + what);
        }

        const int left = f->glyph->bitmap_left;
        const int top = ascender - f->glyph->bitmap_top;
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            for (unsigned x = 0; x < bitmap.width; ++x) {
                if ((row[x / 8] & (0x80u >> (x % 8))) == 0) continue;
                const int cx = left + static_cast<int>(x);
                const int cy = top + static_cast<int>(y);
                // A pixel outside the cell means the font is not the one we expect; silently
                // clipping it would ship a wrong glyph.
                if (cx < 0 || cx >= font.width || cy < 0 || cy >= font.height) {
                    throw Failure("pixel (" + std::to_string(cx) + ", " + std::to_string(cy) + ") of " +
                                  what + " lies outside the " + std::to_string(font.width) + " x " +
                                  std::to_string(font.height) + " cell");
                }
                glyph[static_cast<std::size_t>(cy)] |= 1u << (font.width - 1 - cx);
            }
        }
    }
    return glyphs;
}

void write_table(std::ostream& out, const char* name, const char* element,
                 const std::array<Glyph, 256>& glyphs, int height, int digits) {
    out << "const std::array<std::array<" << element << ", " << height << ">, 256> " << name << "{{\n";
    for (std::size_t code = 0; code < 256; ++code) {
        out << "    {{";
        for (int y = 0; y < height; ++y) {
            out << (y == 0 ? "" : ", ") << hex(glyphs[code][static_cast<std::size_t>(y)], digits);
        }
        out << "}},  // " << hex(static_cast<unsigned>(code), 2) << "\n";
    }
    out << "}};\n\n";
}

void run(const std::filesystem::path& out_path, const std::filesystem::path& font_dir) {
    const Library library;
    const auto vga_8x16 = rasterise(library.get(), font_dir, vga8);
    const auto vga_9x16 = rasterise(library.get(), font_dir, vga9);
    const auto bios_8x8 = rasterise(library.get(), font_dir, bios);

    std::ostringstream text;
    text << "// Generated by fontgen from Px_IBM_VGA8, Px_IBM_VGA9 and Px_IBM_BIOS (fonts-pc, "
            "fonts-pc-extra,\n"
            "// CC BY-SA 4.0). Do not edit.\n\n"
            "#include \"pc/fonts.h\"\n\n"
            "namespace pc::fonts {\n\n";
    write_table(text, "vga_8x16", "std::uint8_t", vga_8x16, 16, 2);
    write_table(text, "bios_8x8", "std::uint8_t", bios_8x8, 8, 2);
    write_table(text, "vga_9x16", "std::uint16_t", vga_9x16, 16, 3);
    text << "}  // namespace pc::fonts\n";

    // Written beside the target and renamed, so that a failed run never leaves half a table
    // for the build to compile.
    std::filesystem::path temp = out_path;
    temp += ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file) throw Failure("cannot create " + temp.string());
        file << text.str();
        file.close();
        if (!file) throw Failure("cannot write " + temp.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, out_path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw Failure("cannot write " + out_path.string());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: fontgen OUT.cpp [FONT-DIR]\n"
                     "Rasterises the PC ROM fonts (default folder "
                  << default_font_dir << ") into C++ tables.\n";
        return 64;
    }
    try {
        run(argv[1], argc == 3 ? argv[2] : default_font_dir);
    } catch (const std::exception& e) {
        std::cerr << "fontgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
