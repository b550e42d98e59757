// The texts of the product table's record versions: each version holds a slot per text, with a
// short text in the slot itself and a longer one in one growing byte buffer shared by all
// versions, so a table of a million records makes no heap block per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace consulta::catalogue {

// One text of a version in `Size` bytes, or blank (the default). The last byte is the tag: the
// length of a text held in place, or one of the marks below; a text in the arena keeps its
// offset in bytes 0-7 and its length in bytes 8-11.
template <std::size_t Size>
class TextSlot {
public:
    static_assert(Size >= 13 && Size < 0xFE);
    static constexpr std::size_t kInlineCapacity = Size - 1;

    TextSlot() { bytes_[kTagAt] = kBlankTag; }

    bool isBlank() const { return tag() == kBlankTag; }
    bool isInline() const { return tag() <= kInlineCapacity; }

private:
    friend class TextArena;

    static constexpr unsigned char kArenaTag = 0xFE;
    static constexpr unsigned char kBlankTag = 0xFF;
    static constexpr std::size_t kTagAt = Size - 1;

    unsigned char tag() const { return bytes_[kTagAt]; }

    unsigned char bytes_[Size] = {};
};

class TextArena {
public:
    // Puts `text` in `slot`: in place when short, else copied to the end of the arena. Whatever
    // the slot held before stays in the arena unused, so rewriting texts is for building only.
    // Written where the slot stands, so a version is built where it is kept (a slot built apart
    // and copied in would be read back as words right after its bytes were written, a stalled
    // load); `text` may be the slot's own. The bytes past a text are never read.
    template <std::size_t Size>
    void storeIn(TextSlot<Size>& slot, std::optional<std::string_view> text) {
        if (!text) {
            slot = TextSlot<Size>();
            return;
        }
        const std::size_t length = text->size();
        if (length <= TextSlot<Size>::kInlineCapacity) {
            copyShort(slot.bytes_, text->data(), length);
            slot.bytes_[TextSlot<Size>::kTagAt] = static_cast<unsigned char>(length);
            return;
        }
        const std::uint64_t offset = append(*text);
        const auto stored = static_cast<std::uint32_t>(length);
        std::memcpy(slot.bytes_, &offset, sizeof offset);
        std::memcpy(slot.bytes_ + sizeof offset, &stored, sizeof stored);
        slot.bytes_[TextSlot<Size>::kTagAt] = TextSlot<Size>::kArenaTag;
    }

    // The text of a slot made by this arena. The view points into the slot itself for a short
    // text and into the arena for a long one: it lasts until the slot moves or changes, or the
    // arena grows (any store of a long text).
    template <std::size_t Size>
    std::optional<std::string_view> view(const TextSlot<Size>& slot) const {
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

    // Whether `text` is a view into this arena, which storing any long text may move.
    bool holds(std::string_view text) const {
        const char* p = text.data();
        return !bytes_.empty() && p >= bytes_.data() && p < bytes_.data() + bytes_.size();
    }

    std::size_t size() const { return bytes_.size(); }
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

private:
    // A slot's text in at most two overlapping moves of a fixed size each, without a call to
    // the library's memcpy for every text. Both pieces are loaded before either is stored, so
    // `from` may be the slot itself. An empty text may carry a null pointer: not read.
    template <std::size_t Piece>
    static void copyInTwoPieces(unsigned char* to, const char* from, std::size_t length) {
        unsigned char head[Piece];
        unsigned char tail[Piece];
        std::memcpy(head, from, Piece);
        std::memcpy(tail, from + length - Piece, Piece);
        std::memcpy(to, head, Piece);
        std::memcpy(to + length - Piece, tail, Piece);
    }
    static void copyShort(unsigned char* to, const char* from, std::size_t length) {
        if (length > 32) {
            std::memmove(to, from, length);
        } else if (length >= 16) {
            copyInTwoPieces<16>(to, from, length);
        } else if (length >= 8) {
            copyInTwoPieces<8>(to, from, length);
        } else if (length >= 4) {
            copyInTwoPieces<4>(to, from, length);
        } else if (length != 0) {
            const auto first = static_cast<unsigned char>(from[0]);
            const auto middle = static_cast<unsigned char>(from[length / 2]);
            const auto last = static_cast<unsigned char>(from[length - 1]);
            to[0] = first;
            to[length / 2] = middle;
            to[length - 1] = last;
        }
    }

    // Copies `text` to the end and answers where it begins; std::length_error past 4 GiB.
    std::uint64_t append(std::string_view text);

    std::vector<char> bytes_;
};

}  // namespace consulta::catalogue
