// Telnet as BBS callers' programs speak it: the server echoes and suppresses go-ahead, asks for
// the window's size and for eight-bit data both ways. Every IAC sequence is taken out of what
// the caller sends, and Enter (CR LF, CR NUL) comes through as one CR.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

class Telnet {
public:
    static constexpr std::uint8_t iac = 255, dont = 254, do_ = 253, wont = 252, will = 251, sb = 250,
                                  se = 240;
    static constexpr std::uint8_t binary = 0, echo = 1, suppress_go_ahead = 3, naws = 31;

    explicit Telnet(bool on) : on_(on) {}
    bool on() const { return on_; }
    // Speaks telnet from now on; `out` takes what the server asks for first.
    void start(std::string& out);

    // The caller's bytes: the data into `data`, answers to their requests into `reply`.
    void feed(std::string_view in, std::string& data, std::string& reply);
    // `in` as data on the line: IAC doubled.
    void escape(std::string_view in, std::string& out) const;

    // The window's size the caller last told (NAWS), 0 while unknown; the flag is cleared on reading.
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool take_resized() {
        const bool was = resized_;
        resized_ = false;
        return was;
    }

private:
    enum class State : std::uint8_t { data, command, option, sub, sub_command };
    static bool ours(std::uint8_t option) {
        return option == echo || option == suppress_go_ahead || option == binary;
    }
    static bool theirs(std::uint8_t option) { return option == naws || option == binary; }
    void negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);
    void end_sub();
    void data_byte(std::uint8_t byte, std::string& data);

    bool on_;
    State state_ = State::data;
    std::uint8_t verb_ = 0;
    bool cr_ = false;  // the byte before was a CR: an LF or NUL after it is part of the Enter
    std::array<bool, 256> local_{}, local_asked_{}, remote_{}, remote_asked_{};
    // A subnegotiation's bytes; no option we take needs more, the rest of a longer one is dropped.
    static constexpr std::size_t sub_most = 16;
    std::string sub_;
    std::size_t sub_length_ = 0;
    int columns_ = 0, rows_ = 0;
    bool resized_ = false;
};

}  // namespace host
