/*
 * Tells whether the X server behind a display name replies to a bare connection setup within a
 * time limit. The name is first parsed into a Place, either a Unix socket path or a TCP host and
 * port, and then connected to by the matching helper. The probe sends the setup and polls the
 * socket together with the stop descriptor. The descriptor is closed before the result is
 * returned, so nothing of the probe stays open for the real connection.
 */
#include "host/sdl/x11_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>

#include "host/stop.h"

namespace host {

namespace {

constexpr int x_tcp_port = 6000;

// A non-empty `socket_path` selects the Unix socket; otherwise `host` and `port` are used.
struct Place {
    std::string socket_path;  // a Unix socket's path, tried as an abstract name first when `local`
    bool local = false;
    std::string host;  // or a TCP host and port
    int port = 0;
};

bool is_socket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Where the X library connects for this name, read as it reads it.
bool place_of(std::string_view name, Place& place) {
    if (name.starts_with('/')) {
        // A socket's path, with perhaps a screen number after it.
        std::string path(name);
        if (!is_socket(path)) {
            // The name is tried whole first, so a socket whose own name holds a dot is still
            // found. Otherwise "/tmp/sock.1" is cut to "/tmp/sock".
            const auto dot = path.rfind('.');
            if (dot == std::string::npos) return false;
            path.resize(dot);
            if (!is_socket(path)) return false;
        }
        place.socket_path = path;
        return true;
    }
    std::string_view protocol;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
        protocol = name.substr(0, slash);
        name.remove_prefix(slash + 1);
    }
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view host = name.substr(0, colon);
    if (host.ends_with(':')) return false;  // DECnet
    std::string_view number = name.substr(colon + 1);
    // The screen number is dropped: "unix:0.1" leaves "0" and gives /tmp/.X11-unix/X0, while
    // "tcp/host:1" gives port 6001.
    number = number.substr(0, number.find('.'));
    int display = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), display);
    // The whole number must parse: "host:" and "host:0x" are refused here, and so is "host:-1",
    // which from_chars accepts.
    if (ec != std::errc{} || end != number.data() + number.size() || display < 0) return false;
    if (protocol == "unix" || host.empty() || host == "unix") {
        place.socket_path = "/tmp/.X11-unix/X" + std::to_string(display);
        place.local = true;
        return true;
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") return false;
    place.host = std::string(host);
    place.port = x_tcp_port + display;
    return true;
}

int connect_unix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the cleared address already holds, so the
    // path is copied in one byte later.
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The length counts exactly the bytes used, because in an abstract name any trailing zeros
    // would be part of the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A TCP connection, waited for no longer than the probe's time.
int connect_tcp(const Place& place, int timeout_ms) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(place.host.c_str(), std::to_string(place.port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        pollfd ready{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // errno is tested first, before poll can change it. A refused connection also makes the
        // socket writable, so SO_ERROR tells success from failure.
        if (errno != EINPROGRESS || ::poll(&ready, 1, timeout_ms) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            ::close(fd);
            // Back to -1, so that the loop goes on to the next address.
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

}  // namespace

DisplayAnswer probe_x_display(std::string_view display, int timeout_ms) {
    Place place;
    if (!place_of(display, place)) return DisplayAnswer::unknown;
    int fd = -1;
    if (!place.socket_path.empty()) {
        if (place.local) fd = connect_unix(place.socket_path, true);
        if (fd < 0) fd = connect_unix(place.socket_path, false);
    } else {
        fd = connect_tcp(place, timeout_ms);
    }
    if (fd < 0) return DisplayAnswer::unknown;
    // A connection setup without authorisation, in our byte order: any server answers it, if only
    // to refuse it.
    const std::uint16_t order = 1;
    unsigned char setup[12] = {};
    setup[0] = *reinterpret_cast<const unsigned char*>(&order) == 1 ? 'l' : 'B';
    const std::uint16_t major = 11;
    // The bytes left zero give minor version 0 and empty authorisation name and data, so the 12
    // bytes are the whole request.
    std::memcpy(setup + 2, &major, 2);
    DisplayAnswer answer = DisplayAnswer::unknown;
    // MSG_NOSIGNAL turns a connection already closed by the server into an error here instead of a
    // SIGPIPE that would end the process.
    if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup)) {
        using clock = std::chrono::steady_clock;
        const auto until = clock::now() + std::chrono::milliseconds(timeout_ms);
        answer = DisplayAnswer::silent;
        for (;;) {
            // Worked out anew on each turn, so that interrupted polls do not stretch the total
            // wait.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
            if (left <= 0) break;
            pollfd ready[2] = {{fd, POLLIN, 0}, {stop_fd(), POLLIN, 0}};
            // With no stop descriptor only the first entry is polled, and the second keeps its
            // zero revents.
            const int n = ::poll(ready, stop_fd() >= 0 ? 2 : 1, static_cast<int>(left));
            if (n < 0 && errno == EINTR) {
                if (stop_signal() != 0) {
                    answer = DisplayAnswer::stopped;
                    break;
                }
                continue;
            }
            if (n < 0) break;
            // A hang-up or error counts as an answer too, since the server is then not holding the
            // connection in silence. It is tested before the stop, so it wins when both are ready.
            if (n > 0 && (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                answer = DisplayAnswer::answers;
                break;
            }
            if (n > 0 && (ready[1].revents & POLLIN) != 0) {
                answer = DisplayAnswer::stopped;
                break;
            }
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace host
