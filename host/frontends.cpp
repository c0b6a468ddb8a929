// The table of frontends. --frontend=, the usage text, the README's row of options and auto's
// order all read it, so a frontend is added, left out or reordered here and nowhere else.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/audio.h"
#include "host/frontend.h"
#include "host/options.h"

namespace host {

namespace {

// A function of a frontend's library when the build has that frontend (KIV_BUILT_<NAME>, from
// host/CMakeLists.txt), else null: the function of one that is missing is never named, so
// never linked.
// clang-format off
#define KIV_IF_BUILT(built, function)                       \
    ((built) ? +[]() -> decltype(function()) {              \
                   if constexpr (built) return function();  \
                   else return {};                          \
               }                                            \
             : nullptr)
// The same for a maker that takes the options.
#define KIV_IF_BUILT_FROM(built, function)                                      \
    ((built) ? +[](const Options& options) -> std::unique_ptr<Frontend> {       \
                   if constexpr (built) return function(options);               \
                   else return {};                                              \
               }                                                                \
             : nullptr)
// clang-format on

bool display_named(std::string&) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// A terminal on standard input and output that is ours to take: a job in the background
// (`joinapp &`) leaves it to the one in the foreground, as shells expect.
bool terminal_ours(std::string& why) {
    if (::isatty(STDOUT_FILENO) == 0 || ::isatty(STDIN_FILENO) == 0) return false;
    if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
        why = "this job is in the background and the terminal is the foreground job's";
        return false;
    }
    return true;
}

// clang-format off
const FrontendEntry table[] = {
    // A browser build started by its page shows it there; under node it runs headless.
    {.label = "page", .make = KIV_IF_BUILT(KIV_BUILT_WEB, make_web_frontend),
     .absent = "this build has no web page frontend",
     .auto_order = 1, .sound = KIV_IF_BUILT(KIV_BUILT_WEB, make_web_audio)},
    {.name = "sdl", .label = "window", .auto_rule = "window when there is a display",
     .make = KIV_IF_BUILT(KIV_BUILT_SDL, make_sdl_frontend),
     .absent = "this build has no window frontend (built with KIV_FRONTEND_SDL=OFF)",
     .auto_order = 2, .auto_looks = display_named, .sound = KIV_IF_BUILT(KIV_BUILT_SDL, make_sdl_audio)},
    {.name = "term", .label = "terminal",
     .auto_rule = "the terminal when standard input and output are one and the job is in the foreground",
     .make = KIV_IF_BUILT(KIV_BUILT_TERM, make_terminal_frontend),
     .absent = "this build has no terminal frontend (built with KIV_FRONTEND_TERM=OFF)",
     .auto_order = 3, .auto_looks = terminal_ours, .tells_passing = true,
     .sound = KIV_IF_BUILT(KIV_BUILT_SDL, make_sdl_audio)},
    {.name = "headless", .label = "headless", .auto_rule = "headless",
     .make = KIV_IF_BUILT(KIV_BUILT_HEADLESS, make_headless_frontend), .auto_order = 4},
    // A BBS caller, only when asked for: the board or the system's socket activation starts it.
    {.name = "door", .label = "door", .make_from = KIV_IF_BUILT_FROM(KIV_BUILT_DOOR, make_door_frontend),
     .absent = "this build has no door frontend (built with KIV_FRONTEND_DOOR=OFF)"},
};
// clang-format on

// The usage text's columns: the option, then what it does from here, wrapped to this width.
constexpr std::size_t usage_column = 37;
constexpr std::size_t usage_width = 90;

std::string named_choices(std::string_view separator) {
    std::string names = "auto";
    for (const FrontendEntry& entry : table) {
        if (!entry.name.empty()) (names += separator) += entry.name;
    }
    return names;
}

}  // namespace

std::span<const FrontendEntry> frontend_table() { return table; }

const FrontendEntry* find_frontend(std::string_view name) {
    if (name.empty()) return nullptr;
    for (const FrontendEntry& entry : table) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::vector<const FrontendEntry*> auto_frontends() {
    std::vector<const FrontendEntry*> tried;
    for (const FrontendEntry& entry : table) {
        if (entry.auto_order > 0) tried.push_back(&entry);
    }
    std::stable_sort(tried.begin(), tried.end(), [](const FrontendEntry* a, const FrontendEntry* b) {
        return a->auto_order < b->auto_order;
    });
    return tried;
}

std::unique_ptr<Frontend> open_frontend(const FrontendEntry& entry, std::string& why) {
    return open_frontend(entry, Options{}, why);
}

std::unique_ptr<Frontend> open_frontend(const FrontendEntry& entry, const Options& options,
                                        std::string& why) {
    why.clear();
    if (entry.make == nullptr && entry.make_from == nullptr) {
        why = entry.absent;
        return nullptr;
    }
    std::unique_ptr<Frontend> frontend = entry.make != nullptr ? entry.make() : entry.make_from(options);
    if (frontend && frontend->open(why)) return frontend;
    if (why.empty()) why = "the " + std::string(entry.label) + " frontend cannot start";
    return nullptr;
}

std::string frontend_usage() {
    std::string description = "where the program runs (auto: ";
    bool first = true;
    for (const FrontendEntry* entry : auto_frontends()) {
        if (entry->name.empty()) continue;
        description += first ? "" : ", else ";
        description += entry->label;
        first = false;
    }
    description += ")";

    std::string text;
    std::string line = "  --frontend=" + named_choices("|");
    line.resize(std::max(line.size() + 2, usage_column), ' ');
    bool line_has_words = false;
    std::size_t at = 0;
    while (at < description.size()) {
        const std::size_t end = std::min(description.find(' ', at), description.size());
        const std::string_view word(description.data() + at, end - at);
        if (line_has_words && line.size() + 1 + word.size() > usage_width) {
            text += line + '\n';
            line.assign(usage_column, ' ');
            line_has_words = false;
        }
        if (line_has_words) line += ' ';
        line += word;
        line_has_words = true;
        at = end + 1;
    }
    return text + line + '\n';
}

std::string frontend_readme_row() {
    std::string rules;
    for (const FrontendEntry* entry : auto_frontends()) {
        if (entry->name.empty()) continue;
        if (!rules.empty()) rules += ", else ";
        rules += entry->auto_rule;
    }
    return "| `--frontend=" + named_choices("\\|") + "` | " + rules + " |";
}

}  // namespace host
