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
#include <vector>

#include "host/frontend.h"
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

// The frontend the options ask for; auto tries the table's in its order and takes the first that
// opens, headless last. Auto passing by one that a person sits at (the terminal) says why.
std::unique_ptr<Frontend> choose_frontend(const Options& options, const FrontendEntry*& taken,
                                          std::string& error, const std::string& self) {
    const FrontendEntry* chosen = options.frontend;
    taken = chosen;
    if (chosen != nullptr) return open_frontend(*chosen, options, error);
    std::vector<std::string> passed;  // why auto passed by a frontend a person would have wanted
    for (const FrontendEntry* entry : auto_frontends()) {
        error.clear();
        std::unique_ptr<Frontend> frontend;
        if (entry->auto_looks == nullptr || entry->auto_looks(error)) {
            frontend = open_frontend(*entry, options, error);
            // A stop asked while a display was being opened ends the run as any other stop does.
            if (!frontend && stop_signal() != 0) return nullptr;
        }
        if (frontend) {
            for (const std::string& why : passed)
                std::cerr << self << ": running " << entry->label << ": " << why << '\n';
            taken = entry;
            return frontend;
        }
        if (entry->tells_passing && !error.empty()) passed.push_back(error);
    }
    return nullptr;
}

// An installed program reads the pack's files it does not find in the current folder from the
// installed data folder, found beside its own folder as the install laid them out (so a
// DESTDIR or a moved prefix works too); a program in a build's pack folder has none.
std::filesystem::path installed_data_folder() {
#if defined(KIV_DATA_FROM_BIN) && !defined(KIV_HAVE_WEB)
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path data = (self.parent_path() / KIV_DATA_FROM_BIN).lexically_normal();
    if (std::filesystem::is_regular_file(data / "FILE_ID.DIZ", error)) return data;
#endif
    return {};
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
    if (options.version) {
        std::cout << version_text(self);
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
    const FrontendEntry* entry = nullptr;
    auto frontend = choose_frontend(options, entry, error, self);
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
    Session session(options, std::move(frontend), std::move(script), entry->sound);
    if (!session.start(error)) {
        std::cerr << self << ": " << error << '\n';
        return exit_output_failed;
    }
    machine.boot(config);
    machine.dos().reset(folder);
    machine.dos().set_read_folder(installed_data_folder());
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
