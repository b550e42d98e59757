// The message of the error an action throws, for comparing with the expected text: a failure
// then prints both, and "(no error)" when the action threw nothing.
#pragma once

#include <exception>
#include <string>

namespace consulta::testing {

template <typename E = std::exception, typename F>
std::string errorMessage(F&& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace consulta::testing
