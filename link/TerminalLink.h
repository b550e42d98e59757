// The terminal link as the service sees it, in C++ terms: one method per export of
// termlink.h, taking and returning values, so the service can be driven by a scripted fake in
// tests and by the real library in the program. The C records stay behind
// LibraryTerminalLink.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::link {

// A barcode a terminal scanned, copied out of the link.
struct ReceivedQuery {
    std::u16string address;  // the terminal's IP address text as the link gave it
    std::uint16_t socket = 0;
    std::u16string barcode;  // exactly as received; empty when the link gave no text
    bool operator==(const ReceivedQuery&) const = default;
};

// One terminal of the link's connected-terminal table.
struct ConnectedTerminal {
    std::u16string address;   // IP address text
    std::int32_t socket = 0;  // as the table holds it: signed 32 bits, not reduced to 16
    bool operator==(const ConnectedTerminal&) const = default;
};

// What the library knows of a connected terminal beyond the table.
struct TerminalDetails {
    enum class Kind { Tcp, Web };  // a TCP terminal, or the kiosk page over WebSocket
    Kind kind = Kind::Tcp;
    std::chrono::seconds connectedFor{0};
    bool operator==(const TerminalDetails&) const = default;
};

// The two texts of a product answer, and the further fields only web terminals get
// (TAB-separated; empty: none).
struct ProductTexts {
    std::u16string description;
    std::u16string price;
    std::u16string webFields;
    bool operator==(const ProductTexts&) const = default;
};

class TerminalLink {
public:
    virtual ~TerminalLink() = default;

    // Once, before anything else.
    virtual void initialize() = 0;
    // The library's version; each call answers it whole.
    virtual std::uint32_t version() = 0;
    // True when the server listens.
    virtual bool startServer() = 0;
    // True when the server stopped; false leaves it running.
    virtual bool stopServer() = 0;
    // The oldest waiting barcode, taken out; nothing at once when none waits.
    virtual std::optional<ReceivedQuery> receiveQuery() = 0;
    // Queues a product answer. The link may answer with other texts than it was given; on
    // return `texts` holds those it answered with. False: the link says it was not queued.
    virtual bool sendProductPrice(std::uint16_t socket, ProductTexts& texts) = 0;
    virtual bool sendProductNotFound(std::uint16_t socket) = 0;
    // A two-line message shown for `time` (the terminal's unit).
    virtual bool sendDisplayMessage(std::uint16_t socket, std::u16string_view line1,
                                    std::u16string_view line2, std::int32_t time) = 0;
    // The connected terminals in the table's slot order; empty slots and slots past the
    // table's count left out.
    virtual std::vector<ConnectedTerminal> connectedTerminals() = 0;
    // The kind and connection age of the terminal with that socket; nothing when none holds it.
    virtual std::optional<TerminalDetails> terminalDetails(std::uint16_t socket) = 0;
};

// Forwards every call to libtermlink.so.
class LibraryTerminalLink final : public TerminalLink {
public:
    void initialize() override;
    std::uint32_t version() override;
    bool startServer() override;
    bool stopServer() override;
    std::optional<ReceivedQuery> receiveQuery() override;
    bool sendProductPrice(std::uint16_t socket, ProductTexts& texts) override;
    bool sendProductNotFound(std::uint16_t socket) override;
    bool sendDisplayMessage(std::uint16_t socket, std::u16string_view line1, std::u16string_view line2,
                            std::int32_t time) override;
    std::vector<ConnectedTerminal> connectedTerminals() override;
    std::optional<TerminalDetails> terminalDetails(std::uint16_t socket) override;
};

}  // namespace consulta::link
