// What a packet reader's error says and where it places it, for comparing with the expected
// pair: a failure prints both, and "(no error)" when the action threw nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "catalogue/Errors.h"

namespace consulta::testing {

struct PacketFailure {
    std::string message;
    std::optional<std::size_t> byteOffset;

    bool operator==(const PacketFailure&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PacketFailure& failure) {
    out << '"' << failure.message << '"';
    if (failure.byteOffset) {
        out << " at byte " << *failure.byteOffset;
    }
    return out;
}

template <typename F>
PacketFailure packetFailure(F&& action) {
    try {
        action();
    } catch (const catalogue::DatabaseError& error) {
        return {error.what(), error.byteOffset()};
    }
    return {"(no error)", std::nullopt};
}

}  // namespace consulta::testing
