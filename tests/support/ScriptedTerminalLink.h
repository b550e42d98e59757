// A terminal link whose answers a test scripts and whose calls it records.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/TerminalLink.h"

namespace consulta::testing {

class ScriptedTerminalLink : public link::TerminalLink {
public:
    struct PendingBarcode {
        std::u16string ip;
        std::uint16_t socket = 0;
        std::u16string barcode;
        bool nullText = false;  // hand out a null barcode pointer
    };
    struct ProductAnswer {
        std::uint32_t socket;
        std::u16string description;
        std::u16string price;
        bool operator==(const ProductAnswer&) const = default;
    };
    struct DisplayMessage {
        std::uint32_t socket;
        std::u16string line1;
        std::u16string line2;
        std::int32_t time;
        bool operator==(const DisplayMessage&) const = default;
    };

    // Script.
    std::uint32_t versionResult = 0x01000000;
    std::int32_t startResult = 1;
    std::uint8_t stopResult = 1;
    std::deque<PendingBarcode> pending;
    TTABSOCK table{};
    // Text for a TabIP value; dotted quad of the host-order address by default.
    std::function<std::u16string(std::uint32_t)> addressTextOf;

    // Record: the methods called, in call order, and what was sent.
    std::vector<std::string> calls;
    std::vector<ProductAnswer> productAnswers;
    std::vector<std::uint32_t> notFoundAnswers;
    std::vector<DisplayMessage> displayMessages;

    void queueBarcode(std::u16string ip, std::uint16_t socket, std::u16string barcode);
    // Puts a terminal into `slot` of the scripted table and raises the count to cover it.
    void connect(int slot, std::uint32_t ip, std::int32_t socket);
    int callCount(const std::string& name) const;

    void initialize() override;
    std::uint32_t version() override;
    std::int32_t startServer() override;
    std::uint8_t stopServer() override;
    std::uint8_t receiveBarcode(stAddress& from, const char16_t*& barcode) override;
    std::uint8_t sendProductPrice(std::uint32_t socket, const char16_t** description,
                                  const char16_t** price) override;
    std::uint8_t sendProductNotFound(std::uint32_t socket) override;
    std::uint8_t sendDisplayMessage(std::uint32_t socket, const char16_t* line1, const char16_t* line2,
                                    std::int32_t time) override;
    std::int32_t connectedTerminals(TTABSOCK& out, std::int32_t one) override;
    const char16_t* addressText(std::uint32_t address) override;

private:
    std::u16string deliveredBarcode_;
    std::u16string addressText_;
};

// Dotted-quad text of a host-order IPv4 address.
std::u16string dottedQuad(std::uint32_t address);

}  // namespace consulta::testing
