// The text steps HTTP's header values take: cut the spaces around a value, and compare names
// and tokens in any letter case (ASCII only, as HTTP's are).
#pragma once

#include <string_view>

#include "common/AsciiText.h"

namespace consulta::http::headertext {

inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

using common::asciitext::equalIgnoringCase;
using common::asciitext::lowered;

}  // namespace consulta::http::headertext
