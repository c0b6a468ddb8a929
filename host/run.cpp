#include "host/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>

#include "host/keyscript.h"
#include "host/options.h"
#include "host/session.h"
#include "host/stop.h"
#ifdef KIV_HAVE_TERM
#include "host/term/term_screen.h"
#endif
#include "pc/dos.h"
#include "pc/machine.h"

namespace host {

namespace {

// A standard stream the caller closed would be taken by the first file we open: our messages
// would land in the trace or in a program's file. /dev/null stands in for it.
void fill_closed_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// The key script's text, read up to the longest the parser takes; false with what is wrong.
// A pipe (--keys=<(...)) is read as it comes; a folder is no script.
bool read_key_script(const std::string& path, std::string& text, std::string& error) {
    const std::string cannot = "cannot read the key script " + path + ": ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = cannot + std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    const std::string too_long =
        "the key script " + path + " is longer than " + std::to_string(max_script_bytes >> 20) + " MB";
    if (known && S_ISDIR(info.st_mode)) {
        error = cannot + "it is a folder, not a file";
    } else if (known && S_ISREG(info.st_mode) &&
               static_cast<std::uint64_t>(info.st_size) > max_script_bytes) {
        error = too_long;
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = cannot + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            if (text.size() + static_cast<std::size_t>(n) > max_script_bytes) {
                error = too_long;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!error.empty()) text.clear();
    return error.empty();
}

bool has_display() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Whether a terminal on standard input is ours to take: a job in the background (`joinapp &`)
// leaves it to the one in the foreground, as shells expect.
bool terminal_in_foreground() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

// The frontend the options ask for; auto takes the window, else the terminal, else headless.
// Auto passing by a terminal that a person sits at says why.
std::unique_ptr<Frontend> choose_frontend(const Options& options, std::string& error,
                                          const std::string& self) {
    const FrontendKind kind = options.frontend;
    const auto try_open = [&error](std::unique_ptr<Frontend> frontend) -> std::unique_ptr<Frontend> {
        if (frontend && frontend->open(error)) return frontend;
        return nullptr;
    };
    switch (kind) {
        case FrontendKind::headless:
            return try_open(make_headless_frontend());
        case FrontendKind::sdl: {
            auto frontend = try_open(make_sdl_frontend());
            if (!frontend && error.empty()) error = "this build has no window frontend";
            return frontend;
        }
        case FrontendKind::term:
            return try_open(make_terminal_frontend());
        case FrontendKind::door:
            return try_open(make_door_frontend(options));
        case FrontendKind::automatic:
            break;
    }
    // A browser build started by its page shows it there; under node it runs headless.
    if (auto frontend = try_open(make_web_frontend())) return frontend;
    error.clear();
    if (has_display()) {
        if (auto frontend = try_open(make_sdl_frontend())) return frontend;
        if (stop_signal() != 0) return nullptr;
        error.clear();
    }
    if (isatty(STDOUT_FILENO) != 0 && isatty(STDIN_FILENO) != 0) {
        if (!terminal_in_foreground()) {
            error = "this job is in the background and the terminal is the foreground job's";
        } else if (auto frontend = try_open(make_terminal_frontend())) {
            return frontend;
        }
        std::cerr << self << ": running headless: " << error << '\n';
        error.clear();
    }
    return try_open(make_headless_frontend());
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& program,
                std::initializer_list<ProgramInfo> starts) {
    // Closed standard streams first: the stop signals' pipe must not take one of their numbers.
    fill_closed_streams();
    catch_stop_signals();
    const std::string self =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string(program.dos_name);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Options options;
    std::string error;
    if (!parse_options(args, options, error)) {
        std::cerr << self << ": " << error << '\n' << usage(self);
        return exit_usage;
    }
    if (options.help) {
        std::cout << usage(self);
        return 0;
    }

    std::string script_text;
    if (!options.keys_file.empty() && !read_key_script(options.keys_file, script_text, error)) {
        std::cerr << self << ": " << error << '\n';
        return exit_usage;
    }
    if (options.type_script) script_text = *options.type_script;
    KeyScript script;
    ScriptError script_error;
    if (!parse_key_script(script_text, script, script_error)) {
        const std::string where = options.keys_file.empty() ? "--type" : options.keys_file;
        std::cerr << self << ": " << where << ", line " << script_error.line << ": " << script_error.message
                  << '\n';
        return exit_usage;
    }
    script_text = std::string();

    // The PC's disk is the folder we were started in.
    std::error_code no_folder;
    std::filesystem::path folder = std::filesystem::current_path(no_folder);
    if (no_folder) {
        std::cerr << self << ": cannot run in the current folder, which is the PC's disk: "
                  << (no_folder == std::errc::no_such_file_or_directory ? std::string("it was deleted")
                                                                        : no_folder.message())
                  << '\n';
        return exit_unavailable;
    }

#ifdef KIV_HAVE_TERM
    set_terminal_colours(options.colours);
#endif
    auto frontend = choose_frontend(options, error, self);
    if (!frontend) {
        // A stop asked while a display was being opened ends the run as any other stop does.
        if (stop_signal() != 0) {
            std::cerr << self << ": interrupted\n";
            return exit_interrupted;
        }
        std::cerr << self << ": " << error << '\n';
        return exit_unavailable;
    }

    if (auto own = frontend->disk_folder(); !own.empty()) folder = own;

    pc::Machine& machine = pc::machine();
    for (const ProgramInfo& other : starts) machine.register_program(other);
    machine.register_program(program);
    pc::MachineConfig config;
    config.program_name = std::string(program.dos_name);
    if (options.mem_kb) config.heap_kb = *options.mem_kb;
    Session session(options, std::move(frontend), std::move(script));
    if (!session.start(error)) {
        std::cerr << self << ": " << error << '\n';
        return exit_output_failed;
    }
    machine.boot(config);
    machine.dos().reset(folder);
    machine.set_monitor(&session);
    session.take_leading_snaps();

    int code = 0;
    bool stopped = false;
    try {
        program.entry();
    } catch (const pc::ProgramExit& exit) {
        code = exit.code;
    } catch (const pc::RunStopped& stop) {
        std::cerr << self << ": " << stop.reason << '\n';
        code = stop.code;
        stopped = true;
    } catch (const std::exception& failure) {
        std::cerr << self << ": internal error: " << failure.what() << '\n';
        code = 70;
        stopped = true;
    }
    // Whatever ended the run, what the program wrote reaches the disk: DOS flushes the
    // run-times' buffered streams and closes every handle.
    try {
        machine.dos().close_all();
    } catch (const std::exception& failure) {
        std::cerr << self << ": closing files failed: " << failure.what() << '\n';
    } catch (...) {
        std::cerr << self << ": closing files failed\n";
    }
    machine.set_monitor(nullptr);
    session.finish(code, stopped);
    // What the run was to leave behind is missing: that, not how the program ended, is what
    // whoever ran it needs to hear first.
    if (session.output_failed()) code = exit_output_failed;
#ifdef KIV_HAVE_WEB
    // On a page, main gave the thread back to the page at its first frame: what it returns at
    // the end reaches nobody, so the page learns the code from exit().
    std::exit(code);
#endif
    return code;
}

}  // namespace host
