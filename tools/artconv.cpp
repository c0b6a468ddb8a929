// artconv: turns BinaryText pictures (.BIN with SAUCE) into ScreenImage constants.
//   artconv --namespace NS --header OUT.h --source OUT.cpp PICTURE.BIN...
// Each picture becomes `NS::STEM`, named after its file. Any fault in any picture fails the run
// and writes nothing, so a broken picture can never slip into a build.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/binart.h"

namespace {

struct Entry {
    std::string path;
    std::string name;
    pc::ScreenImage screen;
};

bool is_identifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (const char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// A namespace name, nested ones allowed: the program's own (`joinapp::art`).
bool is_namespace(const std::string& s) {
    std::size_t from = 0;
    for (std::size_t at = s.find("::"); at != std::string::npos; at = s.find("::", from)) {
        if (!is_identifier(s.substr(from, at - from))) return false;
        from = at + 2;
    }
    return is_identifier(s.substr(from));
}

std::string stem_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string base_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "artconv: cannot write " << path << "\n";
        return false;
    }
    return true;
}

int usage() {
    std::cerr << "usage: artconv --namespace NS --header OUT.h --source OUT.cpp PICTURE.BIN...\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ns, header, source;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--namespace" || arg == "--header" || arg == "--source") && i + 1 < argc) {
            (arg == "--namespace" ? ns : arg == "--header" ? header : source) = argv[++i];
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            inputs.push_back(arg);
        }
    }
    if (ns.empty() || header.empty() || source.empty() || inputs.empty() || !is_namespace(ns)) return usage();

    std::vector<Entry> entries;
    std::set<std::string> names;
    bool failed = false;
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "artconv: " << path << ": cannot be opened\n";
            failed = true;
            continue;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        const std::string name = stem_of(path);
        if (!is_identifier(name)) {
            std::cerr << "artconv: " << path << ": the name \"" << name
                      << "\" cannot be a C++ name (letters, digits and _ only)\n";
            failed = true;
            continue;
        }
        if (!names.insert(name).second) {
            std::cerr << "artconv: " << path << ": a second picture named " << name << "\n";
            failed = true;
            continue;
        }
        try {
            entries.push_back({path, name, binart::load(bytes).screen});
        } catch (const std::exception& e) {
            std::cerr << "artconv: " << path << ": " << e.what() << "\n";
            failed = true;
        }
    }
    if (failed) {
        // Leave no stale tables behind for the next build to take as current.
        std::remove(header.c_str());
        std::remove(source.c_str());
        return 1;
    }

    std::ostringstream h;
    h << "// Made by artconv from the pictures in data/art; edit those, not this.\n"
      << "#pragma once\n\n#include \"pc/screen.h\"\n\nnamespace " << ns << " {\n\n";
    for (const auto& e : entries)
        h << "extern const pc::ScreenImage " << e.name << ";  // " << base_of(e.path) << "\n";
    h << "\n}  // namespace " << ns << "\n";

    std::ostringstream s;
    s << "// Made by artconv from the pictures in data/art; edit those, not this.\n"
      << "#include \"" << base_of(header) << "\"\n\nnamespace " << ns << " {\n";
    constexpr char digits[] = "0123456789ABCDEF";
    for (const auto& e : entries) {
        s << "\nconst pc::ScreenImage " << e.name << " = {{\n";
        for (std::size_t i = 0; i < e.screen.size(); ++i) {
            s << (i % 16 == 0 ? "    " : " ") << "0x" << digits[e.screen[i] >> 4]
              << digits[e.screen[i] & 0x0F] << ',' << (i % 16 == 15 ? "\n" : "");
        }
        s << "}};\n";
    }
    s << "\n}  // namespace " << ns << "\n";

    return write_file(header, h.str()) && write_file(source, s.str()) ? 0 : 1;
}
