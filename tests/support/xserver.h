// A private X server (Xvfb, 1280 × 1024 in 24-bit colour) for the life of a test.
#pragma once

#include <string>

#include "spawn.h"

namespace kiv_test {

// It takes a display number that no server here holds the lock of and none anywhere on the
// machine listens on (one in another mount namespace shows only its abstract socket). Tests
// started together may still pick one number: the server that gets its lock has it, and the
// others move on to the next. It is ready once it has let a client in, and is ours once the
// socket clients reach is its own; it does not start afresh as its last client leaves (which
// would refuse the next one meanwhile). As it goes it is ended with SIGTERM, so that it takes
// its lock file with it.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    static bool installed() { return kiv_test::installed("Xvfb"); }
    // ":N", or empty when no server could be started.
    const std::string& display() const { return display_; }
    pid_t pid() const { return server_.pid(); }

private:
    bool start_on(int number);
    void stop();

    Process server_;
    std::string display_;
};

}  // namespace kiv_test
