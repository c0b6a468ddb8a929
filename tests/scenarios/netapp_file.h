// Reads netapp's application file back into its lines: the fixed header, the fourteen answers
// under their labels, the three lines of the statement, each line ended by CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace netapp_file {

struct App {
    std::vector<std::string> answers;     // as typed, in the form's order
    std::vector<std::string> statements;  // the three statement lines
};

// Empty when the file is a whole application; else what is wrong with it, and where.
std::string parse(std::string_view file, App& app);

}  // namespace netapp_file
