#include "link/TerminalLink.h"

namespace consulta::link {

void LibraryTerminalLink::initialize() {
    ::vInitialize();
}
std::uint32_t LibraryTerminalLink::version() {
    return ::dll_version();
}
std::int32_t LibraryTerminalLink::startServer() {
    return ::tc_startserver();
}
std::uint8_t LibraryTerminalLink::stopServer() {
    return ::bTerminate();
}

std::uint8_t LibraryTerminalLink::receiveBarcode(stAddress& from, const char16_t*& barcode) {
    return ::bReceiveBarcode(&from, &barcode);
}

std::uint8_t LibraryTerminalLink::sendProductPrice(std::uint32_t socket, const char16_t** description,
                                                   const char16_t** price) {
    return ::bSendProdPrice(socket, description, price);
}

std::uint8_t LibraryTerminalLink::sendProductNotFound(std::uint32_t socket) {
    return ::bSendProdNotFound(socket);
}

std::uint8_t LibraryTerminalLink::sendDisplayMessage(std::uint32_t socket, const char16_t* line1,
                                                     const char16_t* line2, std::int32_t time) {
    return ::bSendDisplayMsg(socket, line1, line2, time);
}

std::int32_t LibraryTerminalLink::connectedTerminals(TTABSOCK& table, std::int32_t one) {
    return ::GetTabConectados(&table, one);
}

const char16_t* LibraryTerminalLink::addressText(std::uint32_t address) {
    return ::Inet_NtoA(address);
}

}  // namespace consulta::link
