#include "netapp_file.h"

#include <array>

namespace netapp_file {

namespace {

// ReadLn's longest line.
constexpr std::size_t longest_answer = 126;

std::string labelled(const char* mark, const char* name, const char* after = " ") {
    return std::string(mark) + " " + name + " " + (after[0] == 0 ? "" : std::string(mark) + after);
}

}  // namespace

std::string parse(std::string_view file, App& app) {
    app = App{};
    const char* M = "\xED";
    const char* E = "\xF7";
    const std::array<std::string, 5> header = {
        "VuR Network Application Generator v1.0 Coded by Quorl(ZEFT.KiV.VurNet Node Coordinator)",
        "Upload this file to Quillmarsh at ",
        "Call my BBS, Dunvasket, at ",
        "Thank you for applying to VurNet.",
        std::string(85, '\xC4'),
    };
    const std::array<std::string, 17> labels = {
        labelled(M, "handle"),
        labelled(M, "full name"),
        std::string(M) + " voice number ",
        labelled(M, "city/state"),
        labelled(M, "board phone"),
        labelled(M, "board name"),
        labelled(M, "bbs software"),
        labelled(M, "front end mailer", "  "),
        labelled(M, "when did you open"),
        labelled(M, "number of users"),
        labelled(M, "other networks"),
        labelled(M, "other networks"),
        labelled(M, "group affiliations"),
        labelled(M, "group affiliations"),
        labelled(E, "essay"),
        labelled(E, "essay"),
        labelled(E, "essay"),
    };
    std::size_t at = 0;
    for (std::size_t n = 0; n < header.size() + labels.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1);
        const std::size_t end = file.find("\r\n", at);
        if (end == std::string_view::npos) return where + ": missing or not ended by CR LF";
        const std::string_view line = file.substr(at, end - at);
        at = end + 2;
        if (n < header.size()) {
            // The two phone lines carry the build's numbers; the rest stands as it is.
            const bool phone = n == 1 || n == 2;
            if (phone ? line.substr(0, header[n].size()) != header[n] : line != header[n])
                return where + ": not the header: " + std::string(line);
            if (n == 2 && line.find(" if you want want an app for your group.") == std::string_view::npos)
                return where + ": not the header: " + std::string(line);
            continue;
        }
        const std::string& label = labels[n - header.size()];
        if (line.substr(0, label.size()) != label) return where + ": not labelled \"" + label + "\"";
        const std::string_view answer = line.substr(label.size());
        if (answer.size() > longest_answer) return where + ": longer than a line can be typed";
        for (const char c : answer) {
            if (static_cast<unsigned char>(c) < 0x20) return where + ": a control character in the answer";
        }
        (n < header.size() + 14 ? app.answers : app.statements).emplace_back(answer);
    }
    if (at != file.size()) return "more after the last statement line";
    return "";
}

}  // namespace netapp_file
