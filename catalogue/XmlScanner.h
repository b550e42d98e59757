// The lexical side of reading a data packet's XML form: the prolog, tags and their attributes,
// end tags, skipped markup, and the decoding of attribute values (references, blanks, UTF-8 to
// the code page). It knows nothing of the packet's elements; XmlPacketReader gives them meaning.
// Every fault throws DatabaseError "Mismatch in datapacket." with its byte offset, line and column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::catalogue::xmlpacket {

struct XmlAttribute {
    std::string_view name;
    std::string_view rawValue;
    bool plain;  // holds nothing that XmlScanner::value() would replace
};

struct XmlTag {
    const char* start;  // its "<"
    std::string_view name;
    bool empty;
};

class XmlScanner {
public:
    explicit XmlScanner(std::string_view text);

    // BOM, blanks, "<", then an optional declaration that may name the encoding.
    void readProlog();
    // Steps over character data, comments, processing instructions and other markup up to
    // the next element tag ("<name" or "</").
    void skipToTag();
    // After skipToTag(): whether the tag there is an end tag.
    bool atEndTag() const { return p_[1] == '/'; }
    const char* position() const { return p_; }
    std::size_t remainingSize() const { return static_cast<std::size_t>(end_ - p_); }

    // At "<name": reads the tag, and its attributes into attributes().
    XmlTag readStartTag();
    const std::vector<XmlAttribute>& attributes() const { return attributes_; }
    // At "</": the end tag of `expected`, or the end tag of any element when `expected` is empty.
    void readEndTag(std::string_view expected);
    // Skips an element the reader does not use, with everything nested in it. Iterative, so
    // deep nesting cannot exhaust the stack.
    void skipElement(const XmlTag& tag);
    // After a start tag: whether an element starts before its end tag.
    bool holdsAnElement();

    // An attribute's value with references replaced and blanks normalised, in the code page.
    // Plain values, the usual case, are returned without copying; others are built in a
    // buffer that the next call reuses.
    std::string_view value(const XmlAttribute& attribute) {
        return attribute.plain ? attribute.rawValue : decodedValue(attribute.rawValue);
    }

    [[noreturn, gnu::cold]] void mismatchAt(const char* where) const;

private:
    [[noreturn, gnu::cold]] void mismatch() const { mismatchAt(p_); }
    void skipPast(std::string_view rest, std::string_view terminator, std::size_t from);
    void skipBlanks();
    std::string_view readName();
    void readAttribute();
    void readQuotedValue(std::string_view name);
    std::string_view decodedValue(std::string_view raw);
    const unsigned char* reference(const unsigned char* s, const unsigned char* end);

    const char* begin_;
    const char* p_;
    const char* end_;
    // The last byte of each kind, or nullptr: a scan that has passed it needs no end test.
    const char* lastNonBlank_;
    const char* lastNameStop_;
    const char* lastDoubleQuote_;
    const char* lastSingleQuote_;
    bool utf8_ = false;
    std::vector<XmlAttribute> attributes_;
    std::string scratch_;
};

}  // namespace consulta::catalogue::xmlpacket
