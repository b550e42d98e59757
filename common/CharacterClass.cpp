#include "common/CharacterClass.h"

#include <algorithm>
#include <iterator>

namespace consulta::common::charclass {

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "common/CharacterClassRanges.inc"

template <std::size_t N>
bool inRanges(const CodePointRange (&ranges)[N], char32_t codePoint) {
    // The first range that ends at or after the code point is the only one that may hold it.
    const auto* found = std::lower_bound(std::begin(ranges), std::end(ranges), codePoint,
                                         [](const CodePointRange& r, char32_t c) { return r.last < c; });
    return found != std::end(ranges) && found->first <= codePoint;
}

}  // namespace

bool isFormatCharacter(char32_t codePoint) {
    return inRanges(kFormatCharacters, codePoint);
}

bool isCombiningMark(char32_t codePoint) {
    return inRanges(kCombiningMarks, codePoint);
}

}  // namespace consulta::common::charclass
