// Reads an application file of joinapp back into the form's lines: the header, the title that
// names the form, one answer per field under its label, the comments. A run that ended inside a
// form leaves the lines written so far, which read back as far as they go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app_file {

struct Field {
    std::string label;
    int len = 0;          // longest answer the field takes
    bool rating = false;  // written with "/10" behind it
};

struct Form {
    std::string title;
    int head_blanks = 0;
    int title_blanks = 0;
    std::vector<Field> fields;  // the handle first
};

const std::vector<Form>& forms();

struct App {
    const Form* form = nullptr;
    std::vector<std::string> answers;   // as typed: a line break the user typed is '\n'
    std::vector<std::string> comments;  // as the file holds them, one a line
    bool comments_started = false;
};

// Empty when the file reads back; else what is wrong with it, and where.
std::string parse(std::string_view file, App& app);

}  // namespace app_file
