// The signals that ask a run to end from outside (SIGINT, SIGTERM, SIGHUP), in every frontend.
// The handler only notes the signal; the loop turns the first into the stop it takes at the next
// frame (exit 130, every file finished and closed). The finish is what the signal is for, so a
// second signal lets it go on; a third ends the process at once, for a finish held up by
// something that never answers, after giving back what must be given back (the terminal).
#pragma once

namespace host {

// Installs the handlers once for the process, and ignores SIGPIPE: a reader of our messages
// that has gone away must not end the run before its files are written.
void catch_stop_signals();
// One more signal that asks for the same stop (the terminal's SIGQUIT).
void catch_stop_signal(int signal);

// The first signal that asked the run to end, 0 while none has.
int stop_signal();
// Readable from the first stop on, for a wait on other descriptors that must end with it.
int stop_fd();

// Called from the handler before the process ends at the third signal: only async-signal-safe
// calls, bounded waits. Null for none.
using LastResort = void (*)();
void set_last_resort(LastResort give_back);

}  // namespace host
