// The terminal link as the service sees it: one method per export of termlink.h, so the
// service can be driven by a scripted fake in tests and by the real library in the program.
#pragma once

#include <cstdint>

#include "link/termlink.h"

namespace consulta::link {

class TerminalLink {
public:
    virtual ~TerminalLink() = default;

    virtual void initialize() = 0;
    virtual std::uint32_t version() = 0;
    virtual std::int32_t startServer() = 0;
    virtual std::uint8_t stopServer() = 0;
    // Nonzero: `from` holds the sender, `barcode` points to link-owned text valid until the tick ends.
    virtual std::uint8_t receiveBarcode(stAddress& from, const char16_t*& barcode) = 0;
    virtual std::uint8_t sendProductPrice(std::uint32_t socket, const char16_t** description,
                                          const char16_t** price) = 0;
    virtual std::uint8_t sendProductNotFound(std::uint32_t socket) = 0;
    virtual std::uint8_t sendDisplayMessage(std::uint32_t socket, const char16_t* line1,
                                            const char16_t* line2, std::int32_t time) = 0;
    virtual std::int32_t connectedTerminals(TTABSOCK& table, std::int32_t one) = 0;
    // Link-owned text; copy it before the next call.
    virtual const char16_t* addressText(std::uint32_t address) = 0;
};

// Forwards every call to libtermlink.so.
class LibraryTerminalLink final : public TerminalLink {
public:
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
    std::int32_t connectedTerminals(TTABSOCK& table, std::int32_t one) override;
    const char16_t* addressText(std::uint32_t address) override;
};

}  // namespace consulta::link
