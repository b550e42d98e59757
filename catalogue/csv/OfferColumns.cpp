#include "catalogue/csv/OfferColumns.h"

#include <cstdio>
#include <string_view>

#include "catalogue/csv/ProductColumns.h"
#include "catalogue/csv/ShopPrice.h"
#include "common/Utf8.h"

namespace consulta::catalogue::csv::offercolumns {

namespace {

struct KnownName {
    std::string_view name;  // comparable form
    OfferField field;
};

constexpr KnownName kKnownNames[] = {
    {"preco promocional", OfferField::PromotionalPrice},
    {"precopromocional", OfferField::PromotionalPrice},
    {"preco de promocao", OfferField::PromotionalPrice},
    {"preco promocao", OfferField::PromotionalPrice},
    {"promotional price", OfferField::PromotionalPrice},
    {"inicio da promocao", OfferField::PromotionStart},
    {"inicio promocao", OfferField::PromotionStart},
    {"iniciopromocao", OfferField::PromotionStart},
    {"promotion start", OfferField::PromotionStart},
    {"fim da promocao", OfferField::PromotionEnd},
    {"fim promocao", OfferField::PromotionEnd},
    {"fimpromocao", OfferField::PromotionEnd},
    {"promotion end", OfferField::PromotionEnd},
    {"unidade", OfferField::Unit},
    {"unidade de medida", OfferField::Unit},
    {"unit", OfferField::Unit},
    {"unit of measure", OfferField::Unit},
    {"quantidade", OfferField::Quantity},
    {"quantity", OfferField::Quantity},
    {"pesavel", OfferField::SoldByWeight},
    {"vendido por peso", OfferField::SoldByWeight},
    {"sold by weight", OfferField::SoldByWeight},
};

constexpr std::array<std::string_view, kOfferFieldCount> kExportNames = {
    "Pre\xC3\xA7o promocional",
    "In\xC3\xAD"
    "cio da promo\xC3\xA7\xC3\xA3o",
    "Fim da promo\xC3\xA7\xC3\xA3o",
    "Unidade",
    "Quantidade",
    "Pes\xC3\xA1vel",
};

std::string utf8(std::u16string_view text) {
    return common::utf8::fromUtf16(text);
}

std::string quoted(std::u16string_view text) {
    return "\"" + utf8(text) + "\"";
}

std::size_t at(OfferField field) {
    return static_cast<std::size_t>(field);
}

// DD/MM/AAAA, as a spreadsheet in Portuguese writes a date, or AAAA-MM-DD.
std::optional<LocalDay> dateOf(std::u16string_view text) {
    const std::string t = utf8(text);
    auto number = [&](std::size_t from, std::size_t length) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            if (t[i] < '0' || t[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(t[i] - '0');
        }
        return value;
    };
    std::optional<unsigned> day, month, year;
    if (t.size() == 10 && t[2] == '/' && t[5] == '/') {
        day = number(0, 2), month = number(3, 2), year = number(6, 4);
    } else if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
        year = number(0, 4), month = number(5, 2), day = number(8, 2);
    }
    if (!day || !month || !year) {
        return std::nullopt;
    }
    return dayOf(static_cast<int>(*year), *month, *day);
}

std::string dateText(LocalDay day) {
    const CalendarDate date = calendarDateOf(day);
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", date.day, date.month, date.year);
    return text;
}

// A decimal that is a whole number of 10^-decimals, read as a shop writes a price.
std::optional<std::int64_t> scaled(std::u16string_view text, int decimals) {
    const shopprice::PriceReading reading = shopprice::read(text);
    return reading.reading == shopprice::Reading::Price ? wholeUnitsOf(*reading.value, decimals)
                                                        : std::nullopt;
}

std::string decimalText(std::int64_t value, int decimals, char decimal) {
    std::u16string text = decimals == 2 ? money::generalText(value, static_cast<char16_t>(decimal))
                                        : money::quantityText(value, static_cast<char16_t>(decimal));
    return utf8(text);
}

class CellReader {
public:
    CellReader(Reading& reading, std::optional<double> price) : reading_(reading), price_(price) {}

