// Test support: a text's shape, for names that carry a time or random letters.
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace consulta::testing {

// Whether `text` has the shape `pattern` gives: '#' a digit, '?' a letter or a digit, any other
// character itself. (std::regex would do, but g++ 12 warns inside it at -O2 with sanitizers.)
inline bool hasShape(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool fits = pattern[i] == '#'   ? std::isdigit(c) != 0
                          : pattern[i] == '?' ? std::isalnum(c) != 0
                                              : text[i] == pattern[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

}  // namespace consulta::testing
