// The trace file's spelling of the machine's events: one JSON object a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/trace.h"

namespace host {

// Quotes a code-page-437 string for a JSON member: UTF-8, with what JSON needs escaped.
std::string json_string(std::string_view text);

// An event's fields as JSON object members, without the braces (`"mode":3,"rows":25`).
std::string json_members(const pc::TraceEvent& event);

// The whole line for the trace file, without its newline: the frame, the time in microseconds,
// the kind, then the fields.
std::string json_line(std::uint64_t frame, std::int64_t us, const pc::TraceEvent& event);
// The same line added to the end of `out`.
void append_json_line(std::string& out, std::uint64_t frame, std::int64_t us, const pc::TraceEvent& event);

}  // namespace host
