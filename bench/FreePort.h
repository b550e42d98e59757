// A loopback port nobody listens on now, for a benchmark's own server.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace consulta::benchsupport {

// Binds a probe socket to port 0 on loopback so that the system picks a free port, reads the
// number back with getsockname, and closes the probe so the server can bind it; on failure the
// process exits with 1.
inline std::uint16_t freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("freePort");
        std::exit(1);
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

}  // namespace consulta::benchsupport
