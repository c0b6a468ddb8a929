// A pseudo-terminal a test runs a program in, types into and reads from. What the program writes
// is read on all the while it is waited for, so that it never blocks on a full terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "trace.h"

namespace kiv_test {

class Terminal {
public:
    explicit Terminal(unsigned short columns = 100, unsigned short rows = 30);
    ~Terminal();  // a program a failed check left running goes with the test
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ok() const { return master_ >= 0; }
    int slave() const { return slave_; }
    // As a terminal window resized: the program in it gets SIGWINCH.
    bool resize(unsigned short columns, unsigned short rows);

    // Starts `args` (a program path first) in `dir` with the terminal as its controlling one,
    // TERM=xterm-256color, and the sanitizer build's leak suppressions.
    pid_t start(const std::vector<std::string>& args, const std::filesystem::path& dir);
    void type(std::string_view bytes);
    // Reads what the program wrote for a while.
    void drain(std::chrono::milliseconds time);
    // Reads until the output holds `text`, at most `limit` (which only catches a hang).
    bool drain_until(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(90));
    // Reads until the program's trace satisfies `done`, at most `limit`.
    bool drain_until(const std::filesystem::path& trace,
                     const std::function<bool(const std::vector<Event>&)>& done,
                     std::chrono::seconds limit = std::chrono::seconds(90));
    // Reads until the program's trace holds `count` events of kind `ev`.
    bool drain_until_events(const std::filesystem::path& trace, std::string_view ev, std::size_t count,
                            std::chrono::seconds limit = std::chrono::seconds(90));
    // Reads on until the program has ended, at most `limit`; its wait status, or -1.
    int until_exit(pid_t pid, std::chrono::milliseconds limit);
    // The last of the output, for a failure's message.
    std::string tail() const;

    std::string output;

private:
    int master_ = -1, slave_ = -1;
    pid_t child_ = -1;
};

// Whether two sets of terminal modes are the same in everything a program may change.
bool same_modes(const termios& a, const termios& b);

}  // namespace kiv_test
