#include "webconsole/ProductsSection.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>

#include "catalogue/CodePage.h"
#include "catalogue/NumberText.h"
#include "catalogue/ProductTable.h"
#include "common/Utf8.h"
#include "host/ProductSession.h"
#include "webconsole/RequestFields.h"

namespace consulta::webconsole {

namespace {

constexpr std::string_view kPrefix = "produtos";
constexpr const char* kNotFound = "Código do produto não consta na Base de Dados.";
// A price the table holds exactly to the centavo as a double, and shows in 15 digits.
constexpr double kPriceBound = 1e12;

std::u16string utf16Of(const QString& text) {
    return text.toStdU16String();
}

QString textOf(std::optional<std::string_view> codePage) {
    return codePage ? QString::fromStdU16String(catalogue::codepage::toUtf16(*codePage)) : QString();
}

std::string json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// What a text field may hold, as the product file keeps it: no C0 control but TAB, CR and LF
// (as the page and the lists take them), only characters of the code page, and no more than
// the field's width. Empty when it may; otherwise what is wrong, in Portuguese.
std::string problemOf(const QString& text, const char* fieldName, std::size_t width) {
    const std::u16string units = text.toStdU16String();
    for (const char16_t unit : units) {
        if (unit < 0x20 && unit != u'\t' && unit != u'\r' && unit != u'\n') {
            return std::string(fieldName) + " tem um caractere de controle (U+" +
                   QStringLiteral("%1").arg(int(unit), 4, 16, QLatin1Char('0')).toUpper().toStdString() +
                   "), que o arquivo de produtos não guarda.";
        }
        if (unit != u'?' && catalogue::codepage::fromUtf16Char(unit) == catalogue::codepage::kDefaultChar) {
            return std::string(fieldName) + " tem um caractere que o arquivo de produtos não guarda (\"" +
                   QString(QChar(unit)).toStdString() + "\").";
        }
    }
    if (catalogue::codepage::fromUtf16(units).size() > width) {
        return std::string(fieldName) + " tem mais de " + std::to_string(width) + " caracteres.";
    }
    return {};
}

// A price as a JSON number or a decimal text with a comma or a point ("12,90", "12.90"):
// not negative, to the centavo at most.
std::optional<double> priceOf(const QJsonValue& value) {
    std::optional<double> price;
    if (value.isDouble()) {
        price = value.toDouble();
    } else if (value.isString()) {
        const QString text = value.toString().trimmed();
        const bool comma = text.contains(u',');
        const bool allowed = std::all_of(text.begin(), text.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || c == u',' || c == u'.';
        });
        if (allowed && !(comma && text.contains(u'.'))) {
            price = catalogue::numbertext::parseDecimal(text.toStdU16String(), comma ? u',' : u'.');
        }
    }
    if (!price || !std::isfinite(*price) || *price < 0 || *price >= kPriceBound) {
        return std::nullopt;
    }
    const double cents = *price * 100;
    if (std::abs(cents - std::round(cents)) > 1e-6 * std::max(1.0, cents)) {
        return std::nullopt;
    }
    return std::round(cents) / 100;
}

QString shownPrice(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

}  // namespace

ProductsSection::ProductsSection(host::ProductSession& session,
                                 const host::OperatorActivity& operatorActivity, host::SlotGuard guard,
                                 std::chrono::milliseconds waitBound)
    : session_(session), guard_(guard), edits_(session, operatorActivity, std::move(guard), waitBound) {
    prepare_.setSingleShot(true);
    prepare_.setInterval(0);
    QObject::connect(&prepare_, &QTimer::timeout, [this] { guard_([this] { prepareStep(); }); });
    prepare_.start();
}

void ProductsSection::prepareStep() {
    const catalogue::ProductTable& table = session_.table();
    if (table.isOpen() && !search_.prepare(table.storedData(), kPrepareStep)) {
        prepare_.start();
    }
}

bool ProductsSection::answer(const ApiRequest& request, const Respond& respond) {
    if (!request.path.starts_with(kPrefix)) {
        return false;
    }
    const std::string_view rest = request.path.substr(kPrefix.size());
    if (!rest.empty() && rest.front() != '/') {
        return false;
    }
    if (rest.size() <= 1) {
        respond(request.isRead() ? search(request.query) : jsonError(405, "Use GET para procurar produtos."));
        return true;
    }
    const QByteArray encoded(rest.data() + 1, static_cast<qsizetype>(rest.size() - 1));
    const QString code = QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
    if (request.isRead()) {
        respond(product(catalogue::codepage::fromUtf16(utf16Of(code))));
    } else if (request.method != "PUT" && request.method != "DELETE") {
        respond(jsonError(405, "Use GET, PUT ou DELETE para um produto."));
    } else if (!request.caller.isManager()) {
        respond(managerOnly());
    } else if (request.method == "PUT") {
        put(request, utf16Of(code), respond);
    } else {
        remove(request, utf16Of(code), respond);
    }
    return true;
}

HttpAnswer ProductsSection::search(std::string_view query) {
    const catalogue::ProductTable& table = session_.table();
    if (!table.isOpen()) {
        return jsonError(503, "A tabela de produtos não está aberta.");
    }
    const QString limitText = formField(query, "limite");
    std::size_t limit = kDefaultLimit;
    if (!limitText.isEmpty()) {
        bool number = false;
        const qlonglong asked = limitText.toLongLong(&number);
        if (!number || asked < 1) {
            return jsonError(422, "O limite é um número de 1 a " + std::to_string(kMostLimit) + ".",
                             "limite");
        }
        limit = std::min<std::size_t>(static_cast<std::size_t>(asked), kMostLimit);
    }
    const std::string words = catalogue::codepage::fromUtf16(utf16Of(formField(query, "busca")));
    const catalogue::ProductSearch::Found found = search_.search(table.storedData(), words, limit);
    QJsonArray products;
    for (const std::uint32_t version : found.versions) {
        products.append(productJson(version));
    }
    return jsonAnswer(200, json(QJsonObject{{QStringLiteral("produtos"), products},
                                            {QStringLiteral("total"), qint64(found.total)}}));
}

HttpAnswer ProductsSection::product(const std::string& barcode) const {
    const std::optional<std::uint32_t> version = session_.table().versionOfBarcode(barcode);
    if (!version) {
        return jsonError(404, kNotFound, "codigo");
    }
    return jsonAnswer(200, json(productJson(*version)));
}

QJsonObject ProductsSection::productJson(std::uint32_t version) const {
    const catalogue::VersionValues values = session_.table().storedData().version(version);
    QJsonObject object{{QStringLiteral("codigo"), textOf(values.barcode)},
                       {QStringLiteral("descricao"), textOf(values.description)}};
    object.insert(QStringLiteral("preco"),
                  values.price ? QJsonValue(std::round(*values.price * 100) / 100) : QJsonValue());
    return object;
}

void ProductsSection::put(const ApiRequest& request, const std::u16string& barcode, const Respond& respond) {
    const catalogue::ProductTable& table = session_.table();
    const catalogue::ProductData& stored = table.storedData();
    HttpAnswer refusal;
    const std::optional<QJsonObject> read = jsonObjectBody(request, refusal);
    if (!read) {
        respond(refusal);
        return;
    }
    const QJsonObject& body = *read;
    const QString code = QString::fromStdU16String(barcode);
    const std::string codeProblem =
        problemOf(code, "O código de barras",
                  std::min<std::size_t>(catalogue::ProductTable::kBarcodeEditSize, stored.barcodeWidth));
    if (code.trimmed().isEmpty() || code.trimmed() != code) {
        respond(jsonError(422, "Informe o código de barras do produto, sem espaços.", "codigo"));
        return;
    }
    if (!codeProblem.empty()) {
        respond(jsonError(422, codeProblem, "codigo"));
        return;
    }
    const QJsonValue descriptionValue = body.value(QStringLiteral("descricao"));
    const QString description = descriptionValue.toString().trimmed();
    if (!descriptionValue.isString() || description.isEmpty()) {
        respond(jsonError(422, "Informe a descrição do produto.", "descricao"));
        return;
    }
    const std::string descriptionProblem = problemOf(
        description, "A descrição",
        std::min<std::size_t>(catalogue::ProductTable::kDescriptionEditSize, stored.descriptionWidth));
    if (!descriptionProblem.empty()) {
        respond(jsonError(422, descriptionProblem, "descricao"));
        return;
    }
    const QJsonValue priceValue = body.value(QStringLiteral("preco"));
    if (priceValue.isUndefined() || priceValue.isNull() ||
        (priceValue.isString() && priceValue.toString().trimmed().isEmpty())) {
        respond(jsonError(422, "Informe o preço do produto.", "preco"));
        return;
    }
    const std::optional<double> price = priceOf(priceValue);
    if (!price) {
        respond(jsonError(
            422, "Preço \"" + shownPrice(priceValue).toStdString() + "\" não é um preço em reais e centavos.",
            "preco"));
        return;
    }
    ProductEdit edit{ProductEdit::Kind::Put, barcode, utf16Of(description),
                     catalogue::numbertext::fixed(*price, 2, table.regionalSettings().decimalSymbol),
                     common::utf8::toUtf16(request.caller.name)};
    edits_.submit(std::move(edit),
                  [this, respond](const EditOutcome& outcome) { respond(outcomeAnswer(outcome)); });
}

void ProductsSection::remove(const ApiRequest& request, const std::u16string& barcode,
                             const Respond& respond) {
    ProductEdit edit{ProductEdit::Kind::Delete, barcode, {}, {}, common::utf8::toUtf16(request.caller.name)};
    edits_.submit(std::move(edit),
                  [this, respond](const EditOutcome& outcome) { respond(outcomeAnswer(outcome)); });
}

HttpAnswer ProductsSection::outcomeAnswer(const EditOutcome& outcome) const {
    switch (outcome.result) {
        case EditOutcome::Result::Updated:
        case EditOutcome::Result::Inserted:
            if (!outcome.version) {
                return jsonError(500, "O produto foi gravado mas não foi encontrado depois.");
            }
            return jsonAnswer(outcome.result == EditOutcome::Result::Inserted ? 201 : 200,
                              json(productJson(*outcome.version)));
        case EditOutcome::Result::Deleted:
            return jsonAnswer(
                200, json(QJsonObject{{QStringLiteral("mensagem"), QStringLiteral("Produto excluído.")}}));
        case EditOutcome::Result::NotFound:
            return jsonError(404, kNotFound, "codigo");
        case EditOutcome::Result::TimedOut:
            return jsonError(503,
                             "O operador continua alterando um registro na janela do programa; nada foi "
                             "alterado. Tente de novo em instantes.");
        case EditOutcome::Result::Failed:
            break;
    }
    return jsonError(500, outcome.failure);
}

}  // namespace consulta::webconsole
