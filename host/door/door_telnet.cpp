#include "host/door/door_telnet.h"

namespace host {

namespace {

void put(std::string& out, std::uint8_t verb, std::uint8_t option) {
    out.push_back(static_cast<char>(Telnet::iac));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(option));
}

}  // namespace

void Telnet::start(std::string& out) {
    on_ = true;
    for (const std::uint8_t option : {echo, suppress_go_ahead, binary}) {
        if (local_[option] || local_asked_[option]) continue;
        local_asked_[option] = true;
        put(out, will, option);
    }
    for (const std::uint8_t option : {naws, binary}) {
        if (remote_[option] || remote_asked_[option]) continue;
        remote_asked_[option] = true;
        put(out, do_, option);
    }
}

// Each side's state as RFC 1143 keeps it, without the queue: a request we made is answered by
// the reply, never acknowledged again, so two programs cannot loop on each other.
void Telnet::negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply) {
    switch (verb) {
        case do_:
            if (!ours(option)) {
                put(reply, wont, option);
            } else if (!local_[option]) {
                local_[option] = true;
                if (!local_asked_[option]) put(reply, will, option);
            }
            local_asked_[option] = false;
            break;
        case dont:
            if (local_[option] && !local_asked_[option]) put(reply, wont, option);
            local_[option] = false;
            local_asked_[option] = false;
            break;
        case will:
            if (!theirs(option)) {
                put(reply, dont, option);
            } else if (!remote_[option]) {
                remote_[option] = true;
                if (!remote_asked_[option]) put(reply, do_, option);
            }
            remote_asked_[option] = false;
            break;
        case wont:
            if (remote_[option] && !remote_asked_[option]) put(reply, dont, option);
            remote_[option] = false;
            remote_asked_[option] = false;
            break;
        default:
            break;
    }
}

void Telnet::end_sub() {
    if (sub_length_ == 5 && static_cast<std::uint8_t>(sub_[0]) == naws) {
        const auto at = [this](std::size_t i) { return static_cast<std::uint8_t>(sub_[i]); };
        columns_ = at(1) << 8 | at(2);
        rows_ = at(3) << 8 | at(4);
        resized_ = true;
    }
    sub_.clear();
    sub_length_ = 0;
}

void Telnet::data_byte(std::uint8_t byte, std::string& data) {
    if (cr_ && (byte == '\n' || byte == '\0')) {
        cr_ = false;
        return;
    }
    cr_ = byte == '\r';
    data.push_back(static_cast<char>(byte));
}

void Telnet::feed(std::string_view in, std::string& data, std::string& reply) {
    for (const char c : in) {
        const auto byte = static_cast<std::uint8_t>(c);
        switch (state_) {
            case State::data:
                if (on_ && byte == iac) {
                    state_ = State::command;
                } else {
                    data_byte(byte, data);
                }
                break;
            case State::command:
                state_ = State::data;
                if (byte == iac) {
                    data_byte(byte, data);
                } else if (byte >= will && byte <= dont) {
                    verb_ = byte;
                    state_ = State::option;
                } else if (byte == sb) {
                    sub_.clear();
                    sub_length_ = 0;
                    state_ = State::sub;
                }
                // Go-ahead, no-operation, break, interrupt and the rest carry no data for us.
                break;
            case State::option:
                negotiate(verb_, byte, reply);
                state_ = State::data;
                break;
            case State::sub:
                if (byte == iac) {
                    state_ = State::sub_command;
                } else {
                    if (sub_.size() < sub_most) sub_.push_back(c);
                    ++sub_length_;
                }
                break;
            case State::sub_command:
                if (byte == iac) {  // a 255 inside it, doubled
                    if (sub_.size() < sub_most) sub_.push_back(c);
                    ++sub_length_;
                    state_ = State::sub;
                } else {
                    // SE ends it; anything else there is a broken one, ended all the same.
                    end_sub();
                    state_ = State::data;
                }
                break;
        }
    }
}

void Telnet::escape(std::string_view in, std::string& out) const {
    if (!on_) {
        out.append(in);
        return;
    }
    for (const char c : in) {
        out.push_back(c);
        if (static_cast<std::uint8_t>(c) == iac) out.push_back(c);
    }
}

}  // namespace host
