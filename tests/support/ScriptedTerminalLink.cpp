#include "tests/support/ScriptedTerminalLink.h"

#include <algorithm>
#include <string>

namespace consulta::testing {

std::u16string dottedQuad(std::uint32_t address) {
    std::string text = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
                       std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
    return std::u16string(text.begin(), text.end());
}

void ScriptedTerminalLink::queueBarcode(std::u16string ip, std::uint16_t socket, std::u16string barcode) {
    pending.push_back({std::move(ip), socket, std::move(barcode), false});
}

void ScriptedTerminalLink::connect(int slot, std::uint32_t ip, std::int32_t socket) {
    table.TabIP[slot] = ip;
    table.TabSock[slot] = socket;
    table.NumSockConec = std::max(table.NumSockConec, slot + 1);
}

int ScriptedTerminalLink::callCount(const std::string& name) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

void ScriptedTerminalLink::initialize() {
    calls.push_back("initialize");
}

std::uint32_t ScriptedTerminalLink::version() {
    calls.push_back("version");
    return versionResult;
}

std::int32_t ScriptedTerminalLink::startServer() {
    calls.push_back("startServer");
    return startResult;
}

std::uint8_t ScriptedTerminalLink::stopServer() {
    calls.push_back("stopServer");
    return stopResult;
}

std::uint8_t ScriptedTerminalLink::receiveBarcode(stAddress& from, const char16_t*& barcode) {
    calls.push_back("receiveBarcode");
    if (pending.empty()) {
        return 0;
    }
    PendingBarcode next = std::move(pending.front());
    pending.pop_front();
    from = stAddress{};
    std::copy_n(next.ip.begin(), std::min<std::size_t>(next.ip.size(), TERMLINK_IP_CHARS - 1), from.Ip);
    from.Socket = next.socket;
    deliveredBarcode_ = std::move(next.barcode);
    barcode = next.nullText ? nullptr : deliveredBarcode_.c_str();
    return 1;
}

std::uint8_t ScriptedTerminalLink::sendProductPrice(std::uint32_t socket, const char16_t** description,
                                                    const char16_t** price) {
    calls.push_back("sendProductPrice");
    productAnswers.push_back({socket, *description, *price});
    return 1;
}

std::uint8_t ScriptedTerminalLink::sendProductNotFound(std::uint32_t socket) {
    calls.push_back("sendProductNotFound");
    notFoundAnswers.push_back(socket);
    return 1;
}

std::uint8_t ScriptedTerminalLink::sendDisplayMessage(std::uint32_t socket, const char16_t* line1,
                                                      const char16_t* line2, std::int32_t time) {
    calls.push_back("sendDisplayMessage");
    displayMessages.push_back({socket, line1, line2, time});
    return 1;
}

std::int32_t ScriptedTerminalLink::connectedTerminals(TTABSOCK& out, std::int32_t) {
    calls.push_back("connectedTerminals");
    out = table;
    return 1;
}

const char16_t* ScriptedTerminalLink::addressText(std::uint32_t address) {
    calls.push_back("addressText");
    addressText_ = addressTextOf ? addressTextOf(address) : dottedQuad(address);
    return addressText_.c_str();
}

}  // namespace consulta::testing
