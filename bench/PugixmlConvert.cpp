// A convert built on a general XML library, for comparison: parses the XML form into the
// library's tree and writes the packet back in the form the product file's writer uses, with
// its escapes, saved as the product file is (a temporary file beside the target, flushed to
// disk, renamed over it, the folder flushed). Values are copied as text, prices included.
//   pugixml_convert IN OUT

#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "bench/ReferenceSave.h"

namespace {

void putEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
                out += "&#013;";
                break;
            case '\n':
                out += "&#010;";
                break;
            case '\t':
                out += "&#009;";
                break;
            case '\\':
                out += "&#092;";
                break;
            default:
                out += c;
        }
    }
}

// An element with its attributes, empty: <NAME a="v" .../>
void putEmptyElement(std::string& out, const pugi::xml_node& node) {
    out += '<';
    out += node.name();
    for (const pugi::xml_attribute& a : node.attributes()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        putEscaped(out, a.value());
        out += '"';
    }
    out += "/>";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pugixml_convert IN OUT\n");
        return 2;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(argv[1]);
    const pugi::xml_node packet = doc.child("DATAPACKET");
    if (!parsed || !packet) {
        std::fprintf(stderr, "pugixml_convert: %s: %s\n", argv[1], parsed.description());
        return 1;
    }
    const pugi::xml_node metadata = packet.child("METADATA");
    const pugi::xml_node rows = packet.child("ROWDATA");
    std::string out;
    out.reserve(1 << 20);
    out += "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (const pugi::xml_node& field : metadata.child("FIELDS").children("FIELD")) {
        putEmptyElement(out, field);
    }
    out += "</FIELDS>";
    putEmptyElement(out, metadata.child("PARAMS"));
    out += "</METADATA><ROWDATA>";
    for (const pugi::xml_node& row : rows.children("ROW")) {
        putEmptyElement(out, row);
    }
    out += "</ROWDATA></DATAPACKET>";
    consulta::bench::saveAsTheProductFileIs("pugixml_convert", argv[2], out);
    return 0;
}
