#include "catalogue/TextArena.h"

#include <limits>
#include <stdexcept>

namespace consulta::catalogue {

std::uint64_t TextArena::append(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a text of more than 4 GiB");
    }
    const std::size_t offset = bytes_.size();
    const char* from = text.data();
    if (holds(text)) {
        // A text of this arena stored again: where it stands must be found again after growing.
        const auto at = static_cast<std::size_t>(from - bytes_.data());
        bytes_.resize(offset + text.size());
        std::memcpy(bytes_.data() + offset, bytes_.data() + at, text.size());
    } else {
        bytes_.insert(bytes_.end(), from, from + text.size());
    }
    return offset;
}

}  // namespace consulta::catalogue
