#include "catalogue/XmlScanner.h"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalogue/CodePage.h"
#include "catalogue/Errors.h"
#include "catalogue/XmlNames.h"
#include "common/Utf8.h"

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
        classes[c] |= kBlankByte;
    }
    for (char c : xmlnames::kNameStops) {
        classes[static_cast<unsigned char>(c)] |= kNameStop;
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

#if defined(__SSE2__)
// Sixteen bytes at a time: a bit for each byte of the block at `p` that is one of the bytes
// of a class. The callers keep the block within the text.
class Block {
public:
    explicit Block(const char* p) : bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}
    __m128i is(char c) const { return _mm_cmpeq_epi8(bytes_, _mm_set1_epi8(c)); }
    __m128i isHigh() const { return _mm_cmplt_epi8(bytes_, _mm_setzero_si128()); }
    static unsigned bits(__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }

    unsigned nameStops() const {
        return bits(isAnyNameStop(std::make_index_sequence<xmlnames::kNameStops.size()>()));
    }
    // The quote, or a byte that makes a value need decoding.
    unsigned quoteOrSpecial(char quote, bool utf8) const {
        __m128i stop = _mm_or_si128(_mm_or_si128(is(quote), is('&')), _mm_or_si128(is('<'), is('\t')));
        stop = _mm_or_si128(stop, _mm_or_si128(is('\n'), is('\r')));
        if (utf8) {
            stop = _mm_or_si128(stop, isHigh());
        }
        return bits(stop);
    }

private:
    // One compare per byte that ends a name, unrolled at compile time.
    template <std::size_t... Stop>
    __m128i isAnyNameStop(std::index_sequence<Stop...>) const {
        return (is(xmlnames::kNameStops[Stop]) | ...);
    }

    __m128i bytes_;
};
constexpr std::ptrdiff_t kBlockSize = 16;
#endif

std::string_view pseudoAttribute(std::string_view declaration, std::string_view name) {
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

char codePageChar(char32_t cp) {
    return cp <= 0xFFFF ? codepage::fromUtf16Char(static_cast<char16_t>(cp)) : codepage::kDefaultChar;
}

template <typename Predicate>
const char* lastWhere(std::string_view text, Predicate predicate) {
    for (std::size_t i = text.size(); i > 0; --i) {
        if (predicate(text[i - 1])) {
            return text.data() + i - 1;
        }
    }
    return nullptr;
}

// A text may hold no byte of the kind at all: memrchr scans it in wide steps.
const char* lastOf(std::string_view text, char c) {
    if (text.empty()) {
        return nullptr;
    }
    return static_cast<const char*>(::memrchr(text.data(), c, text.size()));
}

// The line and column of the byte at `offset`. A line ends at a line feed, a carriage return and
// line feed, or a carriage return alone; a column is a character, so in UTF-8 text the bytes
// that continue a sequence, and the byte-order mark, take none.
TextPosition positionOf(std::string_view text, std::size_t offset, bool utf8) {
    TextPosition position;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        const bool lineFeed = text[i] == '\n';
        const bool loneReturn = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
        if (lineFeed || loneReturn) {
            ++position.line;
            lineStart = i + 1;
        }
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (lineStart == 0 && text.starts_with(kByteOrderMark) && offset >= kByteOrderMark.size()) {
        lineStart = kByteOrderMark.size();
    }
    for (std::size_t i = lineStart; i < offset; ++i) {
        if (!utf8 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++position.column;
        }
    }
    return position;
}

}  // namespace

XmlScanner::XmlScanner(std::string_view text)
    : begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      lastNonBlank_(lastWhere(text, [](char c) { return !isBlank(c); })),
      lastNameStop_(lastWhere(text, [](char c) { return !isNameChar(c); })),
      lastDoubleQuote_(lastOf(text, '"')),
      lastSingleQuote_(lastOf(text, '\'')) {}

void XmlScanner::mismatchAt(const char* where) const {
    const auto offset = static_cast<std::size_t>(where - begin_);
    const std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
    throw DatabaseError("Mismatch in datapacket.", offset, positionOf(text, offset, utf8_));
}

void XmlScanner::readProlog() {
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
    if (!utf8_ && xmlnames::equalIgnoringCase(pseudoAttribute(declaration, "encoding"), "UTF-8")) {
        utf8_ = common::utf8::isValid(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)));
    }
}

