// A product's optional selling terms beside its price: a promotional price for a run of local
// days, the unit of measure and quantity its price is for, and whether it is sold by weight.
// The product file carries them as further fields of its packet (PrecoPromocional,
// InicioPromocao, FimPromocao, Unidade, Quantidade, Pesavel), each as that packet form's own
// type, so another program reading the packet sees ordinary fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/Money.h"

namespace consulta::catalogue {

enum class MeasureUnit : std::uint8_t { None, Kilogram, Gram, Litre, Millilitre, Metre, SquareMetre, Unit };

// "kg", "g", "l", "ml", "m", "m2", "un"; nullopt for another text (the empty one included).
std::optional<MeasureUnit> measureUnitOf(std::string_view text);
std::string_view measureUnitText(MeasureUnit unit);  // "" for None
// The unit a price per unit is given for ("kg" for g, "l" for ml) and how many of `unit` it holds.
std::string_view referenceUnitText(MeasureUnit unit);
int unitsPerReference(MeasureUnit unit);

// A calendar day, counted from 1970-01-01 (negative before).
using LocalDay = std::int32_t;
// "AAAAMMDD" -> day; nullopt for a text that is not a real date of the years 1900 to 9999.
std::optional<LocalDay> dayOfCompactDate(std::string_view text);
std::string compactDateOf(LocalDay day);
struct CalendarDate {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
};
CalendarDate calendarDateOf(LocalDay day);
std::optional<LocalDay> dayOf(int year, unsigned month, unsigned day);

struct ProductOffer {
    std::optional<money::Centavos> promotionalPrice;
    std::optional<LocalDay> promotionStart;  // first day, inclusive
    std::optional<LocalDay> promotionEnd;    // last day, inclusive
    MeasureUnit unit = MeasureUnit::None;
    std::optional<money::Thousandths> quantity;
    std::optional<bool> soldByWeight;

    bool empty() const { return *this == ProductOffer{}; }
    // The promotional price holds on `today`: set, and today within the days set (a side not
    // set is open).
    bool promotionHolds(LocalDay today) const;
    bool operator==(const ProductOffer&) const = default;
};

// The packet fields that carry an offer, in the order a packet that lacked them gets them.
enum class OfferField : std::uint8_t {
    PromotionalPrice,
    PromotionStart,
    PromotionEnd,
    Unit,
    Quantity,
    SoldByWeight
};
inline constexpr std::size_t kOfferFieldCount = 6;

namespace offerfields {

std::string_view nameOf(OfferField field);
// The field that name and XML type describe; nullopt for another name or a type the field is
// not of (then the field is an ordinary extra field).
std::optional<OfferField> fieldOf(std::string_view name, std::string_view xmlFieldType);
// The description a packet that lacked the field gets: attrname, fieldtype, properties.
std::vector<std::pair<std::string, std::string>> descriptionOf(OfferField field);
// The value in the packet's text form, nullopt when the offer does not set it.
std::optional<std::string> textOf(const ProductOffer& offer, OfferField field);
// Sets the field from the packet's text form; false when the text is not such a value.
bool setFromText(ProductOffer& offer, OfferField field, std::string_view text);

}  // namespace offerfields

// A packet's description of an offer field, as read, to be written back.
struct OfferFieldDescription {
    OfferField field = OfferField::PromotionalPrice;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool operator==(const OfferFieldDescription&) const = default;
};

// The offers of the versions that have one, apart from the versions themselves: a table
// without offers pays an empty vector, one where every product has one 20 bytes a version.
class OfferColumn {
public:
    std::optional<ProductOffer> find(std::uint32_t versionIndex) const;
    // Sets (or, with an empty offer, clears) the offer of a version.
    void set(std::uint32_t versionIndex, const ProductOffer& offer);
    bool empty() const { return indexes_.empty(); }
    std::size_t size() const { return indexes_.size(); }
    // The n-th version with an offer, in version order.
    std::uint32_t versionAt(std::size_t n) const { return indexes_[n]; }
    ProductOffer offerAt(std::size_t n) const;
    void reserve(std::size_t n);
    // Which offer fields any version sets.
    std::array<bool, kOfferFieldCount> fieldsInUse() const;

    bool operator==(const OfferColumn&) const = default;

private:
    // 16 bytes: centavos and thousandths to 2^32 - 1, days from 2000-01-01 to 2179-06-06.
    struct Packed {
        std::uint32_t promotionalPrice = 0;
        std::uint32_t quantity = 0;
        std::uint16_t start = 0;
        std::uint16_t end = 0;
        MeasureUnit unit = MeasureUnit::None;
        std::uint8_t present = 0;  // one bit per OfferField, and the sold-by-weight answer
        bool operator==(const Packed&) const = default;
    };
    static_assert(sizeof(Packed) == 16);
    static Packed pack(const ProductOffer& offer);
    static ProductOffer unpack(const Packed& packed);

    std::vector<std::uint32_t> indexes_;  // ascending
    std::vector<Packed> offers_;
};

// Whether an offer fits OfferColumn: amounts and quantities below 2^32, days within its range.
// The readers and the lists refuse what does not.
bool offerFits(const ProductOffer& offer);

// What makes an offer one the shop cannot mean, checked by the lists and the offer form alike
// (each in its own words), in this order.
enum class OfferProblem { EndsBeforeStart, PromotionNotBelowPrice, DoesNotFit };
std::optional<OfferProblem> offerProblem(const ProductOffer& offer, std::optional<double> price);

// A decimal typed or listed as a whole number of 10^-decimals (2 for centavos, 3 for
// thousandths), from the 15 digits its value shows; nullopt when it has finer digits.
std::optional<std::int64_t> wholeUnitsOf(double value, int decimals);

}  // namespace consulta::catalogue
