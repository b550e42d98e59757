// The catalogue's own failures: the product table's and the data packets' refusals, and the
// product file's system errors. The shared ones (SystemError, ConversionError) are in
// common/Errors.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/Errors.h"

namespace consulta::catalogue {

// A place in a text as an editor shows it: the line, and the character within it (both from 1).
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;

    bool operator==(const TextPosition&) const = default;
};

// The product table or a data packet refused an operation or a content. A packet reader that
// finds the bytes malformed says where, for logs and tools; the message stays the operator's.
class DatabaseError : public common::SystemError {
public:
    using SystemError::SystemError;
    // Inlined, so the origin is the code that raised it, as for the other constructors.
    [[gnu::always_inline]] DatabaseError(const std::string& message, std::size_t byteOffset)
        : SystemError(message), byteOffset_(byteOffset) {}
    // A malformed text form also says where a person finds the place in an editor.
    [[gnu::always_inline]] DatabaseError(const std::string& message, std::size_t byteOffset,
                                         TextPosition textPosition)
        : SystemError(message), byteOffset_(byteOffset), textPosition_(textPosition) {}

    // Bytes from the start of the packet to where the reader found it malformed; nullopt for an
    // error that has no place in a packet.
    std::optional<std::size_t> byteOffset() const noexcept { return byteOffset_; }
    // The same place as line and column, for the XML form; nullopt for the binary form and for
    // errors that have no place.
    std::optional<TextPosition> textPosition() const noexcept { return textPosition_; }

private:
    std::optional<std::size_t> byteOffset_;
    std::optional<TextPosition> textPosition_;
};

// A file that cannot be opened, read, created or written; the message names the file.
class FileError : public common::SystemError {
public:
    using SystemError::SystemError;
};

}  // namespace consulta::catalogue
