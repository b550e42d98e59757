#include "ScriptedTerminalLink.h"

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

void ScriptedTerminalLink::vInitialize() {
    calls.push_back("vInitialize");
}

std::uint32_t ScriptedTerminalLink::dll_version() {
    calls.push_back("dll_version");
    return version;
}

std::int32_t ScriptedTerminalLink::tc_startserver() {
    calls.push_back("tc_startserver");
    return startResult;
}

std::uint8_t ScriptedTerminalLink::bTerminate() {
    calls.push_back("bTerminate");
    return terminateResult;
}

std::uint8_t ScriptedTerminalLink::bReceiveBarcode(stAddress& from, const char16_t*& barcode) {
    calls.push_back("bReceiveBarcode");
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

std::uint8_t ScriptedTerminalLink::bSendProdPrice(std::uint32_t socket, const char16_t** description,
                                                  const char16_t** price) {
    calls.push_back("bSendProdPrice");
    productAnswers.push_back({socket, *description, *price});
    return 1;
}

std::uint8_t ScriptedTerminalLink::bSendProdNotFound(std::uint32_t socket) {
    calls.push_back("bSendProdNotFound");
    notFoundAnswers.push_back(socket);
    return 1;
}

std::uint8_t ScriptedTerminalLink::bSendDisplayMsg(std::uint32_t socket, const char16_t* line1,
                                                   const char16_t* line2, std::int32_t time) {
    calls.push_back("bSendDisplayMsg");
    displayMessages.push_back({socket, line1, line2, time});
    return 1;
}

std::int32_t ScriptedTerminalLink::GetTabConectados(TTABSOCK& out, std::int32_t) {
    calls.push_back("GetTabConectados");
    out = table;
    return 1;
}

const char16_t* ScriptedTerminalLink::Inet_NtoA(std::uint32_t address) {
    calls.push_back("Inet_NtoA");
    addressText_ = addressText ? addressText(address) : dottedQuad(address);
    return addressText_.c_str();
}

}  // namespace consulta::testing
