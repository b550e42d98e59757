// The text steps HTTP's header values take: cut the spaces around a value, and compare names
// and tokens in any letter case (ASCII only, as HTTP's are).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace termlink::headertext {

inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

inline std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace termlink::headertext
