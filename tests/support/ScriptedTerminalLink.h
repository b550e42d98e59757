// A terminal link whose answers a test scripts and whose calls it records.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "link/TerminalLink.h"

namespace consulta::testing {

class ScriptedTerminalLink : public link::TerminalLink {
public:
    struct ProductAnswer {
        std::uint16_t socket;
        std::u16string description;
        std::u16string price;
        bool operator==(const ProductAnswer&) const = default;
    };
    struct DisplayMessage {
        std::uint16_t socket;
        std::u16string line1;
        std::u16string line2;
        std::int32_t time;
        bool operator==(const DisplayMessage&) const = default;
    };

    // Script.
    std::uint32_t versionResult = 0x01000000;
    bool startResult = true;
    bool stopResult = true;
    std::deque<link::ReceivedQuery> pending;
    std::vector<link::ConnectedTerminal> connected;  // in the link's table order
    // What the link knows of a connected terminal beyond the table, by its socket; a connected
    // terminal not named here is a TCP one connected just now.
    std::map<std::uint16_t, link::TerminalDetails> details;

    void queueBarcode(std::u16string ip, std::uint16_t socket, std::u16string barcode);
    // Adds a terminal at the end of the table, its address the dotted quad of a host-order IPv4.
    void connect(std::uint32_t ip, std::int32_t socket);
    // The terminals with that socket leave the table.
    void disconnect(std::int32_t socket);
    int callCount(const std::string& name) const;

    // Record: the methods called, in call order, and what was sent.
    std::vector<std::string> calls;
    std::vector<ProductAnswer> productAnswers;
    std::vector<std::uint16_t> notFoundAnswers;
    std::vector<DisplayMessage> displayMessages;

    void initialize() override;
    std::uint32_t version() override;
    bool startServer() override;
    bool stopServer() override;
    std::optional<link::ReceivedQuery> receiveQuery() override;
    bool sendProductPrice(std::uint16_t socket, link::ProductTexts& texts) override;
    bool sendProductNotFound(std::uint16_t socket) override;
    bool sendDisplayMessage(std::uint16_t socket, std::u16string_view line1, std::u16string_view line2,
                            std::int32_t time) override;
    std::vector<link::ConnectedTerminal> connectedTerminals() override;
    std::optional<link::TerminalDetails> terminalDetails(std::uint16_t socket) override;
};

// Dotted-quad text of a host-order IPv4 address.
std::u16string dottedQuad(std::uint32_t address);

}  // namespace consulta::testing
