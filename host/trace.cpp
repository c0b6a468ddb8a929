#include "host/trace.h"

#include <cstdio>
#include <type_traits>

#include "pc/cp437.h"

namespace host {

namespace {

template <class T>
void append_scalar(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else {
        out += json_string(value);
    }
}

void append_value(std::string& out, const pc::TraceValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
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

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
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
    return out;
}

std::string json_members(const pc::TraceEvent& event) {
    std::string out;
    for (const pc::TraceField& field : event.fields) {
        if (!out.empty()) out += ',';
        out += '"';
        out += field.name;
        out += "\":";
        append_value(out, field.value);
    }
    return out;
}

std::string json_line(std::uint64_t frame, std::int64_t us, const pc::TraceEvent& event) {
    std::string line =
        "{\"f\":" + std::to_string(frame) + ",\"t\":" + std::to_string(us) + ",\"ev\":\"" + event.kind + '"';
    const std::string members = json_members(event);
    if (!members.empty()) line += ',' + members;
    return line + '}';
}

}  // namespace host
