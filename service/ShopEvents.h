// What the terminal service tells of its work: the port it owns and reports through, as the
// catalogue owns its change listener, and the shop's record implements. Every call has a default
// that does nothing, so a service without a record pays nothing. Called on the service's thread;
// none of them waits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace consulta::service {

struct AnsweredQuery {
    std::u16string_view address;  // the terminal's IP text
    std::int32_t socket = 0;
    std::u16string_view barcode;  // as received
    bool found = false;
    // As the service gave them to the link (empty when not found); the record notes what the
    // link makes of them on the wire.
    std::u16string_view description;
    std::u16string_view price;
    bool promotional = false;  // the price sent was the product's promotional price
};

struct ListedTerminal {
    std::u16string_view address;  // valid during the call
    std::int32_t socket = 0;
};

struct SentMessage {
    std::u16string_view address;
    std::int32_t socket = 0;
    std::u16string_view line1;
    std::u16string_view line2;
    std::int32_t displayTime = 0;
};

class ShopEvents {
public:
    virtual ~ShopEvents() = default;
    virtual void serviceStarted() {}
    virtual void serviceStopped() {}
    virtual void queryAnswered(const AnsweredQuery& /*query*/) {}
    // The terminals the link holds now, at each refresh of the list.
    virtual void terminalsListed(std::span<const ListedTerminal> /*terminals*/) {}
    virtual void messageSent(const SentMessage& /*message*/) {}
};

}  // namespace consulta::service
