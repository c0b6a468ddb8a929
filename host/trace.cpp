/*
 * Turns trace events into JSON text by appending to a string the caller owns. A line opens with
 * its fixed members, then the event's fields follow in their stored order, each value sent by its
 * type to the number, boolean, string or list spelling. The functions that return a string wrap
 * the appending ones around a fresh buffer. No state is kept between calls.
 */
#include "host/trace.h"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <type_traits>

#include "pc/cp437.h"

namespace host {

namespace {

void append_number(std::string& out, std::int64_t value) {
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
    (void)ec;  // 24 places hold any 64-bit number
    out.append(digits, end);
}

// Works byte by byte on code page 437 text, so the input must not be UTF-8 already. The unsigned
// copy matters: where char is signed, bytes from 0x80 up would be negative and pass the test for
// control bytes.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else if (c >= 0x80) {
                    pc::append_utf8(out, pc::cp437_to_unicode(c));
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// The type must match exactly; whatever is neither a 64-bit integer nor a bool is taken as text.
template <class T>
void append_scalar(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        append_number(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else {
        append_string(out, value);
    }
}

void append_value(std::string& out, const pc::TraceValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Lists go one level deep: their elements are written as scalars, which have no list
            // case. An empty list gives [].
            if constexpr (std::is_same_v<T, pc::TraceList>) {
                out += '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i != 0) out += ',';
                    std::visit([&out](const auto& s) { append_scalar(out, s); }, v[i]);
                }
                out += ']';
            } else {
                append_scalar(out, v);
            }
        },
        value);
}

// Pass `first` as false when members already stand before these, so that a comma leads. Field
// names are written unescaped and must need no escaping.
void append_members(std::string& out, const pc::TraceEvent& event, bool first) {
    for (const pc::TraceField& field : event.fields) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += field.name;
        out += "\":";
        append_value(out, field.value);
    }
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out;
    append_string(out, text);
    return out;
}

std::string json_members(const pc::TraceEvent& event) {
    std::string out;
    append_members(out, event, true);
    return out;
}

void append_json_line(std::string& out, std::uint64_t frame, std::int64_t us, const pc::TraceEvent& event) {
    out += "{\"f\":";
    append_number(out, static_cast<std::int64_t>(frame));
    out += ",\"t\":";
    append_number(out, us);
    out += ",\"ev\":\"";
    out += event.kind;
    out += '"';
    // Three members precede, hence false; an event without fields adds nothing, not even a comma.
    append_members(out, event, false);
    out += '}';
}

std::string json_line(std::uint64_t frame, std::int64_t us, const pc::TraceEvent& event) {
    std::string line;
    append_json_line(line, frame, us, event);
    return line;
}

}  // namespace host
