#include "page/OfferForm.h"

#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "catalogue/Money.h"
#include "catalogue/NumberText.h"

namespace consulta::page {

namespace {

QString dateText(const std::optional<catalogue::LocalDay>& day) {
    if (!day) {
        return {};
    }
    const catalogue::CalendarDate date = catalogue::calendarDateOf(*day);
    return QDate(date.year, static_cast<int>(date.month), static_cast<int>(date.day))
        .toString(QStringLiteral("dd/MM/yyyy"));
}

QString amountText(std::int64_t value, int decimals, char16_t decimalSymbol) {
    return QString::fromStdU16String(decimals == 2 ? catalogue::money::generalText(value, decimalSymbol)
                                                   : catalogue::money::quantityText(value, decimalSymbol));
}

QLineEdit* lineEdit(const QString& name, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

// A typed decimal as a whole number of 10^-decimals; nullopt when it is not one.
std::optional<std::int64_t> scaled(const QString& text, int decimals, char16_t decimalSymbol) {
    const std::optional<double> value =
        catalogue::numbertext::parseDecimal(text.trimmed().toStdU16String(), decimalSymbol);
    return value ? catalogue::wholeUnitsOf(*value, decimals) : std::nullopt;
}

QString problemText(catalogue::OfferProblem problem) {
    switch (problem) {
        case catalogue::OfferProblem::EndsBeforeStart:
            return QStringLiteral("A promoção termina antes de começar.");
        case catalogue::OfferProblem::PromotionNotBelowPrice:
            return QStringLiteral("O preço promocional não é menor que o preço.");
        case catalogue::OfferProblem::DoesNotFit:
            break;
    }
    return QStringLiteral("Promoção ou quantidade fora do que a tabela guarda (datas de 2000 a 2179).");
}

}  // namespace

OfferForm::OfferForm(const catalogue::ProductOffer& offer, const QString& product, char16_t decimalSymbol,
                     QWidget* parent)
    : QDialog(parent), decimalSymbol_(decimalSymbol) {
    setObjectName(QStringLiteral("FOferta"));
    setWindowTitle(QStringLiteral("Oferta"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Produto: ") + product, this));
    auto* fields = new QFormLayout;
    layout->addLayout(fields);

    promotionalPrice_ = lineEdit(
        QStringLiteral("EdtPrecoPromocional"),
        offer.promotionalPrice ? amountText(*offer.promotionalPrice, 2, decimalSymbol) : QString(), this);
    promotionStart_ = lineEdit(QStringLiteral("EdtInicioPromocao"), dateText(offer.promotionStart), this);
    promotionEnd_ = lineEdit(QStringLiteral("EdtFimPromocao"), dateText(offer.promotionEnd), this);
    for (QLineEdit* date : {promotionStart_, promotionEnd_}) {
        date->setPlaceholderText(QStringLiteral("DD/MM/AAAA"));
    }
    unit_ = new QComboBox(this);
    unit_->setObjectName(QStringLiteral("CmbUnidade"));
    unit_->addItem(QString());
    for (const char* unit : {"kg", "g", "l", "ml", "m", "m2", "un"}) {
        unit_->addItem(QString::fromLatin1(unit));
    }
    unit_->setCurrentText(QString::fromLatin1(catalogue::measureUnitText(offer.unit)));
    quantity_ = lineEdit(QStringLiteral("EdtQuantidade"),
                         offer.quantity ? amountText(*offer.quantity, 3, decimalSymbol) : QString(), this);
    soldByWeight_ = new QComboBox(this);
    soldByWeight_->setObjectName(QStringLiteral("CmbPesavel"));
    soldByWeight_->addItems({QString(), QStringLiteral("sim"), QStringLiteral("não")});
    soldByWeight_->setCurrentIndex(!offer.soldByWeight ? 0 : *offer.soldByWeight ? 1 : 2);

    fields->addRow(QStringLiteral("Preço promocional"), promotionalPrice_);
    fields->addRow(QStringLiteral("Início da promoção"), promotionStart_);
    fields->addRow(QStringLiteral("Fim da promoção"), promotionEnd_);
    fields->addRow(QStringLiteral("Unidade"), unit_);
    fields->addRow(QStringLiteral("Quantidade"), quantity_);
    fields->addRow(QStringLiteral("Pesável"), soldByWeight_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("BtnsOferta"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::optional<catalogue::ProductOffer> OfferForm::typedOffer(std::optional<double> price,
                                                             QString& problem) const {
    catalogue::ProductOffer offer;
    const QString promotional = promotionalPrice_->text().trimmed();
    if (!promotional.isEmpty()) {
        offer.promotionalPrice = scaled(promotional, 2, decimalSymbol_);
        if (!offer.promotionalPrice) {
            problem = QStringLiteral("Preço promocional \"%1\" não é um preço em reais e centavos.")
                          .arg(promotional);
            return std::nullopt;
        }
    }
    struct DateField {
        QLineEdit* edit;
        std::optional<catalogue::LocalDay>* day;
        const char* name;
    };
    for (const DateField& f : {DateField{promotionStart_, &offer.promotionStart, "Início"},
                               DateField{promotionEnd_, &offer.promotionEnd, "Fim"}}) {
        const QString text = f.edit->text().trimmed();
        if (text.isEmpty()) {
            continue;
        }
        const QDate date = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
        *f.day = date.isValid() ? catalogue::dayOf(date.year(), static_cast<unsigned>(date.month()),
                                                   static_cast<unsigned>(date.day()))
                                : std::nullopt;
        if (!*f.day) {
            problem = QString::fromUtf8(f.name) +
                      QStringLiteral(" da promoção \"%1\" não é uma data: escreva DD/MM/AAAA.").arg(text);
            return std::nullopt;
        }
    }
    offer.unit =
        catalogue::measureUnitOf(unit_->currentText().toStdString()).value_or(catalogue::MeasureUnit::None);
    const QString quantity = quantity_->text().trimmed();
    if (!quantity.isEmpty()) {
        offer.quantity = scaled(quantity, 3, decimalSymbol_);
        if (!offer.quantity || *offer.quantity == 0) {
            problem = QStringLiteral("Quantidade \"%1\" não é um número maior que zero, com até três casas.")
                          .arg(quantity);
            return std::nullopt;
        }
    }
    if (soldByWeight_->currentIndex() != 0) {
        offer.soldByWeight = soldByWeight_->currentIndex() == 1;
    }
    if (const std::optional<catalogue::OfferProblem> found = catalogue::offerProblem(offer, price)) {
        problem = problemText(*found);
        return std::nullopt;
    }
    return offer;
}

}  // namespace consulta::page
