// The layouts of the labels the shop's counter scales print (EAN-13 codes starting with a fixed
// digit, carrying an item's code and its weight or total price), and what a scanned barcode
// reads as under them. Written as patterns: C item code, W weight in grams, P price in
// centavos, D check digit, digits fixed (2CCCCCCWWWWWD).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::catalogue {

enum class LabelValue { Weight, Price };

// A barcode read under one layout whose check digit is right.
struct LabelReading {
    std::string itemCode;  // the code's digits as printed, leading zeros kept
    LabelValue kind = LabelValue::Weight;
    std::int64_t value = 0;  // grams or centavos
    bool operator==(const LabelReading&) const = default;
};

struct LabelMatches {
    // Every layout the barcode fits with a right check digit, in the layouts' order.
    std::vector<LabelReading> readings;
    // The first layout the barcode fits whose check digit it gets wrong, when none fits right.
    struct WrongCheckDigit {
        std::string pattern;
        char found = '0';
        char expected = '0';
        bool operator==(const WrongCheckDigit&) const = default;
    };
    std::optional<WrongCheckDigit> wrongCheckDigit;
};

class LabelLayouts {
public:
    static constexpr const char* kVariable = "CONSULTA_BALANCA";
    static constexpr std::size_t kLabelLength = 13;

    // A pattern that is not a layout, and why.
    struct Refusal {
        std::string pattern;
        std::string reason;
    };

    LabelLayouts() = default;
    // Patterns separated by commas (blanks around each ignored); those that are not layouts
    // are listed in `refused` and left out.
    static LabelLayouts parse(std::string_view patterns, std::vector<Refusal>* refused = nullptr);
    // From CONSULTA_BALANCA, each refused pattern noted on standard error.
    static LabelLayouts fromEnvironment();

    bool empty() const { return layouts_.empty(); }
    std::size_t size() const { return layouts_.size(); }

    // Constant cost: a barcode of 13 digits is compared with each layout once.
    LabelMatches read(std::u16string_view barcode) const;

    // The codes an item may be filed under in the table for a reading's code, in the order
    // they are tried: as printed, then without its leading zeros ("010085", "10085").
    static std::vector<std::string> itemKeys(const std::string& itemCode);

private:
    struct Layout {
        std::string pattern;
        std::size_t codeStart = 0, codeLength = 0;
        std::size_t valueStart = 0, valueLength = 0;
        LabelValue kind = LabelValue::Weight;
    };
    static std::optional<Layout> layoutOf(std::string_view pattern, std::string& reason);

    std::vector<Layout> layouts_;
};

// The EAN-13 check digit of a code's first twelve digits.
char ean13CheckDigit(std::string_view firstTwelve);

}  // namespace consulta::catalogue
