// The product file DBProdutos.xml beside the executable: read once at start-up (or the
// built-in initial table when it is missing or empty), written once at shut-down.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "ProductData.h"

namespace consulta::catalogue {

class ProductTable;

class ProductFile {
public:
    static constexpr const char* kFileName = "DBProdutos.xml";

    explicit ProductFile(std::string path);
    // DBProdutos.xml in the directory of the running executable (from /proc/self/exe).
    static ProductFile besideExecutable();

    const std::string& path() const { return path_; }
    bool exists() const;

    // Reads the file while others may read but not write it, and binds the table's fields.
    // A missing or empty file gives `builtin` instead. Throws FileError ("Cannot open file
    // "%s". %s") or DatabaseError (packet and binding errors); the file is never changed.
    ProductData load(std::span<const unsigned char> builtin) const;

    // Writes the XML form through a temporary file in the same directory, fsync and rename,
    // so a failure leaves the old file exactly as it was. Throws FileError naming the file.
    void save(const ProductData& data) const;

    // Shut-down: closes the table (a pending edit is dropped), then saves when anything was
    // posted or deleted, or when no file exists.
    void closeAndSave(ProductTable& table) const;

private:
    std::string path_;
};

}  // namespace consulta::catalogue
