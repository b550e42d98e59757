// Product changes from the web, made through the table's own steps as the product page makes
// them (find, edit or append, the fields written as text, post; a delete by the record's
// identity) with the caller as the change's author, so the journal keeps them and the shop's
// record names who made them. While the window's operator is in a record or a box, a change
// waits, as a list does, and is made after the operator's post; one that waits past its bound
// is dropped and said so. Changes are made in the order they came.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "host/OperatorActivity.h"
#include "host/SlotGuard.h"

namespace consulta::host {
class ProductSession;
}  // namespace consulta::host

namespace consulta::webconsole {

struct ProductEdit {
    enum class Kind { Put, Delete };
    Kind kind = Kind::Put;
    std::u16string barcode;
    // For Put: the texts as the product page's cells take them (the price in the table's
    // decimal symbol), already checked.
    std::u16string description;
    std::u16string priceText;
    std::u16string author;
};

struct EditOutcome {
    enum class Result { Updated, Inserted, Deleted, NotFound, TimedOut, Failed };
    Result result = Result::Failed;
    // The product's version after a Put (an index of the table's stored versions).
    std::optional<std::uint32_t> version;
    std::string failure;  // for Failed: what went wrong and whether the table changed, in Portuguese
};

class ProductEdits final : public QObject {
public:
    using Done = std::function<void(const EditOutcome&)>;
    static constexpr std::chrono::milliseconds kPollInterval{250};
    // Below the console connection's own 10 s, so the answer still finds its client.
    static constexpr std::chrono::milliseconds kDefaultBound{7000};

    ProductEdits(host::ProductSession& session, const host::OperatorActivity& operatorActivity,
                 host::SlotGuard guard, std::chrono::milliseconds bound = kDefaultBound);

    // Made now when nothing waits and the operator is free, otherwise once the operator is;
    // `done` hears the outcome on this thread, once.
    void submit(ProductEdit edit, Done done);
    std::size_t waiting() const { return waiting_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        ProductEdit edit;
        Done done;
        Clock::time_point deadline;
    };

    bool operatorBusy() const;
    void poll();
    EditOutcome apply(const ProductEdit& edit);
    EditOutcome put(const ProductEdit& edit);
    EditOutcome remove(const ProductEdit& edit);

    host::ProductSession& session_;
    const host::OperatorActivity& operatorActivity_;
    host::SlotGuard guard_;
    std::chrono::milliseconds bound_;
    std::deque<Waiting> waiting_;
    QTimer poll_;
};

}  // namespace consulta::webconsole
