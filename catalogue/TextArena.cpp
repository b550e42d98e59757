#include "TextArena.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace consulta::catalogue {

TextSlot TextArena::store(std::optional<std::string_view> text) {
    TextSlot slot;
    if (!text) {
        return slot;
    }
    const std::size_t length = text->size();
    if (length <= TextSlot::kInlineCapacity) {
        if (length != 0) {  // an empty view may carry a null pointer, which memcpy must not see
            std::memcpy(slot.bytes_, text->data(), length);
        }
        slot.bytes_[TextSlot::kTagAt] = static_cast<unsigned char>(length);
        return slot;
    }
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a text of more than 4 GiB");
    }
    const auto offset = static_cast<std::uint64_t>(bytes_.size());
    const auto stored = static_cast<std::uint32_t>(length);
    const char* from = text->data();
    if (!bytes_.empty() && from >= bytes_.data() && from < bytes_.data() + bytes_.size()) {
        // A text of this arena stored again: where it stands must be found again after growing.
        const auto at = static_cast<std::size_t>(from - bytes_.data());
        bytes_.resize(bytes_.size() + length);
        std::memcpy(bytes_.data() + offset, bytes_.data() + at, length);
    } else {
        bytes_.insert(bytes_.end(), from, from + length);
    }
    std::memcpy(slot.bytes_, &offset, sizeof offset);
    std::memcpy(slot.bytes_ + sizeof offset, &stored, sizeof stored);
    slot.bytes_[TextSlot::kTagAt] = TextSlot::kArenaTag;
    return slot;
}

std::optional<std::string_view> TextArena::view(const TextSlot& slot) const {
    if (slot.isBlank()) {
        return std::nullopt;
    }
    if (slot.isInline()) {
        return std::string_view(reinterpret_cast<const char*>(slot.bytes_), slot.tag());
    }
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::memcpy(&offset, slot.bytes_, sizeof offset);
    std::memcpy(&length, slot.bytes_ + sizeof offset, sizeof length);
    return std::string_view(bytes_.data() + offset, length);
}

}  // namespace consulta::catalogue
