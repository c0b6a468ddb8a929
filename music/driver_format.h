// The sound driver file SBLASTER.000, as the tool writes it and GOLDPLAY reads it.
//
// Seven little-endian words of offsets into the image, then the image, scrambled word by word.
// Offsets 0 to 5 name entry records: the identity entry that nobody calls, then INITIALIZE,
// LOADMODULE, STARTPLAYING, STOPPLAYING and DEALLOC. Each record is three words: the magic, the
// operation it selects and a check tied to both and to the record's place, so a stray offset or
// a damaged image is caught before anything is called. Offset 6 names the shared data block: ten
// words (the five SETSYS values, the master volume, four bar levels), then a record of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace music::driver {

inline constexpr std::size_t entries = 7;
inline constexpr std::size_t header_bytes = entries * 2;
inline constexpr std::size_t block_bytes = 40'000;  // the image's limit and the block it loads into
inline constexpr std::uint16_t magic = 0x564B;      // "KV"

enum class Op : std::uint16_t {
    identify = 0,
    initialize = 1,
    loadmodule = 2,
    startplaying = 3,
    stopplaying = 4,
    dealloc = 5,
    data = 6,
};

inline constexpr std::size_t record_bytes = 6;
inline constexpr std::size_t data_words = 10;
inline constexpr std::size_t data_bytes = data_words * 2 + record_bytes;  // the words, then the record
inline constexpr std::size_t word_card = 0;
inline constexpr std::size_t word_rate = 1;
inline constexpr std::size_t word_dma = 2;
inline constexpr std::size_t word_irq = 3;
inline constexpr std::size_t word_port = 4;
inline constexpr std::size_t word_master = 5;
inline constexpr std::size_t word_bars = 6;  // channel 1; channels 2 to 4 follow
inline constexpr std::uint16_t full_volume = 64;

// What a record at `offset` must hold in its third word.
constexpr std::uint16_t record_check(Op op, std::uint16_t offset) {
    const auto code = static_cast<std::uint32_t>(op);
    return static_cast<std::uint16_t>(((magic ^ 0x2E7Bu) + code * 0x1F35u + offset * 0x0101u) & 0xFFFFu);
}

// Where entry `index` (0 to 6) keeps its record, and how many bytes from its offset it needs.
constexpr std::size_t record_at(std::size_t index, std::uint16_t offset) {
    return index == static_cast<std::size_t>(Op::data) ? offset + data_words * 2 : offset;
}
constexpr std::size_t entry_bytes(std::size_t index) {
    return index == static_cast<std::size_t>(Op::data) ? data_bytes : record_bytes;
}

constexpr bool record_ok(std::size_t index, std::uint16_t record_offset, std::uint16_t w0, std::uint16_t w1,
                         std::uint16_t w2) {
    const auto op = static_cast<Op>(index);
    return w0 == magic && w1 == static_cast<std::uint16_t>(op) && w2 == record_check(op, record_offset);
}

// The scrambling: each word is XORed with a running key that the plain word itself moves on,
// so one damaged word garbles the rest of the image and the records stop checking out.
class Scrambler {
public:
    std::uint16_t scramble(std::uint16_t plain) {
        const auto stored = static_cast<std::uint16_t>(plain ^ key_);
        advance(plain);
        return stored;
    }
    std::uint16_t unscramble(std::uint16_t stored) {
        const auto plain = static_cast<std::uint16_t>(stored ^ key_);
        advance(plain);
        return plain;
    }
    // An odd last byte takes the low byte of the key.
    std::uint8_t last_byte(std::uint8_t byte) const {
        return static_cast<std::uint8_t>(byte ^ (key_ & 0xFF));
    }

private:
    void advance(std::uint16_t plain) {
        key_ = static_cast<std::uint16_t>(((key_ << 5) | (key_ >> 11)) ^
                                          static_cast<std::uint16_t>(plain + 0x9E37u));
    }
    std::uint16_t key_ = 0x4B69;
};

// The plain image of our driver and its offsets.
struct PlainImage {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint16_t, entries> offsets{};
};

inline void put_word(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t get_word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline void put_record(std::vector<std::uint8_t>& bytes, std::size_t index, std::uint16_t offset) {
    const auto at = static_cast<std::uint16_t>(record_at(index, offset));
    const auto op = static_cast<Op>(index);
    put_word(bytes, at, magic);
    put_word(bytes, at + 2u, static_cast<std::uint16_t>(op));
    put_word(bytes, at + 4u, record_check(op, at));
}

inline PlainImage make_image() {
    PlainImage image;
    constexpr std::string_view identity =
        "KiV Pack 16 sound driver: speaker, printer-port converters, Sound Blaster";
    std::vector<std::uint8_t>& b = image.bytes;
    // The identity entry with its text, then one record per operation, then the data block.
    b.assign(record_bytes, 0);
    b.insert(b.end(), identity.begin(), identity.end());
    b.push_back(0);
    if (b.size() % 2 != 0) b.push_back(0);
    image.offsets[0] = 0;
    for (std::size_t index = 1; index < entries; ++index) {
        image.offsets[index] = static_cast<std::uint16_t>(b.size());
        b.resize(b.size() + entry_bytes(index), 0);
    }
    for (std::size_t index = 0; index < entries; ++index) put_record(b, index, image.offsets[index]);
    put_word(b, image.offsets[6] + word_master * 2, full_volume);
    return image;
}

// The file: the offsets, then the image scrambled.
inline std::vector<std::uint8_t> make_file(const PlainImage& image) {
    std::vector<std::uint8_t> file(header_bytes, 0);
    for (std::size_t index = 0; index < entries; ++index) put_word(file, index * 2, image.offsets[index]);
    Scrambler scrambler;
    const std::size_t words = image.bytes.size() / 2;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint16_t stored = scrambler.scramble(get_word(image.bytes, 2 * w));
        file.push_back(static_cast<std::uint8_t>(stored & 0xFF));
        file.push_back(static_cast<std::uint8_t>(stored >> 8));
    }
    if (image.bytes.size() % 2 != 0) file.push_back(scrambler.last_byte(image.bytes.back()));
    return file;
}

}  // namespace music::driver
