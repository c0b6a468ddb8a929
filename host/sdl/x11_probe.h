// Whether an X display answers at all, asked before SDL connects to it: the X library waits for
// the server's first reply without a limit and through every signal, so a server that takes the
// connection and never answers would hold the run before it starts, past any stop.
#pragma once

#include <string_view>

namespace host {

enum class DisplayAnswer : unsigned char {
    answers,  // the server replied to the connection setup (whatever it said)
    silent,   // connected, and no reply within the time
    stopped,  // a stop was asked while waiting
    unknown,  // a name this probe does not read, or no connection: left to the X library
};

// Connects to `display` (spelled as DISPLAY spells it: ":0", "unix:0.1", "host:0",
// "tcp/host:0", a socket's path) and waits at most `timeout_ms` for the first byte of the
// server's answer to a connection setup.
DisplayAnswer probe_x_display(std::string_view display, int timeout_ms);

}  // namespace host
