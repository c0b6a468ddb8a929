// Trace events as values: what the machine, its run-times and the music kits tell whoever runs
// them. They say what happened and nothing of how it is written down; the host turns them into
// the trace file's JSON lines.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pc {

// A number, a flag or a code-page-437 text.
using TraceScalar = std::variant<std::int64_t, bool, std::string>;
// A list of them, as a call's arguments.
using TraceList = std::vector<TraceScalar>;
using TraceValue = std::variant<std::int64_t, bool, std::string, TraceList>;

struct TraceField {
    std::string name;
    TraceValue value;
};

// One event: its kind ("mode", "key", "music"...) and its fields, in the order they are told.
struct TraceEvent {
    std::string kind;
    std::vector<TraceField> fields;

    explicit TraceEvent(std::string event_kind) : kind(std::move(event_kind)) {}

    template <std::integral T>
    requires(!std::same_as<T, bool>) TraceEvent& with(std::string name, T number) {
        fields.push_back({std::move(name), static_cast<std::int64_t>(number)});
        return *this;
    }
    TraceEvent& with(std::string name, bool flag) {
        fields.push_back({std::move(name), flag});
        return *this;
    }
    TraceEvent& with(std::string name, std::string_view text) {
        fields.push_back({std::move(name), std::string(text)});
        return *this;
    }
    TraceEvent& with(std::string name, const char* text) {
        return with(std::move(name), std::string_view(text));
    }
    TraceEvent& with(std::string name, TraceList list) {
        fields.push_back({std::move(name), std::move(list)});
        return *this;
    }

    // The field of that name, or null.
    const TraceValue* find(std::string_view name) const {
        for (const TraceField& field : fields)
            if (field.name == name) return &field.value;
        return nullptr;
    }
};

}  // namespace pc
