#include "link/src/Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace termlink::sockets {

using consulta::common::UniqueFd;

namespace {

constexpr std::size_t kDrainChunk = 4096;
constexpr std::size_t kDrainLimit = 64 * 1024;

Listener failed(std::uint32_t address, std::uint16_t port, const char* call) {
    Listener listener;
    listener.failure = listenFailure(address, port, call);
    return listener;
}

}  // namespace

std::string listenFailure(std::uint32_t address, std::uint16_t port, const char* call) {
    const int error = errno;
    in_addr network{};
    network.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    // Cannot fail: the buffer fits every IPv4 address.
    (void)::inet_ntop(AF_INET, &network, text, sizeof text);
    return std::string("cannot listen on ") + text + ":" + std::to_string(port) + ": " + call + ": " +
           std::strerror(error);
}

Listener listenOn(std::uint32_t address, std::uint16_t port, int backlog, int epoll, std::uint64_t tag) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return failed(address, port, "socket");
    }
    // A restart right after a stop must not wait for the old connections' TIME_WAIT. Without
    // the option only such a restart fails, and bind() below says so.
    const int on = 1;
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    bound.sin_addr.s_addr = htonl(address);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        return failed(address, port, "bind");
    }
    if (::listen(socket.get(), backlog) != 0) {
        return failed(address, port, "listen");
    }
    socklen_t length = sizeof bound;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return failed(address, port, "getsockname");
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, socket.get(), &event) != 0) {
        return failed(address, port, "epoll_ctl");
    }
    Listener listener;
    listener.socket = std::move(socket);
    listener.port = ntohs(bound.sin_port);
    return listener;
}

void drainInput(int fd) {
    char sink[kDrainChunk];
    std::size_t total = 0;
    while (total < kDrainLimit) {
        const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got <= 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
}

void sendThenDrain(int fd, std::string_view bytes) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    drainInput(fd);
}

}  // namespace termlink::sockets
