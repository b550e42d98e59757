/*
 * Looks the variable up afresh on each call and yields its number only when the whole text parses
 * within bounds.
 */
#include "common/EnvironmentSetting.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace consulta::common {

int EnvironmentSetting::read() const {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    int value = 0;
    const std::string_view digits(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check refuses trailing text: "12x" gives the default although from_chars read 12.
    if (error != std::errc() || end != digits.data() + digits.size() || value < least || value > most) {
        std::fprintf(stderr, "%s=%s is not a whole number from %d to %d; %d is used\n", variable, text, least,
                     most, fallback);
        return fallback;
    }
    return value;
}

}  // namespace consulta::common
