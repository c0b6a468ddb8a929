// Reading the words of a song: case, whole numbers, numbers and hex digits, each checked against
// its range with an error that names what the word was for.
#pragma once

#include <string>

namespace songc {

struct song;

std::string lower(std::string s);
bool is_hex(char c);
int hex_value(char c);

// The word t as a whole number from lo to hi, or song_error at the line naming `what`.
int parse_int(const song& s, const std::string& t, int line, const std::string& what, int lo, int hi);
// The word t as a finite number from lo to hi, or song_error at the line naming `what`.
double parse_number(const song& s, const std::string& t, int line, const std::string& what, double lo,
                    double hi);

}  // namespace songc
