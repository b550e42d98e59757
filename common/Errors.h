// The failures every layer raises. Each is thrown where it arises and caught only at the
// window's event boundary, which shows the message; the fatal box also names the kind and
// where the error was raised (origin()). A layer's own failures derive from SystemError in
// that layer's Errors.h.
#pragma once

#include <stdexcept>
#include <string>

namespace consulta::common {

class SystemError : public std::runtime_error {
public:
    // Records the address of the code that raised the error.
    [[gnu::noinline]] explicit SystemError(const std::string& message);
    const void* origin() const noexcept { return origin_; }

private:
    const void* origin_;
};

// A text that does not convert to the number it must be.
class ConversionError : public SystemError {
public:
    using SystemError::SystemError;
};

}  // namespace consulta::common
