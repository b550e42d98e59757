// Products by barcode or by words of their description, over the whole table: each word asked
// must begin a word of the description or the barcode, whatever its letter case or accents
// ("cafe" finds "CAFÉ MOÍDO", "7891" the barcodes that start with it). The descriptions are
// kept folded in one block beside the table, one entry per stored version: versions are only
// ever added, so the block follows the table by folding the new ones at each search, and an
// old version's entry is passed over by its row state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ProductData.h"

namespace consulta::catalogue {

class ProductSearch {
public:
    struct Found {
        std::vector<std::uint32_t> versions;  // the first `limit` found, as indexes of data.versions
        std::size_t total = 0;                // every current record found
    };

    // `query` is code-page text; an empty one (or one of blanks) finds every record. `data`
    // is the table's stored data (ProductTable::storedData()), the same each time, grown.
    Found search(const ProductData& data, std::string_view query, std::size_t limit);
    // A text as the block keeps it: letters lower-case without accents, digits, and a blank
    // for anything else.
    static std::string folded(std::string_view codePageText);
    // Folds up to `most` of the versions not yet in the block, so a program can have it ready
    // in short steps before the first search; true once it holds every version.
    bool prepare(const ProductData& data, std::size_t most);
    // The versions the block holds, and the memory it takes.
    std::size_t versionsKept() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    std::size_t bytesKept() const { return text_.capacity() + starts_.capacity() * sizeof(std::uint32_t); }

private:
    void catchUp(const ProductData& data, std::size_t most);
    void findAll(const ProductData& data, std::size_t limit, Found& found) const;
    void findWords(const ProductData& data, const std::vector<std::string>& words, std::size_t limit,
                   Found& found) const;

    // Every entry is a line: the barcode, a blank, the folded description, so a hit's entry is
    // found by its line and its words start after a blank or a line's start.
    std::string text_;
    std::vector<std::uint32_t> starts_;  // where version i's line starts; one more at the end
};

}  // namespace consulta::catalogue
