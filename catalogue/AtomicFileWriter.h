// Replaces a file's content all at once: the bytes go to a temporary file in the same
// directory, which commit() flushes to disk and renames over the file, so a crash, a full
// disk or a write error never leaves a partial file. Without a successful commit() the old
// file stays exactly as it was and the temporary file is removed.
#pragma once

#include <string>
#include <string_view>

#include "UniqueFd.h"

namespace consulta::catalogue {

class AtomicFileWriter {
public:
    // Throws FileError "Cannot create file "%s". %s" (with `path` and the system's text) when
    // the file cannot be created or replaced: directory not writable, existing file read-only
    // or locked by another program. The replaced file keeps its permission bits.
    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Throw FileError "Cannot write file "%s". %s" when writing fails (disk full, file size
    // limit, I/O error), or "Cannot create file ..." when the rename fails.
    void append(std::string_view bytes);
    void commit();

    // The whole content at once.
    static void write(const std::string& path, std::string_view bytes);

private:
    std::string path_;
    std::string temporary_;
    common::UniqueFd old_;  // holds the write lock on the file being replaced
    common::UniqueFd fd_;
    bool committed_ = false;
};

}  // namespace consulta::catalogue
