// Any bytes as a spreadsheet's CSV: an import or refusals, never a crash or an exception. Every
// note names a line of the text; what is taken holds only what the product file can keep, and
// its export reads back to the same records in both forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue/csv/ProductCsv.h"

using namespace consulta::catalogue::csv;

namespace {

bool linesInside(const std::vector<productcsv::LineNote>& notes, std::size_t lines) {
    return std::all_of(notes.begin(), notes.end(), [lines](const productcsv::LineNote& note) {
        // The spreadsheet's row is never past the file's line: a line break in a cell only
        // makes the line run ahead.
        return note.line >= 1 && note.line <= lines && note.row >= 1 && note.row <= note.line;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const productcsv::Import import = productcsv::read(bytes);
    // Line ends are single bytes in every encoding read but UTF-16, which has half as many.
    const std::size_t lines =
        static_cast<std::size_t>(
            std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == '\n' || c == '\r'; })) +
        1;
    if (!linesInside(import.refusals, lines) || !linesInside(import.warnings, lines)) {
        __builtin_trap();
    }
    if (!import.refusals.empty()) {
        return 0;
    }
    for (std::size_t i = 0; i < import.data.versions.size(); ++i) {
        const consulta::catalogue::VersionValues version = import.data.version(i);
        if (!version.barcode || version.barcode->empty() || version.barcode->size() > 50 ||
            (version.description && version.description->size() > 20) ||
            (version.price && *version.price < 0)) {
            __builtin_trap();
        }
    }
    for (productcsv::Form form : {productcsv::Form::Plain, productcsv::Form::Spreadsheet}) {
        productcsv::Import back = productcsv::read(productcsv::write(import.data, form));
        // The same records and offers; an export that has offers writes every offer column, so the
        // table read back may declare offer fields that stay blank in every row.
        back.data.offerFields = import.data.offerFields;
        if (!back.refusals.empty() || back.data != import.data) {
            __builtin_trap();
        }
    }
    return 0;
}
