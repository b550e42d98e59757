// A text the shop may set in the program's environment (the weighed-item label layouts): unset
// or empty means none. The reader of its meaning refuses what it cannot use with refuse(),
// which notes it on standard error as EnvironmentSetting notes a bad number.
#pragma once

#include <string>
#include <string_view>

namespace consulta::common {

struct EnvironmentText {
    const char* variable;

    std::string read() const;
    // "VARIABLE: `part` is left out: why" on standard error.
    void refuse(std::string_view part, std::string_view why) const;
};

}  // namespace consulta::common
