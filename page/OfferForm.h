// The form the product page opens for the current record's offer: promotional price, first and
// last day of the promotion, unit of measure and quantity, sold by weight. It reads what was
// typed with the page's rules (the regional decimal symbol, DD/MM/AAAA) and says what is wrong.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "catalogue/ProductOffer.h"

class QComboBox;
class QLineEdit;

namespace consulta::page {

class OfferForm : public QDialog {
    Q_OBJECT
public:
    OfferForm(const catalogue::ProductOffer& offer, const QString& product, char16_t decimalSymbol,
              QWidget* parent = nullptr);

    // The offer as typed, checked against the record's price; nullopt with `problem` saying
    // what is wrong.
    std::optional<catalogue::ProductOffer> typedOffer(std::optional<double> price, QString& problem) const;

    QLineEdit* promotionalPrice() const { return promotionalPrice_; }
    QLineEdit* promotionStart() const { return promotionStart_; }
    QLineEdit* promotionEnd() const { return promotionEnd_; }
    QComboBox* unit() const { return unit_; }
    QLineEdit* quantity() const { return quantity_; }
    QComboBox* soldByWeight() const { return soldByWeight_; }

private:
    char16_t decimalSymbol_;
    QLineEdit* promotionalPrice_;
    QLineEdit* promotionStart_;
    QLineEdit* promotionEnd_;
    QComboBox* unit_;
    QLineEdit* quantity_;
    QComboBox* soldByWeight_;
};

}  // namespace consulta::page
