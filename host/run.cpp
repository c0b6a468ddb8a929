#include "host/run.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/keyscript.h"
#include "host/options.h"
#include "host/session.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace host {

namespace {

bool read_text_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool has_display() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The frontend the options ask for; auto takes the window, else the terminal, else headless.
std::unique_ptr<Frontend> choose_frontend(FrontendKind kind, std::string& error) {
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
        case FrontendKind::term: {
            auto frontend = try_open(make_terminal_frontend());
            if (!frontend && error.empty()) error = "standard output is not a terminal";
            return frontend;
        }
        case FrontendKind::automatic:
            break;
    }
    // A browser build started by its page shows it there; under node it runs headless.
    if (auto frontend = try_open(make_web_frontend())) return frontend;
    error.clear();
    if (has_display()) {
        if (auto frontend = try_open(make_sdl_frontend())) return frontend;
        error.clear();
    }
    if (isatty(STDOUT_FILENO) != 0 && isatty(STDIN_FILENO) != 0) {
        if (auto frontend = try_open(make_terminal_frontend())) return frontend;
        error.clear();
    }
    return try_open(make_headless_frontend());
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& program,
                std::initializer_list<ProgramInfo> starts) {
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
    if (!options.keys_file.empty() && !read_text_file(options.keys_file, script_text)) {
        std::cerr << self << ": cannot read the key script " << options.keys_file << '\n';
        return exit_usage;
    }
    if (options.type_script) script_text = *options.type_script;
    std::vector<ScriptItem> script;
    ScriptError script_error;
    if (!parse_key_script(script_text, script, script_error)) {
        const std::string where = options.keys_file.empty() ? "--type" : options.keys_file;
        std::cerr << self << ": " << where << ", line " << script_error.line << ": " << script_error.message
                  << '\n';
        return exit_usage;
    }

    auto frontend = choose_frontend(options.frontend, error);
    if (!frontend) {
        std::cerr << self << ": " << error << '\n';
        return exit_unavailable;
    }

    pc::Machine& machine = pc::machine();
    for (const ProgramInfo& other : starts) machine.register_program(other);
    machine.register_program(program);
    pc::MachineConfig config;
    config.program_name = std::string(program.dos_name);
    if (options.mem_kb) config.heap_kb = *options.mem_kb;
    Session session(options, std::move(frontend), std::move(script));
    if (!session.start(error)) {
        std::cerr << self << ": " << error << '\n';
        return exit_usage;
    }
    machine.boot(config);
    machine.dos().reset(std::filesystem::current_path());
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
#ifdef KIV_HAVE_WEB
    // On a page, main gave the thread back to the page at its first frame: what it returns at
    // the end reaches nobody, so the page learns the code from exit().
    std::exit(code);
#endif
    return code;
}

}  // namespace host
