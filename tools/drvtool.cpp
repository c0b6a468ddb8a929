// Writes the intro's sound driver file SBLASTER.000: the offsets of its entries, then its image
// scrambled, in the layout GOLDPLAY loads.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "music/driver_format.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: drvtool OUTPUT\n";
        return 64;
    }
    const music::driver::PlainImage image = music::driver::make_image();
    if (image.bytes.size() > music::driver::block_bytes) {
        std::cerr << "drvtool: the driver image is " << image.bytes.size() << " bytes, more than its block\n";
        return 1;
    }
    const std::vector<std::uint8_t> file = music::driver::make_file(image);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::cerr << "drvtool: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
