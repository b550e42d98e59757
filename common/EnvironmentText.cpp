#include "common/EnvironmentText.h"

#include <cstdio>
#include <cstdlib>

namespace consulta::common {

std::string EnvironmentText::read() const {
    const char* text = std::getenv(variable);
    return text == nullptr ? std::string() : std::string(text);
}

void EnvironmentText::refuse(std::string_view part, std::string_view why) const {
    std::fprintf(stderr, "%s: %.*s is left out: %.*s\n", variable, static_cast<int>(part.size()), part.data(),
                 static_cast<int>(why.size()), why.data());
}

}  // namespace consulta::common
