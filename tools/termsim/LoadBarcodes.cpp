#include "tools/termsim/LoadBarcodes.h"

#include <fstream>
#include <stdexcept>

#include "catalogue/CodePage.h"
#include "catalogue/Errors.h"
#include "catalogue/ProductFile.h"
#include "common/Utf8.h"
#include "link/src/Protocol.h"
#include "link/src/WireText.h"
#include "resources/BuiltinTable.h"

namespace consulta::termsim {

namespace {

std::vector<std::string> listed(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<std::string> barcodes;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && sendable(line)) {
            barcodes.push_back(line);
        }
    }
    return barcodes;
}

// The current records' barcodes as the terminals would scan them: the table's code page
// text in UTF-8, as the server compares it.
std::vector<std::string> ofProducts(catalogue::ProductFile file) {
    catalogue::ProductData data;
    try {
        data = file.load(resources::builtinInitialTable());
    } catch (const catalogue::DatabaseError& error) {
        throw std::runtime_error(file.path() + ": " + error.what());
    }
    std::vector<std::string> barcodes;
    barcodes.reserve(data.versions.size());
    for (std::size_t index = 0; index < data.versions.size(); ++index) {
        const catalogue::VersionValues values = data.version(index);
        if (!catalogue::isCurrent(values.rowState) || !values.barcode || values.barcode->empty()) {
            continue;
        }
        std::string barcode = common::utf8::fromUtf16(catalogue::codepage::toUtf16(*values.barcode));
        if (sendable(barcode)) {
            barcodes.push_back(std::move(barcode));
        }
    }
    return barcodes;
}

}  // namespace

bool sendable(const std::string& barcode) {
    namespace protocol = termlink::protocol;
    return termlink::checkWireText(barcode) == termlink::TextError::None &&
           barcode.find('\t') == std::string::npos &&
           barcode.size() + protocol::kQuery.size() + 1 <= protocol::kMaxTerminalFrame;
}

std::vector<std::string> loadBarcodes(const Options& options) {
    std::vector<std::string> barcodes;
    if (!options.barcodeFile.empty()) {
        barcodes = listed(options.barcodeFile);
    } else if (!options.productFile.empty()) {
        catalogue::ProductFile file(options.productFile);
        if (!file.exists()) {
            throw std::runtime_error("cannot read " + options.productFile);
        }
        barcodes = ofProducts(std::move(file));
    } else {
        barcodes = ofProducts(catalogue::ProductFile::besideExecutable());
    }
    if (barcodes.empty()) {
        throw std::runtime_error("no barcodes");
    }
    return barcodes;
}

}  // namespace consulta::termsim
