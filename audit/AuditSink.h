// Where the record's day files live: the writer's only way to the disk, so tests can put a
// failing or a memory-held folder in its place. Used from the writer's thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::audit {

// How a day file ends, which says what must come before its next line.
enum class FileEnd {
    Empty,    // new or empty: the header first
    LineEnd,  // a whole last line
    CutLine,  // a last line without its line end (a power cut): ended first, so it is skipped
};

struct OpenedFile {
    std::string error;  // what went wrong and where; empty on success
    FileEnd end = FileEnd::Empty;
    // Not empty when the file held open was no longer the one its path names (the folder
    // renamed, removed or unmounted) and the path's own was opened instead: what happened.
    std::string reopened;
    bool ok() const { return error.empty(); }
};

struct SinkResult {
    std::size_t written = 0;  // bytes that reached the file, from the start of what was given
    std::string error;        // what went wrong and where; empty on success
    bool ok() const { return error.empty(); }
};

class AuditSink {
public:
    virtual ~AuditSink() = default;
    // Makes `name` the file appended to: the one held open while its path still names it,
    // else the path's, the folder and the file made when missing. Asked before each batch.
    virtual OpenedFile open(const std::string& name) = 0;
    // Appends `bytes` to the file last opened.
    virtual SinkResult append(std::string_view bytes) = 0;
    // Puts what was appended on the disk; the error, or empty.
    virtual std::string sync() = 0;
    // The names of the folder's entries (plain files or not: the caller picks its own).
    virtual std::vector<std::string> fileNames() = 0;
    // Removes the file `name`; the error, or empty.
    virtual std::string remove(const std::string& name) = 0;
    // The folder, for the texts that name it.
    virtual std::string where() const = 0;
};

}  // namespace consulta::audit
