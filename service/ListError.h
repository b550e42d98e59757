// The failure the terminal-list port may raise: the window implements the port, the service
// lets it pass to the window's event boundary.
#pragma once

#include "common/Errors.h"

namespace consulta::service {

// A list control that cannot take another entry.
class ListError : public common::SystemError {
public:
    using SystemError::SystemError;
};

}  // namespace consulta::service
