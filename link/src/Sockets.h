// The socket steps both ports take: a listener set up and watched, and a refusal that reaches
// the peer before the close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace termlink::sockets {

struct Listener {
    consulta::common::UniqueFd socket;  // invalid when it failed
    std::uint16_t port = 0;             // the one taken, when asked for 0
    // "cannot listen on 0.0.0.0:9101: bind: Address already in use": where, the call that
    // failed and why; empty when it listens.
    std::string failure;
};

// A non-blocking listener on `address:port` (host byte order; port 0: any free one), watched
// by `epoll` for input under `tag`.
Listener listenOn(std::uint32_t address, std::uint16_t port, int backlog, int epoll, std::uint64_t tag);

// The failure text of listenOn, for a call that failed before it (errno set by `call`).
std::string listenFailure(std::uint32_t address, std::uint16_t port, const char* call);

// Takes what the peer sent (up to a bound), so that the close after it ends with FIN rather
// than a reset, which could wipe what was sent before the peer reads it.
void drainInput(int fd);

// Sends `bytes` once without waiting (a refused peer is refused whether it reads them or not),
// then drains its input: the one way every refusal ends.
void sendThenDrain(int fd, std::string_view bytes);

}  // namespace termlink::sockets
