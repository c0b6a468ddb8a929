#include "app_file.h"

namespace app_file {

namespace {

const std::string ornament = "\xFA\xF9\xFE\xF9\xFA";
const std::string comments_head = "\r\n\r\n" + std::string(29, ' ') + "\xFE   COMMENTS   \xFE\r\n\r\n";

std::vector<Field> with_common(const std::vector<Field>& last) {
    std::vector<Field> fields = {
        {"Handle         : ", 23}, {"Real Name    : ", 23}, {"Age          : ", 2},  {"Voice Phone  : ", 13},
        {"Address      : ", 30},   {"             : ", 30}, {"             : ", 30}, {"Affiliations : ", 30},
        {"BBS Name     : ", 30},   {"BBS Number   : ", 13}, {"BBS Software : ", 13}, {"BBS NUP      : ", 13},
    };
    fields.insert(fields.end(), last.begin(), last.end());
    return fields;
}

// A line break typed into an answer reaches the file as CR LF.
std::string as_typed(std::string_view stored) {
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored.substr(i, 2) == "\r\n") {
            out += '\n';
            ++i;
        } else {
            out += stored[i];
        }
    }
    return out;
}

}  // namespace

const std::vector<Form>& forms() {
    static const std::vector<Form> all = {
        {"ANSi Artist Application", 39, 24,
         with_common({{"ANSi Rating  : ", 2, true}, {"Longest ANSi : ", 3}, {"Software     : ", 13}})},
        {"Literature Application", 38, 24,
         with_common({{"LIT Rating   : ", 2, true}, {"Longest LIT  : ", 3}, {"Software     : ", 13}})},
        {"VGA Artist Application", 38, 24,
         with_common({{"VGA Rating   : ", 2, true}, {"Highest Res  : ", 9}, {"Software     : ", 13}})},
        {"Coder Application", 38, 26,
         with_common({{"Code Rating  : ", 2, true}, {"Best Prog    : ", 9}, {"Language     : ", 13}})},
        {"Courier Application", 38, 24, with_common({{"Call LD?     : ", 3}, {"How Often    : ", 13}})},
        {"DiSTRO SiTE Application", 38, 24, with_common({{"BBS Affils   : ", 16}})},
    };
    return all;
}

std::string parse(std::string_view file, App& app) {
    app = App{};
    for (const Form& form : forms()) {
        const std::string head = std::string(static_cast<std::size_t>(form.head_blanks), ' ') + "KiV \r\n" +
                                 std::string(static_cast<std::size_t>(form.title_blanks), ' ') + ornament +
                                 " " + form.title + " " + ornament + "\r\n\r\n";
        if (file.substr(0, head.size()) == head) {
            app.form = &form;
            file.remove_prefix(head.size());
            break;
        }
    }
    if (app.form == nullptr) return "no form's header and title";

    const std::vector<Field>& fields = app.form->fields;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Field& field = fields[k];
        if (file.substr(0, field.label.size()) != field.label) {
            return "no label \"" + field.label + "\" where field " + std::to_string(k) + " belongs";
        }
        file.remove_prefix(field.label.size());
        const std::string next = k + 1 < fields.size() ? "\r\n" + fields[k + 1].label : comments_head;
        const std::size_t end = file.find(next);
        std::string answer = as_typed(file.substr(0, end));
        if (field.rating && end != std::string_view::npos) {
            if (answer.size() < 3 || answer.substr(answer.size() - 3) != "/10") {
                return "the rating \"" + answer + "\" without its /10";
            }
            answer.resize(answer.size() - 3);
        }
        if (answer.size() > static_cast<std::size_t>(field.len)) {
            return "an answer of " + std::to_string(answer.size()) + " characters under \"" + field.label +
                   "\", which takes " + std::to_string(field.len);
        }
        app.answers.push_back(answer);
        if (end == std::string_view::npos) return {};  // the run ended inside the form
        file.remove_prefix(end + (k + 1 < fields.size() ? 2 : next.size()));
    }
    app.comments_started = true;
    while (!file.empty()) {
        const std::size_t end = file.find("\r\n");
        if (end == std::string_view::npos) return "a comment line without its line end";
        if (end > 74) return "a comment line of " + std::to_string(end) + " characters";
        app.comments.emplace_back(file.substr(0, end));
        file.remove_prefix(end + 2);
    }
    return {};
}

}  // namespace app_file
