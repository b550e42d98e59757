// Where the record's day files live: the writer's only way to the disk, so tests can put a
// failing or a memory-held folder in its place. Used from the writer's thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::record {

struct SinkResult {
    std::size_t written = 0;  // bytes that reached the file, from the start of what was given
    std::string error;        // what went wrong and where; empty on success
    bool ok() const { return error.empty(); }
};

class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Appends `bytes` to the file `name`, creating the folder and the file when missing.
    virtual SinkResult append(const std::string& name, std::string_view bytes) = 0;
    // The file is missing or holds nothing yet, so a header comes first.
    virtual bool isEmptyOrMissing(const std::string& name) = 0;
    // Puts what was appended on the disk; the error, or empty.
    virtual std::string sync() = 0;
    // The names of the folder's entries (plain files or not: the caller picks its own).
    virtual std::vector<std::string> fileNames() = 0;
    // Removes the file `name`; the error, or empty.
    virtual std::string remove(const std::string& name) = 0;
    // The folder, for the texts that name it.
    virtual std::string where() const = 0;
};

}  // namespace consulta::record