void XmlScanner::skipToTag() {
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

void XmlScanner::skipPast(std::string_view rest, std::string_view terminator, std::size_t from) {
    std::size_t at = rest.find(terminator, from);
    if (at == std::string_view::npos) {
        mismatch();
    }
    p_ += at + terminator.size();
}

// The scans below test for the end of the text only where a byte that stops them might not
// follow: before the last such byte, that byte stops them first.
[[gnu::always_inline]] inline void XmlScanner::skipBlanks() {
    if (lastNonBlank_ == nullptr || p_ > lastNonBlank_) {
        p_ = end_;
        return;
    }
    while (isBlank(*p_)) {
        ++p_;
    }
}

[[gnu::always_inline]] inline std::string_view XmlScanner::readName() {
    const char* start = p_;
#if defined(__SSE2__)
    for (; end_ - p_ >= kBlockSize; p_ += kBlockSize) {
        if (const unsigned stops = Block(p_).nameStops()) {
            p_ += __builtin_ctz(stops);
            if (p_ == start) {
                mismatch();
            }
            return {start, static_cast<std::size_t>(p_ - start)};
        }
    }
#endif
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

XmlTag XmlScanner::readStartTag() {
    XmlTag tag{p_, {}, false};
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

// name = "value" or name = 'value'. This and readQuotedValue run for every attribute of every
// row: kept inside readStartTag's loop, which a call per attribute would slow.
[[gnu::always_inline]] inline void XmlScanner::readAttribute() {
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
    readQuotedValue(name);
}

// At the opening quote: finds the closing quote, and whether a byte before it needs decoding.
[[gnu::always_inline]] inline void XmlScanner::readQuotedValue(std::string_view name) {
    const char* openingQuote = p_;
    const char quoteChar = *p_++;
    const bool doubleQuote = quoteChar == '"';
    const char* lastQuote = doubleQuote ? lastDoubleQuote_ : lastSingleQuote_;
    if (lastQuote == nullptr || p_ > lastQuote) {
        mismatchAt(openingQuote);
    }
    const char* start = p_;
    bool found = false;
#if defined(__SSE2__)
    for (; end_ - p_ >= kBlockSize; p_ += kBlockSize) {
        if (const unsigned stops = Block(p_).quoteOrSpecial(quoteChar, utf8_)) {
            p_ += __builtin_ctz(stops);
            found = true;
            break;
        }
    }
#endif
    const std::uint8_t quote = doubleQuote ? kDoubleQuote : kSingleQuote;
    if (!found) {
        const std::uint8_t special = utf8_ ? kValueSpecial | kHighByte : kValueSpecial;
        while (!hasClass(*p_, quote | special)) {
            ++p_;
        }
    }
    const bool plain = *p_ == quoteChar;
    if (!plain) {
        // A closing quote lies at or before the last one.
        p_ = static_cast<const char*>(
            std::memchr(p_, quoteChar, static_cast<std::size_t>(lastQuote - p_) + 1));
    }
    attributes_.push_back({name, {start, static_cast<std::size_t>(p_ - start)}, plain});
    ++p_;
}

void XmlScanner::readEndTag(std::string_view expected) {
    const char* start = p_;
    p_ += 2;
    std::string_view name = readName();
    skipBlanks();
    if (p_ == end_ || *p_ != '>' || (!expected.empty() && name != expected)) {
        mismatchAt(start);
    }
    ++p_;
}

void XmlScanner::skipElement(const XmlTag& tag) {
    if (tag.empty) {
        return;
    }
    std::size_t depth = 1;
    while (depth > 0) {
        skipToTag();
        if (atEndTag()) {
            readEndTag({});
            --depth;
        } else if (!readStartTag().empty) {
            ++depth;
        }
    }
}

bool XmlScanner::holdsAnElement() {
    const char* at = p_;
    skipToTag();
    const bool element = !atEndTag();
    p_ = at;
    return element;
}

std::string_view XmlScanner::decodedValue(std::string_view raw) {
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
const unsigned char* XmlScanner::reference(const unsigned char* s, const unsigned char* end) {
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
    // In a code-page packet a code up to 255 is that byte of the code page; in UTF-8 every code
    // is a Unicode character.
    if (!utf8_ && code <= 0xFF) {
        scratch_.push_back(static_cast<char>(code));
    } else {
        scratch_.push_back(codePageChar(code));
    }
    return semicolon + 1;
}

}  // namespace consulta::catalogue::xmlpacket