    void take(OfferField field, const CsvField& cell) {
        if (cell.text.empty()) {
            return;
        }
        ProductOffer& offer = reading_.offer;
        switch (field) {
            case OfferField::PromotionalPrice:
                offer.promotionalPrice = scaled(cell.text, 2);
                if (!offer.promotionalPrice) {
                    refuse("preço promocional " + quoted(cell.text) + " não é um preço em reais e centavos");
                }
                break;
            case OfferField::PromotionStart:
            case OfferField::PromotionEnd: {
                std::optional<LocalDay>& day =
                    field == OfferField::PromotionStart ? offer.promotionStart : offer.promotionEnd;
                day = dateOf(cell.text);
                if (!day) {
                    refuse(std::string(field == OfferField::PromotionStart ? "início" : "fim") +
                           " da promoção " + quoted(cell.text) + " não é uma data: escreva DD/MM/AAAA");
                }
                break;
            }
            case OfferField::Unit: {
                std::string unit = utf8(cell.text);
                for (char& c : unit) {
                    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                }
                const std::optional<MeasureUnit> known = measureUnitOf(unit == "m\xC2\xB2" ? "m2" : unit);
                offer.unit = known.value_or(MeasureUnit::None);
                // A list's own units of sale (CX, PCT) are not refused: the product keeps none.
                if (!known) {
                    warn("unidade " + quoted(cell.text) +
                         " desconhecida: use kg, g, l, ml, m, m2 ou un; o produto fica sem unidade");
                }
                break;
            }
            case OfferField::Quantity:
                offer.quantity = scaled(cell.text, 3);
                if (!offer.quantity || *offer.quantity == 0) {
                    refuse("quantidade " + quoted(cell.text) +
                           " não é um número maior que zero, com até três casas");
                    offer.quantity.reset();
                }
                break;
            case OfferField::SoldByWeight: {
                const std::string answer = utf8(cell.text);
                if (answer == "sim" || answer == "Sim" || answer == "SIM" || answer == "S" || answer == "s" ||
                    answer == "1") {
                    offer.soldByWeight = true;
                } else if (answer == "n\xC3\xA3o" || answer == "N\xC3\xA3o" || answer == "N\xC3\x83O" ||
                           answer == "nao" || answer == "N" || answer == "n" || answer == "0") {
                    offer.soldByWeight = false;
                } else {
                    refuse("pesável " + quoted(cell.text) + " não é sim nem não");
                }
                break;
            }
        }
    }

    void checkTogether() {
        const ProductOffer& offer = reading_.offer;
        if (const std::optional<OfferProblem> problem = offerProblem(offer, price_)) {
            refuse(textOf(*problem));
            return;
        }
        if (!offer.promotionalPrice && (offer.promotionStart || offer.promotionEnd)) {
            warn("datas de promoção sem preço promocional: os terminais mostram o preço");
        }
        if (offer.unit == MeasureUnit::None && offer.quantity) {
            warn("quantidade sem unidade: os terminais não mostram o preço por unidade");
        }
    }

private:
    std::string textOf(OfferProblem problem) const {
        const ProductOffer& offer = reading_.offer;
        switch (problem) {
            case OfferProblem::EndsBeforeStart:
                return "a promoção termina em " + dateText(*offer.promotionEnd) + ", antes de começar, em " +
                       dateText(*offer.promotionStart);
            case OfferProblem::PromotionNotBelowPrice:
                return "preço promocional " + decimalText(*offer.promotionalPrice, 2, ',') +
                       " não é menor que o preço " +
                       utf8(money::generalText((*money::exactPrice(*price_) + 50) / 100, u','));
            case OfferProblem::DoesNotFit:
                break;
        }
        return "promoção ou quantidade fora do que a tabela guarda (datas de 2000 a 2179)";
    }
    void refuse(std::string text) { reading_.refusals.push_back(std::move(text)); }
    void warn(std::string text) { reading_.warnings.push_back(std::move(text)); }

    Reading& reading_;
    std::optional<double> price_;
};

}  // namespace

Positions find(const std::vector<CsvField>& header) {
    Positions positions;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string name = comparableName(header[i].text);
        for (const KnownName& known : kKnownNames) {
            if (known.name == name && !positions[at(known.field)]) {
                positions[at(known.field)] = i;
            }
        }
    }
    return positions;
}

Reading read(const Positions& positions, const std::vector<CsvField>& fields, std::optional<double> price) {
    Reading reading;
    CellReader cells(reading, price);
    for (std::size_t f = 0; f < kOfferFieldCount; ++f) {
        if (positions[f] && *positions[f] < fields.size()) {
            cells.take(static_cast<OfferField>(f), fields[*positions[f]]);
        }
    }
    if (reading.refusals.empty()) {
        cells.checkTogether();
    }
    return reading;
}

std::string headerCells(char separator) {
    std::string out;
    for (const std::string_view name : kExportNames) {
        out += separator;
        out += name;
    }
    return out;
}

std::string cells(const std::optional<ProductOffer>& offer, char separator, char decimal) {
    std::string out;
    for (std::size_t f = 0; f < kOfferFieldCount; ++f) {
        out += separator;
        if (!offer) {
            continue;
        }
        switch (static_cast<OfferField>(f)) {
            case OfferField::PromotionalPrice:
                out += offer->promotionalPrice ? decimalText(*offer->promotionalPrice, 2, decimal) : "";
                break;
            case OfferField::PromotionStart:
                out += offer->promotionStart ? dateText(*offer->promotionStart) : "";
                break;
            case OfferField::PromotionEnd:
                out += offer->promotionEnd ? dateText(*offer->promotionEnd) : "";
                break;
            case OfferField::Unit:
                out += measureUnitText(offer->unit);
                break;
            case OfferField::Quantity:
                out += offer->quantity ? decimalText(*offer->quantity, 3, decimal) : "";
                break;
            case OfferField::SoldByWeight:
                out += offer->soldByWeight ? (*offer->soldByWeight ? "sim" : "n\xC3\xA3o") : "";
                break;
        }
    }
    return out;
}

}  // namespace consulta::catalogue::csv::offercolumns
