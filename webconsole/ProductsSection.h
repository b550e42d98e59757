// /api/produtos: the products found by barcode or words of their description over the whole
// table (GET produtos?busca=&limite=), one product by its barcode (GET produtos/{codigo}), and,
// for a gerente, a product changed or inserted (PUT) or deleted (DELETE) through the product
// page's own steps, answered once the change is made.
#pragma once

#include <QJsonObject>
#include <QTimer>
#include <cstdint>
#include <string>

#include "catalogue/ProductSearch.h"
#include "webconsole/ApiSection.h"
#include "webconsole/ProductEdits.h"

namespace consulta::webconsole {

class ProductsSection final : public ApiSection {
public:
    static constexpr std::size_t kDefaultLimit = 50;
    static constexpr std::size_t kMostLimit = 500;
    // The search's block is made at the start in steps of this many versions (a few
    // milliseconds each), so neither the first search nor the event loop waits for a whole table.
    static constexpr std::size_t kPrepareStep = 100000;

    ProductsSection(host::ProductSession& session, const host::OperatorActivity& operatorActivity,
                    host::SlotGuard guard, std::chrono::milliseconds waitBound = ProductEdits::kDefaultBound);

    bool answer(const ApiRequest& request, const Respond& respond) override;

private:
    HttpAnswer search(std::string_view query);
    HttpAnswer product(const std::string& barcode) const;
    void put(const ApiRequest& request, const std::u16string& barcode, const Respond& respond);
    void remove(const ApiRequest& request, const std::u16string& barcode, const Respond& respond);
    QJsonObject productJson(std::uint32_t version) const;
    HttpAnswer outcomeAnswer(const EditOutcome& outcome) const;

    void prepareStep();

    host::ProductSession& session_;
    host::SlotGuard guard_;
    catalogue::ProductSearch search_;
    ProductEdits edits_;
    QTimer prepare_;
};

}  // namespace consulta::webconsole
