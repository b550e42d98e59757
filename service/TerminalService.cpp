#include "service/TerminalService.h"

#include <algorithm>
#include <string>

#include "catalogue/ProductTable.h"
#include "catalogue/Unicode.h"
#include "service/IntegerText.h"

namespace consulta::service {

namespace {

constexpr std::u16string_view kRunningCaption = u"Parar";
constexpr std::u16string_view kStoppedCaption = u"Iniciar";

std::u16string hex8(std::uint32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text(8, u'0');
    for (int i = 7; i >= 0; --i, value >>= 4) {
        text[i] = kDigits[value & 0xF];
    }
    return text;
}

// The address text the link put into the record, up to its terminator or the array's end.
std::u16string ipText(const stAddress& address) {
    const char16_t* end = std::find(address.Ip, address.Ip + TERMLINK_IP_CHARS, u'\0');
    return std::u16string(address.Ip, end);
}

// Reports go nowhere until a record is set.
record::ShopEvents& noEvents() {
    static record::ShopEvents none;
    return none;
}

}  // namespace

TerminalService::TerminalService(ServicePorts ports) : ports_(ports), events_(&noEvents()) {}

void TerminalService::resetSelection() {
    selectedSocket_ = -1;
}

void TerminalService::initializeLink() {
    ports_.link.initialize();
    std::u16string pairs;
    for (int call = 0; call < 4; ++call) {
        if (call > 0) {
            pairs += u'.';
        }
        // The k-th call contributes the k-th byte, most significant first.
        pairs += hex8(ports_.link.version()).substr(call * 2, 2);
    }
    ports_.log.appendLine(u"Versão da DLL: " + pairs);
    ports_.indicators.setMonitorCaptionColour(kStoppedColour);
    ports_.indicators.setMessagesEnabled(false);
}

void TerminalService::toggleService() {
    if (ports_.indicators.startCaption() == kRunningCaption) {
        stop();
    } else {
        start();
    }
}

void TerminalService::start() {
    if (ports_.link.startServer() == 0) {
        reportRefusal(u"Erro inicializando servidor.");
        return;
    }
    ports_.log.appendLine(u"Servidor inicializado com sucesso.");
    events_->serviceStarted();
    ports_.indicators.setStartCaption(kRunningCaption);
    ports_.indicators.setMonitorCaptionColour(kRunningColour);
    ports_.indicators.setMessagesEnabled(true);
    ports_.terminals.clear();
    entrySlots_.clear();
    ports_.refreshTimer.setEnabled(true);
    ports_.queryTimer.setEnabled(true);
}

void TerminalService::reportRefusal(std::u16string_view text) {
    ports_.log.appendLine(text);
    ports_.boxes.showMessage(text);
}

void TerminalService::stop() {
    if (ports_.link.stopServer() != 1) {
        // The server is still running: say so, not that it failed to start.
        reportRefusal(u"Erro interrompendo servidor.");
        return;
    }
    ports_.log.appendLine(u"Servidor interrompido.");
    events_->serviceStopped();
    ports_.refreshTimer.setEnabled(false);
    ports_.queryTimer.setEnabled(false);
    ports_.indicators.setStartCaption(kStoppedCaption);
    ports_.indicators.setMonitorCaptionColour(kStoppedColour);
    ports_.indicators.setMessagesEnabled(false);
}

void TerminalService::answerNextQuery() {
    stAddress from{};
    const char16_t* received = nullptr;
    if (ports_.link.receiveBarcode(from, received) == 0) {
        return;
    }
    const std::u16string barcode = received ? std::u16string(received) : std::u16string();
    const std::u16string line =
        ipText(from) + u":" + catalogue::unicode::decimal(from.Socket) + u" -> " + barcode + u"|";

    if (!ports_.table.find(barcode)) {
        ports_.link.sendProductNotFound(from.Socket);
        ports_.log.appendLine(line + u"PRODUTO NAO ENCONTRADO");
        events_->queryAnswered({ipText(from), from.Socket, barcode, false, {}, {}});
        return;
    }
    const std::u16string description = ports_.table.descriptionText();
    const std::u16string price = ports_.table.priceText();
    const char16_t* descriptionText = description.c_str();
    const char16_t* priceText = price.c_str();
    ports_.link.sendProductPrice(from.Socket, &descriptionText, &priceText);
    // The link may point the variables elsewhere; the log shows what they designate now.
    const std::u16string_view sentDescription = descriptionText ? descriptionText : u"";
    const std::u16string_view sentPrice = priceText ? priceText : u"";
    ports_.log.appendLine(line + std::u16string(sentDescription) + u"|" + std::u16string(sentPrice));
    events_->queryAnswered({ipText(from), from.Socket, barcode, true, sentDescription, sentPrice});
}

void TerminalService::refreshTerminals() {
    int match = -1;
    TTABSOCK fresh{};
    ports_.link.connectedTerminals(fresh, 1);
    terminalTable_ = fresh;
    ports_.terminals.clear();
    entrySlots_.clear();

    // A count beyond the table is the link's fault; never read past the slots.
    const int count = std::min<int>(terminalTable_.NumSockConec, TERMLINK_MAX_TERMINALS);
    int position = 0;
    std::vector<record::ListedTerminal> listed;
    for (int slot = 0; slot < count; ++slot) {
        if (terminalTable_.TabIP[slot] == 0) {
            continue;
        }
        const char16_t* address = ports_.link.addressText(terminalTable_.TabIP[slot]);
        std::u16string addressText = address ? std::u16string(address) : std::u16string();
        std::u16string entry = addressText;
        if (terminalTable_.TabSock[slot] == selectedSocket_ && match == -1) {
            match = position;
        }
        ++position;
        entry += u':';
        entry += catalogue::unicode::decimal(terminalTable_.TabSock[slot]);
        listed.push_back({std::move(addressText), terminalTable_.TabSock[slot]});
        ports_.terminals.append(entry);
        entrySlots_.push_back(slot);
    }
    events_->terminalsListed(listed);
    ports_.terminals.setSelectedPosition(match);
    if (match == -1) {
        selectedSocket_ = 0;
    }
}

void TerminalService::pickTerminal() {
    const int position = ports_.terminals.selectedPosition();
    // No entry selected (or one the list holds beyond what was built): nothing picked anew.
    if (position < 0 || position >= static_cast<int>(entrySlots_.size())) {
        return;
    }
    // The slot the entry was built from, not the slot at the entry's position: with gaps in
    // the table those differ, and the message would go to another terminal.
    selectedSocket_ = terminalTable_.TabSock[entrySlots_[position]];
}

void TerminalService::sendMessage() {
    const std::u16string line1 = ports_.messageForm.line1();
    const std::u16string line2 = ports_.messageForm.line2();
    const int position = ports_.terminals.selectedPosition();
    if (position == -1) {
        ports_.boxes.showMessage(u"Selecione um Terminal");
        return;
    }
    const std::u16string entry = ports_.terminals.entryText(position);
    const std::size_t colon = entry.rfind(u':');
    const std::u16string ip = colon == std::u16string::npos ? std::u16string() : entry.substr(0, colon);
    const std::u16string socketText = colon == std::u16string::npos ? entry : entry.substr(colon + 1);

    const auto socket =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(integertext::toInt32(socketText)));
    const std::int32_t time = integertext::toInt32(ports_.messageForm.displayTimeText());
    ports_.link.sendDisplayMessage(socket, line1.c_str(), line2.c_str(), time);
    events_->messageSent({ip, socket, line1, line2, time});
    ports_.log.appendLine(ip + u":" + catalogue::unicode::decimal(socket) +
                          u" -> Mensagem enviada ao Terminal");
}

}  // namespace consulta::service
