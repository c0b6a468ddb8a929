#include "xserver.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "scenario.h"

namespace kiv_test {

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

std::string lock_file(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }
// The name the X library tries first: an abstract socket, seen across mount namespaces.
std::string abstract_socket(int number) { return "@/tmp/.X11-unix/X" + std::to_string(number); }

bool taken(int number) {
    return fs::exists(lock_file(number)) ||
           read_file("/proc/net/unix").find(abstract_socket(number) + "\n") != std::string::npos;
}

// Whether the server on `number` lets a client in: the X protocol's opening, answered with
// success (as a client with no authorisation sees it).
bool lets_in(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const std::string name = abstract_socket(number).substr(1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Little-endian, protocol 11.0, no authorisation.
    const unsigned char opening[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char answer = 0;
    timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const bool in = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                    ::send(fd, opening, sizeof opening, MSG_NOSIGNAL) == sizeof opening &&
                    ::recv(fd, &answer, 1, 0) == 1 && answer == 1;
    ::close(fd);
    return in;
}

// Whether the abstract socket of `number` is one of `pid`'s: the clients reach that server.
bool listens_on(pid_t pid, int number) {
    std::istringstream sockets(read_file("/proc/net/unix"));
    std::string line, inode;
    while (std::getline(sockets, line)) {
        if (!line.ends_with(" " + abstract_socket(number))) continue;
        std::istringstream fields(line);
        for (int i = 0; i < 7; ++i) fields >> inode;
    }
    if (inode.empty()) return false;
    std::error_code ec;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : fs::directory_iterator(fds, ec)) {
        if (fs::read_symlink(fd.path(), ec) == "socket:[" + inode + "]") return true;
    }
    return false;
}

}  // namespace

XServer::XServer() {
    // Tests in other processes start from other numbers, and seldom meet.
    const int first = 20 + static_cast<int>(::getpid() % 400);
    for (int number = first; number < first + 200 && display_.empty(); ++number) {
        if (!taken(number) && !start_on(number) && !server_.error().empty()) return;
    }
}

// Whether the server came up on `number` as ours; one that could not start at all leaves its
// error.
bool XServer::start_on(int number) {
    const std::string name = ":" + std::to_string(number);
    server_ = Spawn({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"})
                  .errors("/dev/null")
                  .start();
    // One that ends has lost the number to another. The limit only catches a server that hangs.
    const auto until = steady::now() + std::chrono::seconds(90);
    while (server_.running() && steady::now() < until) {
        if (lets_in(number)) {
            if (listens_on(server_.pid(), number)) display_ = name;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!display_.empty()) return true;
    stop();
    return false;
}

void XServer::stop() {
    if (server_.running()) {
        server_.signal(SIGTERM);
        server_.wait(std::chrono::seconds(90));
    }
}

XServer::~XServer() { stop(); }

}  // namespace kiv_test
