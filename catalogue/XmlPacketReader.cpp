#include "XmlPacketReader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Errors.h"
#include "NumberText.h"
#include "PacketFieldBinding.h"
#include "Utf8.h"

namespace consulta::catalogue::xmlpacket {

namespace {

// Classes of bytes the scanner asks about, one table lookup each.
enum : std::uint8_t {
    kBlankByte = 1,
    kNameStop = 2,      // ends a name
    kValueSpecial = 4,  // starts a reference, is refused, or is normalised in a value
    kHighByte = 8,
    kDoubleQuote = 16,
    kSingleQuote = 32,
};

constexpr std::array<std::uint8_t, 256> makeByteClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {' ', '\t', '\n', '\r'}) {
        classes[c] |= kBlankByte | kNameStop;
    }
    for (unsigned char c : {'=', '/', '>', '<', '"', '\'', '&'}) {
        classes[c] |= kNameStop;
    }
    for (unsigned char c : {'&', '<', '\t', '\n', '\r'}) {
        classes[c] |= kValueSpecial;
    }
    for (std::size_t c = 0x80; c < classes.size(); ++c) {
        classes[c] |= kHighByte;
    }
    classes['"'] |= kDoubleQuote;
    classes['\''] |= kSingleQuote;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kByteClasses = makeByteClasses();

bool hasClass(char c, std::uint8_t classes) {
    return (kByteClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

bool isBlank(char c) {
    return hasClass(c, kBlankByte);
}

bool isNameChar(char c) {
    return !hasClass(c, kNameStop);
}

// Attribute names are short: compared in line rather than through a call to memcmp.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

char codePageChar(char32_t cp) {
    return cp <= 0xFFFF ? codepage::fromUtf16Char(static_cast<char16_t>(cp)) : codepage::kDefaultChar;
}

// Digits only, no sign, within the type's range; nullopt otherwise.
template <typename Number>
std::optional<Number> parseUnsigned(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit > 9) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        if (value > std::numeric_limits<Number>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<Number>(value);
}

// How a binding error names the type of an XML field.
std::string typeName(std::string_view fieldType, bool money) {
    struct Name {
        std::string_view xml;
        std::string_view name;
    };
    static constexpr std::array<Name, 19> kNames{{
        {"string", "String"},     {"string.uni", "WideString"},
        {"r8", "Float"},          {"i1", "Integer"},
        {"i2", "Integer"},        {"i4", "Integer"},
        {"i8", "Integer"},        {"ui1", "Integer"},
        {"ui2", "Integer"},       {"ui4", "Integer"},
        {"ui8", "Integer"},       {"boolean", "Boolean"},
        {"date", "Date"},         {"time", "Time"},
        {"dateTime", "DateTime"}, {"SQLdateTime", "DateTime"},
        {"fixed", "BCD"},         {"bin.hex", "Blob"},
        {"nested", "DataSet"},
    }};
    if (fieldType == "r8" && money) {
        return "Currency";
    }
    for (const Name& n : kNames) {
        if (n.xml == fieldType) {
            return std::string(n.name);
        }
    }
    return std::string(fieldType);
}

struct Attribute {
    std::string_view name;
    std::string_view rawValue;
    bool plain;  // holds nothing that value() would replace
};

struct Tag {
    const char* start;  // its "<"
    std::string_view name;
    bool empty;
};

class Parser {
public:
    explicit Parser(std::string_view text)
        : begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          lastNonBlank_(lastWhere([](char c) { return !isBlank(c); })),
          lastNameStop_(lastWhere([](char c) { return !isNameChar(c); })),
          lastDoubleQuote_(lastOf('"')),
          lastSingleQuote_(lastOf('\'')) {}

    ProductData run() {
        readProlog();
        if (utf8_) {
            special_ |= kHighByte;
        }
        skipToTag();
        Tag root = readStartTag();
        if (root.name != "DATAPACKET" || root.empty) {
            mismatchAt(root.start);
        }
        bool haveMetadata = false;
        bool haveRows = false;
        const char* rootEnd = children("DATAPACKET", [&](const Tag& tag) {
            if (tag.name == "METADATA" && !haveMetadata && !tag.empty) {
                haveMetadata = true;
                readMetadata();
            } else if (tag.name == "ROWDATA" && haveMetadata && !haveRows) {
                haveRows = true;
                if (!tag.empty) {
                    readRows();
                }
            } else if (tag.name == "METADATA" || tag.name == "ROWDATA") {
                mismatchAt(tag.start);
            } else {
                skipElement(tag);
            }
        });
        if (!haveRows) {
            mismatchAt(rootEnd);
        }
        binding_.check();
        return std::move(data_);
    }

private:
    [[noreturn, gnu::cold]] void mismatchAt(const char* where) const {
        throw DatabaseError("Mismatch in datapacket.", static_cast<std::size_t>(where - begin_));
    }
    [[noreturn, gnu::cold]] void mismatch() const { mismatchAt(p_); }

    // BOM, blanks, "<", then an optional declaration that may name the encoding.
    void readProlog() {
        std::string_view text(p_, static_cast<std::size_t>(end_ - p_));
        if (text.starts_with("\xEF\xBB\xBF")) {
            utf8_ = true;
            p_ += 3;
        }
        while (p_ < end_ && isBlank(*p_)) {
            ++p_;
        }
        if (p_ == end_ || *p_ != '<') {
            mismatch();
        }
        if (end_ - p_ < 2 || p_[1] != '?') {
            return;
        }
        std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
        std::size_t close = rest.find("?>");
        if (close == std::string_view::npos) {
            mismatch();
        }
        std::string_view declaration = rest.substr(0, close);
        p_ += close + 2;
        if (!utf8_ && equalsIgnoringAsciiCase(pseudoAttribute(declaration, "encoding"), "UTF-8")) {
            utf8_ = common::utf8::isValid(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)));
        }
    }

    static std::string_view pseudoAttribute(std::string_view declaration, std::string_view name) {
        std::size_t at = declaration.find(name);
        while (at != std::string_view::npos) {
            std::size_t i = at + name.size();
            while (i < declaration.size() && isBlank(declaration[i])) {
                ++i;
            }
            if (i < declaration.size() && declaration[i] == '=') {
                ++i;
                while (i < declaration.size() && isBlank(declaration[i])) {
                    ++i;
                }
                if (i < declaration.size() && (declaration[i] == '"' || declaration[i] == '\'')) {
                    std::size_t close = declaration.find(declaration[i], i + 1);
                    if (close != std::string_view::npos) {
                        return declaration.substr(i + 1, close - i - 1);
                    }
                }
            }
            at = declaration.find(name, at + 1);
        }
        return {};
    }

    // Steps over character data, comments, processing instructions and other markup up to
    // the next element tag ("<name" or "</").
    void skipToTag() {
        for (;;) {
            auto lt = static_cast<const char*>(std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_)));
            if (lt == nullptr || end_ - lt < 2) {
                mismatchAt(lt == nullptr ? end_ : lt);
            }
            p_ = lt;
            std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
            if (rest.starts_with("<!--")) {
                skipPast(rest, "-->", 4);
            } else if (rest.starts_with("<![CDATA[")) {
                skipPast(rest, "]]>", 9);
            } else if (rest.starts_with("<!")) {
                skipPast(rest, ">", 2);
            } else if (rest.starts_with("<?")) {
                skipPast(rest, "?>", 2);
            } else {
                return;
            }
        }
    }

    void skipPast(std::string_view rest, std::string_view terminator, std::size_t from) {
        std::size_t at = rest.find(terminator, from);
        if (at == std::string_view::npos) {
            mismatch();
        }
        p_ += at + terminator.size();
    }

    // The scans below test for the end of the text only where a byte that stops them might not
    // follow: before the last such byte, that byte stops them first.
    void skipBlanks() {
        if (lastNonBlank_ == nullptr || p_ > lastNonBlank_) {
            p_ = end_;
            return;
        }
        while (isBlank(*p_)) {
            ++p_;
        }
    }

    std::string_view readName() {
        const char* start = p_;
        if (lastNameStop_ != nullptr && p_ <= lastNameStop_) {
            while (isNameChar(*p_)) {
                ++p_;
            }
        } else {
            p_ = end_;
        }
        if (p_ == start) {
            mismatch();
        }
        return {start, static_cast<std::size_t>(p_ - start)};
    }

    // At "<name": reads the tag into a Tag and its attributes into attributes_.
    Tag readStartTag() {
        Tag tag{p_, {}, false};
        ++p_;
        tag.name = readName();
        attributes_.clear();
        for (;;) {
            skipBlanks();
            if (p_ == end_) {
                mismatch();
            }
            if (*p_ == '>') {
                ++p_;
                return tag;
            }
            if (*p_ == '/') {
                if (end_ - p_ < 2 || p_[1] != '>') {
                    mismatch();
                }
                p_ += 2;
                tag.empty = true;
                return tag;
            }
            readAttribute();
        }
    }

    // name = "value" or name = 'value'. This and readQuotedValue run for every attribute of
    // every row: kept inside readStartTag's loop, which a call per attribute would slow.
    [[gnu::always_inline]] void readAttribute() {
        std::string_view name = readName();
        skipBlanks();
        if (p_ == end_ || *p_ != '=') {
            mismatch();
        }
        ++p_;
        skipBlanks();
        if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) {
            mismatch();
        }
        attributes_.push_back(readQuotedValue(name));
    }

    // At the opening quote. One pass finds the closing quote and tells whether the value is plain.
    [[gnu::always_inline]] Attribute readQuotedValue(std::string_view name) {
        const char* openingQuote = p_;
        const bool doubleQuote = *p_++ == '"';
        const std::uint8_t quote = doubleQuote ? kDoubleQuote : kSingleQuote;
        const char* lastQuote = doubleQuote ? lastDoubleQuote_ : lastSingleQuote_;
        if (lastQuote == nullptr || p_ > lastQuote) {
            mismatchAt(openingQuote);
        }
        const char* start = p_;
        while (!hasClass(*p_, quote | special_)) {
            ++p_;
        }
        const bool plain = hasClass(*p_, quote);
        while (!hasClass(*p_, quote)) {
            ++p_;
        }
        Attribute attribute{name, {start, static_cast<std::size_t>(p_ - start)}, plain};
        ++p_;
        return attribute;
    }

    // At "</": the end tag of `expected`, or the end tag of any element when `expected` is empty.
    void readEndTag(std::string_view expected) {
        const char* start = p_;
        p_ += 2;
        std::string_view name = readName();
        skipBlanks();
        if (p_ == end_ || *p_ != '>' || (!expected.empty() && name != expected)) {
            mismatchAt(start);
        }
        ++p_;
    }

    // Calls onChild for each child element of the open element `name`, up to its end tag, and
    // answers where that end tag starts. onChild consumes the child's content.
    template <typename OnChild>
    const char* children(std::string_view name, OnChild onChild) {
        for (;;) {
            skipToTag();
            if (p_[1] == '/') {
                const char* endTag = p_;
                readEndTag(name);
                return endTag;
            }
            Tag tag = readStartTag();
            onChild(tag);
        }
    }

    // Skips an element this table does not use, with everything nested in it. Iterative, so
    // deep nesting cannot exhaust the stack.
    void skipElement(const Tag& tag) {
        if (tag.empty) {
            return;
        }
        std::size_t depth = 1;
        while (depth > 0) {
            skipToTag();
            if (p_[1] == '/') {
                readEndTag({});
                --depth;
            } else if (!readStartTag().empty) {
                ++depth;
            }
        }
    }

    void readMetadata() {
        children("METADATA", [&](const Tag& tag) {
            if (tag.name == "FIELDS") {
                if (!tag.empty) {
                    children("FIELDS", [&](const Tag& field) {
                        if (field.name == "FIELD") {
                            readField(field);
                        }
                        skipElement(field);
                    });
                }
            } else if (tag.name == "PARAMS") {
                for (const Attribute& a : attributes_) {
                    if (a.name == "CHANGE_LOG") {
                        readChangeLog(a);
                    }
                }
                skipElement(tag);
            } else {
                skipElement(tag);
            }
        });
    }

    void readField(const Tag& tag) {
        std::optional<std::string> name;
        std::optional<std::string> fieldType;
        std::optional<std::uint32_t> width;
        bool money = false;
        for (const Attribute& a : attributes_) {
            if (a.name == "attrname") {
                name = value(a);
            } else if (a.name == "fieldtype") {
                fieldType = value(a);
            } else if (a.name == "WIDTH") {
                width = parseUnsigned<std::uint32_t>(value(a));
                if (!width) {
                    mismatchAt(a.rawValue.data());
                }
            } else if (a.name == "SUBTYPE") {
                money = value(a) == "Money";
            }
        }
        if (!name || !fieldType) {
            mismatchAt(tag.start);
        }
        PacketValueKind kind = *fieldType == "string" ? PacketValueKind::Text
                               : *fieldType == "r8"   ? PacketValueKind::Float
                                                      : PacketValueKind::Other;
        const std::optional<ProductField> target = binding_.add(*name, kind, typeName(*fieldType, money));
        if (!target) {
            if (!binding_.mismatched(*name)) {
                keepExtraField(tag, *name);
            }
            return;
        }
        ++ownFieldsSeen_;
        boundNames_[fieldIndex(*target)] = *name;
        if (width && target == ProductField::Barcode) {
            data_.barcodeWidth = *width;
        } else if (width && target == ProductField::Description) {
            data_.descriptionWidth = *width;
        }
    }

    // A field the table does not take: its description as read, to be written back. One that
    // holds elements of its own (a nested table) cannot be.
    void keepExtraField(const Tag& tag, const std::string& name) {
        ExtraField field{name, {}, ownFieldsSeen_};
        for (const Attribute& a : attributes_) {
            field.attributes.emplace_back(a.name, value(a));
        }
        if (!tag.empty && holdsAnElement()) {
            PacketFieldBinding::refuseToKeep(name);
        }
        data_.extraFields.push_back(std::move(field));
        extraNames_.push_back(name);
    }

    // After a start tag: whether an element starts before its end tag.
    bool holdsAnElement() {
        const char* at = p_;
        skipToTag();
        const bool element = p_[1] != '/';
        p_ = at;
        return element;
    }

    void readChangeLog(const Attribute& attribute) {
        const std::string_view text = value(attribute);
        // A plain value is the packet's own bytes, so an error can point into it.
        auto where = [&](const char* p) { return attribute.plain ? p : attribute.rawValue.data(); };
        data_.changeLog.clear();
        // Reserved from the text's size, so the input cannot ask for more than it holds: an entry
        // takes at least six characters ("1 0 4 "), most take more.
        data_.changeLog.reserve(text.size() / 8);
        std::array<std::uint32_t, 3> entry{};
        std::size_t count = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        for (;;) {
            while (p < end && isBlank(*p)) {
                ++p;
            }
            if (p == end) {
                break;
            }
            const char* stop = p;
            while (stop < end && !isBlank(*stop)) {
                ++stop;
            }
            const auto number = parseUnsigned<std::uint32_t>({p, static_cast<std::size_t>(stop - p)});
            if (!number) {
                mismatchAt(where(p));
            }
            entry[count % 3] = *number;
            p = stop;
            if (++count % 3 == 0) {
                data_.changeLog.push_back({entry[0], entry[1], entry[2]});
            }
        }
        if (count % 3 != 0) {
            mismatchAt(where(end));
        }
    }

    void readRows() {
        // A row as this system writes it takes some 60 to 90 bytes; the estimate is bounded by
        // the input's size, whatever the input holds.
        constexpr std::size_t kTypicalRowSize = 64;
        data_.versions.reserve(data_.versions.size() + static_cast<std::size_t>(end_ - p_) / kTypicalRowSize);
        // The texts cannot take more than the rest of the input; room that stays unused is
        // never touched, so it costs address space only.
        data_.texts.reserve(data_.texts.size() + static_cast<std::size_t>(end_ - p_));
        children("ROWDATA", [&](const Tag& tag) {
            if (tag.name == "ROW") {
                readRow();
            }
            skipElement(tag);
        });
        if (data_.versions.capacity() > 2 * data_.versions.size()) {
            data_.versions.shrink_to_fit();
        }
    }

    void readRow() {
        // Built apart and copied in; each text goes to the arena as soon as it is read, since
        // the next attribute's value may reuse the scratch buffer.
        ProductVersion version;
        unsigned seen = 0;
        const std::size_t extraAt = data_.extraValues.size();
        data_.extraValues.resize(extraAt + extraNames_.size());
        for (const Attribute& a : attributes_) {
            if (a.name == "RowState") {
                const auto state = parseUnsigned<std::uint8_t>(value(a));
                if (!state) {
                    mismatchAt(a.rawValue.data());
                }
                version.setRowState(*state);
                continue;
            }
            if (!extraNames_.empty() && readExtraValue(a, extraAt)) {
                continue;
            }
            for (std::size_t f = 0; f < boundNames_.size(); ++f) {
                if (!boundNames_[f] || !sameName(a.name, *boundNames_[f])) {
                    continue;
                }
                if (seen & (1u << f)) {
                    mismatchAt(a.name.data());
                }
                seen |= 1u << f;
                std::string_view v = value(a);
                if (f == fieldIndex(ProductField::Barcode)) {
                    version.setBarcode(data_.texts, v);
                } else if (f == fieldIndex(ProductField::Description)) {
                    version.setDescription(data_.texts, v);
                } else {
                    const std::optional<double> price = numbertext::parseFileMoney(v);
                    if (!price) {
                        mismatchAt(a.rawValue.data());
                    }
                    version.setPrice(price);
                }
                break;
            }
        }
        data_.versions.push_back(version);
    }

    // The attribute's value when it is one of an extra field's: false for any other attribute.
    // The table's own fields come first, as a field named twice gives its values to the first.
    bool readExtraValue(const Attribute& a, std::size_t extraAt) {
        for (const std::optional<std::string>& own : boundNames_) {
            if (own && sameName(a.name, *own)) {
                return false;
            }
        }
        for (std::size_t e = 0; e < extraNames_.size(); ++e) {
            if (sameName(a.name, extraNames_[e])) {
                std::optional<std::string>& slot = data_.extraValues[extraAt + e];
                if (slot) {
                    mismatchAt(a.name.data());
                }
                slot.emplace(value(a));
                return true;
            }
        }
        return false;
    }

    // An attribute's value with references replaced and blanks normalised, in the code page.
    // Plain values, the usual case, are returned without copying.
    std::string_view value(const Attribute& attribute) {
        if (attribute.plain) {
            return attribute.rawValue;
        }
        std::string_view raw = attribute.rawValue;
        scratch_.clear();
        auto s = reinterpret_cast<const unsigned char*>(raw.data());
        auto end = s + raw.size();
        while (s < end) {
            unsigned char c = *s;
            if (c == '&') {
                s = reference(s + 1, end);
            } else if (c == '<') {
                mismatchAt(reinterpret_cast<const char*>(s));
            } else if (c == '\t' || c == '\n' || c == '\r') {
                scratch_.push_back(' ');
                s += (c == '\r' && s + 1 < end && s[1] == '\n') ? 2 : 1;
            } else if (utf8_ && c >= 0x80) {
                auto decoded = common::utf8::decode(
                    std::string_view(reinterpret_cast<const char*>(s), static_cast<std::size_t>(end - s)));
                scratch_.push_back(decoded ? codePageChar(decoded->codePoint) : codepage::kDefaultChar);
                s += decoded ? decoded->length : 1;
            } else {
                scratch_.push_back(static_cast<char>(c));
                ++s;
            }
        }
        return scratch_;
    }

    // Appends the character of the reference that starts after "&"; answers where it ends.
    const unsigned char* reference(const unsigned char* s, const unsigned char* end) {
        const char* ampersand = reinterpret_cast<const char*>(s - 1);
        auto semicolon =
            static_cast<const unsigned char*>(std::memchr(s, ';', static_cast<std::size_t>(end - s)));
        if (semicolon == nullptr) {
            mismatchAt(ampersand);
        }
        std::string_view name(reinterpret_cast<const char*>(s), static_cast<std::size_t>(semicolon - s));
        static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{
            {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}}};
        for (const auto& [entity, ch] : kEntities) {
            if (name == entity) {
                scratch_.push_back(ch);
                return semicolon + 1;
            }
        }
        if (name.size() < 2 || name[0] != '#') {
            mismatchAt(ampersand);
        }
        bool hex = name[1] == 'x';
        std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || ec != std::errc() || stop != digits.data() + digits.size() || code == 0 ||
            code > 0x10FFFF) {
            mismatchAt(ampersand);
        }
        // In a code-page packet a code up to 255 is that byte of the code page; in UTF-8 every
        // code is a Unicode character.
        if (!utf8_ && code <= 0xFF) {
            scratch_.push_back(static_cast<char>(code));
        } else {
            scratch_.push_back(codePageChar(code));
        }
        return semicolon + 1;
    }

    template <typename Predicate>
    const char* lastWhere(Predicate predicate) const {
        for (const char* q = end_; q != begin_; --q) {
            if (predicate(q[-1])) {
                return q - 1;
            }
        }
        return nullptr;
    }

    // A text may hold no byte of the kind at all: memrchr scans it in wide steps.
    const char* lastOf(char c) const {
        if (begin_ == end_) {
            return nullptr;
        }
        return static_cast<const char*>(::memrchr(begin_, c, static_cast<std::size_t>(end_ - begin_)));
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    // The last byte of each kind, or nullptr.
    const char* lastNonBlank_;
    const char* lastNameStop_;
    const char* lastDoubleQuote_;
    const char* lastSingleQuote_;
    bool utf8_ = false;
    std::uint8_t special_ = kValueSpecial;  // the bytes that make a value need value()'s work
    ProductData data_;
    PacketFieldBinding binding_;
    // The names a row's attributes are matched against, by table field; nullopt for a field not
    // bound (yet), so no attribute feeds it.
    std::array<std::optional<std::string>, kProductFieldCount> boundNames_;
    std::size_t ownFieldsSeen_ = 0;
    std::vector<std::string> extraNames_;  // the names of data_.extraFields
    std::vector<Attribute> attributes_;
    std::string scratch_;
};

}  // namespace

ProductData read(std::string_view bytes) {
    return Parser(bytes).run();
}

}  // namespace consulta::catalogue::xmlpacket
