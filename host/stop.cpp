/*
 * One handler serves every stop signal: it keeps the first signal number, writes a byte to a pipe
 * and counts deliveries. Code that runs on checks stop_signal(), while a poll on stop_fd() wakes
 * through the pipe. Nothing here reads the byte back, so the descriptor stays readable.
 */
#include "host/stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "host/run.h"

namespace host {

namespace {

std::atomic<int> first_signal{0};
std::atomic<int> signals_seen{0};
std::atomic<LastResort> last_resort{nullptr};
int wake_pipe[2] = {-1, -1};

constexpr int signals_before_exit = 3;

void on_stop(int signal) {
    // The interrupted code may be about to read errno after a failed call, and the write below can
    // change it.
    const int error = errno;
    int none = 0;
    // Succeeds only while the value is 0: SIGINT followed by SIGTERM still reports SIGINT.
    first_signal.compare_exchange_strong(none, signal);
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
    }
    // fetch_add returns the old count, so the third delivery gets 2, and 2 + 1 reaches the limit.
    if (signals_seen.fetch_add(1) + 1 >= signals_before_exit) {
        if (const LastResort give_back = last_resort.load(); give_back != nullptr) give_back();
        ::_exit(exit_interrupted);
    }
    errno = error;
}

}  // namespace

void catch_stop_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    // A blocking call the signal interrupts goes on: every wait of ours looks at the stop itself.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

void catch_stop_signals() {
#ifdef __EMSCRIPTEN__
    // A page or node delivers no signals to the program.
    return;
#endif
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Made before the handlers go in, since they use it; non-blocking, so a full pipe cannot hang
    // the handler. On failure both ends are -1 and the handler skips the write.
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) catch_stop_signal(signal);
    std::signal(SIGPIPE, SIG_IGN);
}

int stop_signal() { return first_signal.load(); }

int stop_fd() { return wake_pipe[0]; }

void set_last_resort(LastResort give_back) { last_resort.store(give_back); }

}  // namespace host
