/*
 * Plays a terminal on a blocking loopback socket and gives tests the helpers that run a server on
 * their own thread. Received bytes gather in one buffer, from which readFrame cuts frames at each
 * line feed; waitClosed reads through it until the server's end shows, so frames it passes are
 * gone for later calls. pumpUntil alternates server work with a condition, and fence builds on it
 * to prove that earlier input has been read. Waits for input are measured on the steady clock
 * against a deadline fixed at the start.
 */
#include "tests/link/TestTerminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace consulta::testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

TestTerminal::TestTerminal(std::uint16_t port, int receiveBuffer, std::uint32_t source)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Set before connecting, because the window the kernel offers is settled during the
    // connection's handshake.
    if (receiveBuffer > 0) {
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    if (source != 0) {
        sockaddr_in from = loopback(0);
        from.sin_addr.s_addr = htonl(source);
        if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            ADD_FAILURE() << "cannot bind to source address: " << std::strerror(errno);
            return;
        }
    }
    const sockaddr_in address = loopback(port);
    connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void TestTerminal::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process; the rest of the bytes is then dropped silently.
        const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::optional<std::string> TestTerminal::readFrame(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered frames come first, also after the server has closed.
        if (const auto lf = buffered_.find('\n'); lf != std::string::npos) {
            std::string frame = buffered_.substr(0, lf);
            buffered_.erase(0, lf + 1);
            return frame;
        }
        if (eof_) {
            return std::nullopt;
        }
        const auto left =
            std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now()));
        pollfd watch{fd_.get(), POLLIN, 0};
        // A timeout of 0 still polls once, so it takes what has already arrived; the call gives up
        // when a poll with no time left finds nothing.
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
            if (left.count() == 0) {
                return std::nullopt;
            }
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
        if (got <= 0) {
            eof_ = true;
        } else {
            buffered_.append(chunk, static_cast<std::size_t>(got));
        }
    }
}

void TestTerminal::shutdownSending() {
    ::shutdown(fd_.get(), SHUT_WR);
}

void TestTerminal::reset() {
    // Lingering switched on with zero seconds makes the close send a reset and discard unsent
    // data.
    const linger abort{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    fd_.reset();
}

bool TestTerminal::waitClosed(std::chrono::milliseconds timeout, std::string* seen) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now()));
        if (auto frame = readFrame(left)) {
            if (seen != nullptr) {
                *seen += *frame + "\n";
            }
            continue;
        }
        if (eof_ || left.count() == 0) {
            return eof_;
        }
    }
}

std::uint16_t freePort() {
    common::UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 asks the kernel for a free one, which getsockname then reads back. The probe closes
    // on return, so the port can be bound by the server.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (!probe.valid() ||
        ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no free loopback port: " << std::strerror(errno);
        return 0;
    }
    return ntohs(address.sin_port);
}

bool pumpUntil(const std::function<void()>& pump, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pump();
        // Checked before the deadline, so even a zero timeout gets one pump and one look.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

void fence(TestTerminal& terminal, const std::function<void()>& pump) {
    terminal.send("PING\n");
    std::optional<std::string> frame;
    // A zero wait, since the server moves only in pump() on this same thread and a blocking read
    // would hold it up.
    ASSERT_TRUE(pumpUntil(pump, [&] { return (frame = terminal.readFrame(0ms)).has_value(); }));
    ASSERT_EQ(*frame, "PONG");
}

}  // namespace consulta::testing
