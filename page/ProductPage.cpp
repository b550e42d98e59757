#include "page/ProductPage.h"

#include <QLineEdit>
#include <QPushButton>

#include "catalogue/ProductTable.h"
#include "page/OfferForm.h"
#include "page/ProductGrid.h"
#include "page/ProductTableModel.h"
#include "page/RecordNavigator.h"

namespace consulta::page {

namespace {

// Blanks and control characters at either end are not part of a barcode.
std::u16string trimmedKey(const QString& text) {
    // Every code up to U+0020 counts as blank, tabs and line ends included: a space, "789" and a
    // carriage return give "789". Text of blanks alone ends with begin equal to end and gives an
    // empty key.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) {
        ++begin;
    }
    while (end > begin && text[end - 1].unicode() <= 0x20) {
        --end;
    }
    return text.mid(begin, end - begin).toStdU16String();
}

}  // namespace

ProductPage::ProductPage(catalogue::ProductTable& table, char16_t decimalSymbol, ProductPageHooks hooks,
                         QWidget* parent)
    : QWidget(parent), table_(table), hooks_(std::move(hooks)), decimalSymbol_(decimalSymbol) {
    model_ = new ProductTableModel(table_, this);
    model_->setObjectName(QStringLiteral("DSProdutos"));

    grid_ = new ProductGrid(*model_, decimalSymbol, hooks_, this);
    grid_->setObjectName(QStringLiteral("GridProdutos"));
    grid_->setGeometry(3, 3, 522, 327);

    navigator_ = new RecordNavigator(*model_, hooks_, this);
    navigator_->setObjectName(QStringLiteral("DBNavigator1"));
    navigator_->setGeometry(3, 336, 522, 25);

    searchBox_ = new QLineEdit(this);
    searchBox_->setObjectName(QStringLiteral("EdtPesquisar"));
    searchBox_->setGeometry(3, 370, 219, 21);

    searchButton_ = new QPushButton(QStringLiteral("Pesquisar"), this);
    searchButton_->setObjectName(QStringLiteral("BtnPesquisar"));
    searchButton_->setGeometry(227, 368, 75, 25);
    connect(searchButton_, &QPushButton::clicked, this, [this] { hooks_.guard([this] { search(); }); });

    offerButton_ = new QPushButton(QStringLiteral("Oferta..."), this);
    offerButton_->setObjectName(QStringLiteral("BtnOferta"));
    offerButton_->setGeometry(307, 368, 75, 25);
    connect(offerButton_, &QPushButton::clicked, this, [this] { hooks_.guard([this] { editOffer(); }); });

    setTabOrder(grid_, navigator_);
    setTabOrder(navigator_, searchBox_);
    setTabOrder(searchBox_, searchButton_);
    setTabOrder(searchButton_, offerButton_);

    table_.setPendingEditFlush([this] { grid_->flushEditor(); });
}

ProductPage::~ProductPage() {
    // The callback captures this page and uses its grid, so it has to be withdrawn here, before
    // the QWidget base destructor destroys the grid as a child.
    table_.setPendingEditFlush({});
}

void ProductPage::setColumnWidths() {
    grid_->setColumnWidth(0, 120);
    grid_->setColumnWidth(1, 225);
    grid_->setColumnWidth(2, 85);
}

void ProductPage::search() {
    const QString text = searchBox_->text();
    if (text.isEmpty()) {
        hooks_.showMessage(QStringLiteral("Por favor, entre com o Código do produto."));
        return;
    }
    if (table_.find(trimmedKey(text))) {
        hooks_.showMessage(QStringLiteral("Produto: ") + QString::fromStdU16String(table_.descriptionText()));
    } else {
        hooks_.showMessage(QStringLiteral("Código do produto não consta na Base de Dados."));
    }
}

OfferForm* ProductPage::makeOfferForm() {
    // An edit under way is stored first, as a move to another record would store it.
    if (table_.isEditing()) {
        table_.post();
    }
    if (!table_.currentRow()) {
        hooks_.showMessage(QStringLiteral("Não há produto para a oferta."));
        return nullptr;
    }
    auto* form = new OfferForm(table_.currentOffer().value_or(catalogue::ProductOffer{}),
                               QString::fromStdU16String(table_.descriptionText()), decimalSymbol_, this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}

void ProductPage::editOffer() {
    OfferForm* form = makeOfferForm();
    if (form == nullptr) {
        return;
    }
    const catalogue::RecordId id = *table_.currentRecordId();
    const std::optional<double> price = table_.currentPrice();
    // The form stays open until what was typed is an offer, or the operator cancels.
    while (form->exec() == QDialog::Accepted) {
        QString problem;
        if (const std::optional<catalogue::ProductOffer> offer = form->typedOffer(price, problem)) {
            storeOffer(id, *offer);
            break;
        }
        hooks_.showMessage(problem);
    }
    form->close();
}

bool ProductPage::storeOffer(catalogue::RecordId id, const catalogue::ProductOffer& offer) {
    if (table_.isEditing()) {
        table_.post();
    }
    const std::optional<std::size_t> row = table_.rowOfRecord(id);
    if (!row) {
        hooks_.showMessage(QStringLiteral("O registro não consta mais na Base de Dados; nada foi alterado."));
        return false;
    }
    table_.replaceOffer(*row, offer);
    return true;
}

}  // namespace consulta::page
