#include <algorithm>

#include "link/TerminalLink.h"
#include "link/termlink.h"

namespace consulta::link {

namespace {

// A link-owned text copied at once; a null pointer is the empty text.
std::u16string copied(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The record's text up to its terminator, or the whole array when the library left none.
std::u16string addressText(const stAddress& address) {
    const char16_t* end = std::find(address.Ip, address.Ip + TERMLINK_IP_CHARS, u'\0');
    return std::u16string(address.Ip, end);
}

}  // namespace

void LibraryTerminalLink::initialize() {
    ::vInitialize();
}

std::uint32_t LibraryTerminalLink::version() {
    return ::dll_version();
}

bool LibraryTerminalLink::startServer() {
    return ::tc_startserver() != 0;
}

bool LibraryTerminalLink::stopServer() {
    // Any other answer than exactly 1 is the library's refusal.
    return ::bTerminate() == 1;
}

std::optional<ReceivedQuery> LibraryTerminalLink::receiveQuery() {
    stAddress from{};
    const char16_t* barcode = nullptr;
    if (::bReceiveBarcode(&from, &barcode) == 0) {
        return std::nullopt;
    }
    return ReceivedQuery{addressText(from), from.Socket, copied(barcode)};
}

bool LibraryTerminalLink::sendProductPrice(std::uint16_t socket, ProductTexts& texts) {
    std::u16string priceAndFields = texts.price;
    if (!texts.webFields.empty()) {
        priceAndFields += static_cast<char16_t>(TERMLINK_WEB_FIELDS_MARK);
        priceAndFields += texts.webFields;
    }
    const char16_t* description = texts.description.c_str();
    const char16_t* price = priceAndFields.c_str();
    const bool queued = ::bSendProdPrice(socket, &description, &price) != 0;
    // The library may have pointed the variables elsewhere: what they designate now is what
    // it answered with. Copied before `texts` changes, as they may point into it.
    ProductTexts answered{copied(description), copied(price), {}};
    const std::size_t mark = answered.price.find(static_cast<char16_t>(TERMLINK_WEB_FIELDS_MARK));
    if (mark != std::u16string::npos) {
        answered.webFields = answered.price.substr(mark + 1);
        answered.price.resize(mark);
    }
    texts = std::move(answered);
    return queued;
}

bool LibraryTerminalLink::sendProductNotFound(std::uint16_t socket) {
    return ::bSendProdNotFound(socket) != 0;
}

bool LibraryTerminalLink::sendDisplayMessage(std::uint16_t socket, std::u16string_view line1,
                                             std::u16string_view line2, std::int32_t time) {
    const std::u16string first(line1);
    const std::u16string second(line2);
    return ::bSendDisplayMsg(socket, first.c_str(), second.c_str(), time) != 0;
}

std::vector<ConnectedTerminal> LibraryTerminalLink::connectedTerminals() {
    TTABSOCK table{};
    // The result says nothing the table does not: the filled table is the answer.
    (void)::GetTabConectados(&table, 1);
    // A count beyond the table is the library's fault; never read past the slots.
    const int count = std::min<int>(table.NumSockConec, TERMLINK_MAX_TERMINALS);
    std::vector<ConnectedTerminal> terminals;
    for (int slot = 0; slot < count; ++slot) {
        if (table.TabIP[slot] != 0) {
            terminals.push_back({copied(::Inet_NtoA(table.TabIP[slot])), table.TabSock[slot]});
        }
    }
    return terminals;
}

std::optional<TerminalDetails> LibraryTerminalLink::terminalDetails(std::uint16_t socket) {
    stTermInfo info{};
    if (::bGetTermInfo(socket, &info) == 0) {
        return std::nullopt;
    }
    return TerminalDetails{info.Web != 0 ? TerminalDetails::Kind::Web : TerminalDetails::Kind::Tcp,
                           std::chrono::seconds(info.ConnectedFor)};
}

}  // namespace consulta::link
