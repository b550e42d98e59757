#include "service/TerminalService.h"

#include <algorithm>
#include <string>

#include "catalogue/ProductTable.h"
#include "common/EnvironmentSetting.h"
#include "service/IntegerText.h"

namespace consulta::service {

namespace {

// Fills from the right and keeps leading zeros, 0x2A becoming "0000002A", so initializeLink() can
// cut out a byte by its position.
std::u16string hex8(std::uint32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text(8, u'0');
    for (int i = 7; i >= 0; --i, value >>= 4) {
        text[i] = kDigits[value & 0xF];
    }
    return text;
}

// Reports go nowhere until a record is set.
service::ShopEvents& noEvents() {
    static service::ShopEvents none;
    return none;
}

std::vector<service::ListedTerminal> reported(const std::vector<link::ConnectedTerminal>& terminals) {
    std::vector<service::ListedTerminal> listed;
    listed.reserve(terminals.size());
    for (const link::ConnectedTerminal& terminal : terminals) {
        listed.push_back({terminal.address, terminal.socket});
    }
    return listed;
}

}  // namespace

QueryCycleLimits QueryCycleLimits::fromEnvironment() {
    QueryCycleLimits limits;
    limits.queriesPerTick =
        common::EnvironmentSetting{kQueriesPerTickVariable, limits.queriesPerTick, 1, kMostQueriesPerTick}
            .read();
    return limits;
}

TerminalService::TerminalService(ServicePorts ports)
    : ports_(ports), events_(&noEvents()), lookup_(ports.table) {
    lookup_.setLabelLayouts(catalogue::LabelLayouts::fromEnvironment());
}

void TerminalService::resetSelection() {
    selectedSocket_.reset();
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

void TerminalService::addListener(service::ShopEvents& listener) {
    listeners_.push_back(&listener);
}

void TerminalService::removeListener(service::ShopEvents& listener) {
    std::erase(listeners_, &listener);
}

template <typename Tell>
void TerminalService::report(Tell tell) {
    tell(*events_);
    for (service::ShopEvents* listener : listeners_) {
        tell(*listener);
    }
}

std::u16string_view TerminalService::toggleService(RefusalShown shown) {
    return running_ ? stop(shown) : start(shown);
}

std::u16string_view TerminalService::start(RefusalShown shown) {
    if (!ports_.link.startServer()) {
        return reportRefusal(u"Erro inicializando servidor.", shown);
    }
    running_ = true;
    ports_.log.appendLine(u"Servidor inicializado com sucesso.");
    report([](service::ShopEvents& events) { events.serviceStarted(); });
    ports_.indicators.setStartCaption(kRunningCaption);
    ports_.indicators.setMonitorCaptionColour(kRunningColour);
    ports_.indicators.setMessagesEnabled(true);
    ports_.terminals.clear();
    listed_.clear();
    ports_.refreshTimer.setEnabled(true);
    ports_.queryTimer.setEnabled(true);
    return {};
}

std::u16string_view TerminalService::reportRefusal(std::u16string_view text, RefusalShown shown) {
    ports_.log.appendLine(text);
    if (shown == RefusalShown::InBox) {
        ports_.boxes.showMessage(text);
    }
    return text;
}

std::u16string_view TerminalService::stop(RefusalShown shown) {
    if (!ports_.link.stopServer()) {
        // The server is still running: say so, not that it failed to start.
        return reportRefusal(u"Erro interrompendo servidor.", shown);
    }
    running_ = false;
    ports_.log.appendLine(u"Servidor interrompido.");
    report([](service::ShopEvents& events) { events.serviceStopped(); });
    ports_.refreshTimer.setEnabled(false);
    ports_.queryTimer.setEnabled(false);
    ports_.indicators.setStartCaption(kStoppedCaption);
    ports_.indicators.setMonitorCaptionColour(kStoppedColour);
    ports_.indicators.setMessagesEnabled(false);
    return {};
}

void TerminalService::answerWaitingQueries() {
    const QueryCycleLimits::Clock::time_point began = limits_.now();
    for (int answered = 0; answered < limits_.queriesPerTick && answerNextQuery(); ++answered) {
        if (limits_.now() - began >= limits_.budget) {
            return;
        }
    }
}

bool TerminalService::answerNextQuery() {
    const std::optional<link::ReceivedQuery> query = ports_.link.receiveQuery();
    if (!query) {
        return false;
    }
    const QueryCycleLimits::Clock::time_point taken = limits_.now();
    const std::u16string line =
        query->address + u":" + integertext::decimal(query->socket) + u" -> " + query->barcode + u"|";

    const PriceAnswer found = lookup_.answer(query->barcode);
    if (!found.found) {
        ports_.link.sendProductNotFound(query->socket);
        ports_.log.appendLine(line + u"PRODUTO NAO ENCONTRADO");
        if (!found.notFoundReason.empty()) {
            ports_.log.appendLine(found.notFoundReason);
        }
        statistics_.count(false, limits_.now() - taken);
        report([&](service::ShopEvents& events) {
            events.queryAnswered({query->address, query->socket, query->barcode, false, {}, {}});
        });
        return true;
    }
    link::ProductTexts answer{found.description, found.price, found.webFields};
    ports_.link.sendProductPrice(query->socket, answer);
    // The log shows what the link answered with.
    ports_.log.appendLine(line + answer.description + u"|" + answer.price);
    statistics_.count(true, limits_.now() - taken);
    report([&](service::ShopEvents& events) {
        events.queryAnswered({query->address, query->socket, query->barcode, true, answer.description,
                              answer.price, found.promotional});
    });
    return true;
}

void TerminalService::refreshTerminals() {
    int match = -1;
    listed_ = ports_.link.connectedTerminals();
    ports_.terminals.clear();
    for (std::size_t position = 0; position < listed_.size(); ++position) {
        const link::ConnectedTerminal& terminal = listed_[position];
        if (match == -1 && selectedSocket_ == terminal.socket) {
            match = static_cast<int>(position);
        }
        ports_.terminals.append(terminal.address + u":" + integertext::decimal(terminal.socket));
    }
    const std::vector<service::ListedTerminal> listed = reported(listed_);
    report([&listed](service::ShopEvents& events) { events.terminalsListed(listed); });
    ports_.terminals.setSelectedPosition(match);
    if (match == -1) {
        selectedSocket_.reset();
    }
}

void TerminalService::pickTerminal() {
    const int position = ports_.terminals.selectedPosition();
    // No entry selected (or one the list holds beyond what was built): nothing picked anew.
    if (position < 0 || position >= static_cast<int>(listed_.size())) {
        return;
    }
    // The socket is kept rather than the position, which may belong to another terminal after the
    // next refresh.
    selectedSocket_ = listed_[static_cast<std::size_t>(position)].socket;
}

std::optional<link::ConnectedTerminal> TerminalService::selectedTerminal() const {
    const int position = ports_.terminals.selectedPosition();
    // Needs both a pick and a selected entry within listed_; after start() has emptied the list
    // there is no target until a refresh restores one.
    if (!selectedSocket_ || position < 0 || position >= static_cast<int>(listed_.size())) {
        return std::nullopt;
    }
    return link::ConnectedTerminal{listed_[static_cast<std::size_t>(position)].address, *selectedSocket_};
}

void TerminalService::sendMessage() {
    const std::u16string line1 = ports_.messageForm.line1();
    const std::u16string line2 = ports_.messageForm.line2();
    const std::optional<link::ConnectedTerminal> target = selectedTerminal();
    if (!target) {
        ports_.boxes.showMessage(u"Selecione um Terminal");
        return;
    }
    sendMessageTo(*target, line1, line2, integertext::toInt32(ports_.messageForm.displayTimeText()));
}

void TerminalService::sendMessageTo(const link::ConnectedTerminal& target, std::u16string_view line1,
                                    std::u16string_view line2, std::int32_t displayTime) {
    // The table's socket in its low 16 bits, as every socket number fits in them.
    const auto socket = static_cast<std::uint16_t>(static_cast<std::uint32_t>(target.socket));
    ports_.link.sendDisplayMessage(socket, line1, line2, displayTime);
    report([&](service::ShopEvents& events) {
        events.messageSent({target.address, socket, line1, line2, displayTime});
    });
    ports_.log.appendLine(target.address + u":" + integertext::decimal(socket) +
                          u" -> Mensagem enviada ao Terminal");
}

}  // namespace consulta::service
