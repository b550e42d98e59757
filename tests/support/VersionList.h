// Record versions as tests write and compare them: values that own their texts, so a list of
// them can be built from temporaries and kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/ProductData.h"

namespace consulta::testing {

// An empty optional is a blank field, which is not equal to an empty text. Prices compare exactly,
// with no tolerance.
struct Version {
    std::uint8_t rowState = 0;
    std::optional<std::string> barcode;
    std::optional<std::string> description;
    std::optional<double> price;

    bool operator==(const Version&) const = default;
};

// GoogleTest finds this by its name and argument type when it prints a failed comparison. The row
// state goes through int, since a uint8_t would print as a character; prices show six decimals, so
// two unequal ones can look alike.
inline void PrintTo(const Version& v, std::ostream* out) {
    *out << "{" << int(v.rowState) << ", " << (v.barcode ? '"' + *v.barcode + '"' : "blank") << ", "
         << (v.description ? '"' + *v.description + '"' : "blank") << ", "
         << (v.price ? std::to_string(*v.price) : "blank") << "}";
}

inline void appendVersion(catalogue::ProductData& data, const Version& v) {
    data.append({v.rowState, v.barcode, v.description, v.price});
}

inline void setVersions(catalogue::ProductData& data, const std::vector<Version>& versions) {
    // Only the versions are cleared here; a test that needs a matching change log sets it itself.
    data.versions.clear();
    for (const Version& v : versions) {
        appendVersion(data, v);
    }
}

inline Version versionOf(const catalogue::ProductData& data, std::size_t index) {
    const catalogue::VersionValues v = data.version(index);
    // The version's texts are views, so they are copied for the result to outlive data.
    auto owned = [](std::optional<std::string_view> text) {
        return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    return {v.rowState, owned(v.barcode), owned(v.description), v.price};
}

inline std::vector<Version> versionsOf(const catalogue::ProductData& data) {
    std::vector<Version> out;
    for (std::size_t i = 0; i < data.versions.size(); ++i) {
        out.push_back(versionOf(data, i));
    }
    return out;
}

}  // namespace consulta::testing
