// SHA-256 of a run's outputs for the scenarios' fingerprints: small, and needing no library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv_test {

class Sha256 {
public:
    Sha256();
    void add(std::string_view bytes);
    std::array<std::uint8_t, 32> digest();  // ends the hash; add nothing after it
    std::string hex();                      // the digest in lower-case hex

private:
    void block(const std::uint8_t* data);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace kiv_test
