// The failures the logic side raises. Each is thrown where it arises and caught only at the
// window's event boundary, which shows the message; the fatal box also names the kind
// and where the error was raised (origin()).
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace consulta::catalogue {

class SystemError : public std::runtime_error {
public:
    // Records the address of the code that raised the error.
    [[gnu::noinline]] explicit SystemError(const std::string& message);
    const void* origin() const noexcept { return origin_; }

private:
    const void* origin_;
};

// The product table or a data packet refused an operation or a content. A packet reader that
// finds the bytes malformed says where, for logs and tools; the message stays the operator's.
class DatabaseError : public SystemError {
public:
    using SystemError::SystemError;
    // Inlined, so the origin is the code that raised it, as for the other constructors.
    [[gnu::always_inline]] DatabaseError(const std::string& message, std::size_t byteOffset)
        : SystemError(message), byteOffset_(byteOffset) {}

    // Bytes from the start of the packet to where the reader found it malformed; nullopt for an
    // error that has no place in a packet.
    std::optional<std::size_t> byteOffset() const noexcept { return byteOffset_; }

private:
    std::optional<std::size_t> byteOffset_;
};

// A text that does not convert to the number it must be.
class ConversionError : public SystemError {
public:
    using SystemError::SystemError;
};

// A file that cannot be opened, read, created or written; the message names the file.
class FileError : public SystemError {
public:
    using SystemError::SystemError;
};

// A list control that cannot take another entry.
class ListError : public SystemError {
public:
    using SystemError::SystemError;
};

}  // namespace consulta::catalogue
