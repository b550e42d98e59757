/*
 * Takes the constructor's return address as the origin, hence noinline in the header.
 */
#include "common/Errors.h"

namespace consulta::common {

SystemError::SystemError(const std::string& message)
    : std::runtime_error(message), origin_(__builtin_extract_return_addr(__builtin_return_address(0))) {}

}  // namespace consulta::common
