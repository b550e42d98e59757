// A whole number the shop may set in the program's environment (the days the record keeps, the
// lines the window's log holds, the share of the table a list may delete): unset means the
// default; a value that is not a number within its bounds means the default too, with a note on
// standard error naming it.
#pragma once

namespace consulta::common {

struct EnvironmentSetting {
    const char* variable;
    int fallback;
    int least;
    int most;

    int read() const;
};

}  // namespace consulta::common
