// songc <song> <module>: compiles one song; any mistake is told as file:line and fails the build.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/songc.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: songc <song file> <module file>\n";
        return 2;
    }
    const std::string in_name = argv[1];
    const std::string out_name = argv[2];
    std::ifstream in(in_name, std::ios::binary);
    if (!in) {
        std::cerr << in_name << ": cannot read the song\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const std::vector<std::uint8_t> module = songc::compile(text.str(), in_name);
        // Written beside the target and renamed, so a failed write never leaves half a module.
        const std::string temp = out_name + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(module.data()),
                      static_cast<std::streamsize>(module.size()));
            out.close();
            if (!out) {
                std::cerr << out_name << ": cannot write the module\n";
                std::remove(temp.c_str());
                return 1;
            }
        }
        if (std::rename(temp.c_str(), out_name.c_str()) != 0) {
            std::cerr << out_name << ": cannot write the module\n";
            std::remove(temp.c_str());
            return 1;
        }
    } catch (const songc::song_error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
