#include "tests/support/ScriptedTerminalLink.h"

#include <algorithm>
#include <string>

namespace consulta::testing {

std::u16string dottedQuad(std::uint32_t address) {
    // The highest byte comes first: 0xC0A80001 gives 192.168.0.1.
    std::string text = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
                       std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
    // Digits and dots are ASCII, so widening each char gives the same text in UTF-16.
    return std::u16string(text.begin(), text.end());
}

void ScriptedTerminalLink::queueBarcode(std::u16string ip, std::uint16_t socket, std::u16string barcode) {
    pending.push_back({std::move(ip), socket, std::move(barcode)});
}

void ScriptedTerminalLink::connect(std::uint32_t ip, std::int32_t socket) {
    connected.push_back({dottedQuad(ip), socket});
}

void ScriptedTerminalLink::disconnect(std::int32_t socket) {
    // A socket that is not in the table leaves it unchanged.
    std::erase_if(connected, [socket](const link::ConnectedTerminal& t) { return t.socket == socket; });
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

bool ScriptedTerminalLink::startServer() {
    calls.push_back("startServer");
    return startResult;
}

bool ScriptedTerminalLink::stopServer() {
    calls.push_back("stopServer");
    return stopResult;
}

std::optional<link::ReceivedQuery> ScriptedTerminalLink::receiveQuery() {
    calls.push_back("receiveQuery");
    // A poll that finds nothing has still been recorded as a call.
    if (pending.empty()) {
        return std::nullopt;
    }
    link::ReceivedQuery next = std::move(pending.front());
    pending.pop_front();
    return next;
}

bool ScriptedTerminalLink::sendProductPrice(std::uint16_t socket, link::ProductTexts& texts) {
    calls.push_back("sendProductPrice");
    productAnswers.push_back({socket, texts.description, texts.price});
    return true;
}

bool ScriptedTerminalLink::sendProductNotFound(std::uint16_t socket) {
    calls.push_back("sendProductNotFound");
    notFoundAnswers.push_back(socket);
    return true;
}

bool ScriptedTerminalLink::sendDisplayMessage(std::uint16_t socket, std::u16string_view line1,
                                              std::u16string_view line2, std::int32_t time) {
    calls.push_back("sendDisplayMessage");
    // The views are copied into strings, because the record outlives the caller's texts.
    displayMessages.push_back({socket, std::u16string(line1), std::u16string(line2), time});
    return true;
}

std::vector<link::ConnectedTerminal> ScriptedTerminalLink::connectedTerminals() {
    calls.push_back("connectedTerminals");
    return connected;
}

std::optional<link::TerminalDetails> ScriptedTerminalLink::terminalDetails(std::uint16_t socket) {
    const bool isConnected = std::any_of(connected.begin(), connected.end(), [socket](const auto& terminal) {
        return static_cast<std::uint16_t>(terminal.socket) == socket;
    });
    if (!isConnected) {
        return std::nullopt;
    }
    const auto found = details.find(socket);
    return found != details.end() ? found->second : link::TerminalDetails{};
}

}  // namespace consulta::testing
