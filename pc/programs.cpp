#include "pc/programs.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "pc/machine.h"

namespace pc {

namespace {

bool name_character(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::optional<std::string> find_program_mark(std::span<const std::uint8_t> bytes) {
#if defined(__cpp_lib_boyer_moore_searcher)
    const std::boyer_moore_horspool_searcher search(program_mark_prefix.begin(), program_mark_prefix.end());
#else
    // The libc++ of the browser build has only the plain searcher.
    const std::default_searcher search(program_mark_prefix.begin(), program_mark_prefix.end());
#endif
    auto at = bytes.begin();
    for (;;) {
        at = std::search(at, bytes.end(), search);
        if (at == bytes.end()) return std::nullopt;
        auto name_end = at + static_cast<std::ptrdiff_t>(program_mark_prefix.size());
        const auto name_begin = name_end;
        while (name_end != bytes.end() &&
               name_end - name_begin <= static_cast<std::ptrdiff_t>(program_name_limit) &&
               name_character(*name_end))
            ++name_end;
        const auto length = name_end - name_begin;
        if (name_end != bytes.end() && *name_end == static_cast<std::uint8_t>(program_mark_end) &&
            length > 0 && length <= static_cast<std::ptrdiff_t>(program_name_limit))
            return std::string(name_begin, name_end);
        ++at;
    }
}

const ProgramInfo* find_program(std::string_view dos_name) { return machine().find_program(dos_name); }

}  // namespace pc
