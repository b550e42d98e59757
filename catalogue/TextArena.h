// The texts of the product table's record versions: each version holds a 16-byte slot per
// text, with a short text in the slot itself and a longer one in one growing byte buffer shared
// by all versions, so a table of a million records makes no heap block per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace consulta::catalogue {

// One text of a version, or blank. Default: blank.
class TextSlot {
public:
    static constexpr std::size_t kInlineCapacity = 15;

    bool isBlank() const { return tag() == kBlankTag; }
    bool isInline() const { return tag() <= kInlineCapacity; }

private:
    friend class TextArena;

    // The last byte is the tag: the length of a text held in place, or one of these. A text in
    // the arena keeps its offset in bytes 0-7 and its length in bytes 8-11.
    static constexpr unsigned char kArenaTag = 0xFE;
    static constexpr unsigned char kBlankTag = 0xFF;
    static constexpr std::size_t kTagAt = 15;

    unsigned char tag() const { return bytes_[kTagAt]; }

    unsigned char bytes_[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kBlankTag};
};
static_assert(sizeof(TextSlot) == 16);

class TextArena {
public:
    // A slot for `text`: in place when short, else copied to the end of the arena. Whatever
    // a slot held before stays in the arena unused, so rewriting texts is for building only.
    TextSlot store(std::optional<std::string_view> text);
    // The text of a slot made by this arena. The view points into the slot itself for a short
    // text and into the arena for a long one: it lasts until the slot moves or changes, or the
    // arena grows (any store of a long text).
    std::optional<std::string_view> view(const TextSlot& slot) const;

    std::size_t size() const { return bytes_.size(); }
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

private:
    std::vector<char> bytes_;
};

}  // namespace consulta::catalogue
