#include "tools/songc/words.h"

#include <cctype>
#include <cmath>
#include <exception>
#include <sstream>

#include "tools/songc/song.h"

namespace songc {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

int parse_int(const song& s, const std::string& t, int line, const std::string& what, int lo, int hi) {
    std::size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(t, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != t.size() || t.empty()) s.fail(line, what + " must be a whole number, not \"" + t + "\"");
    if (v < lo || v > hi)
        s.fail(line,
               what + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + t);
    return v;
}

double parse_number(const song& s, const std::string& t, int line, const std::string& what, double lo,
                    double hi) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(t, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != t.size() || t.empty() || !std::isfinite(v))
        s.fail(line, what + " must be a number, not \"" + t + "\"");
    if (v < lo || v > hi) {
        std::ostringstream m;
        m << what << " must be from " << lo << " to " << hi << ", not " << t;
        s.fail(line, m.str());
    }
    return v;
}

}  // namespace songc
