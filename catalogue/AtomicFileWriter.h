// Replaces a file's content all at once: a temporary file in the same directory is written,
// flushed to disk and renamed over the file, so a crash, a full disk or a write error never
// leaves a partial file. On failure the old file is exactly as it was and the temporary file
// is gone.
#pragma once

#include <string>
#include <string_view>

class AtomicFileWriter {
public:
    // Throws FileError "Cannot create file "%s". %s" (with `path` and the system's text) when
    // the file cannot be created or replaced: directory not writable, existing file read-only
    // or locked by another program; "Cannot write file "%s". %s" when writing fails (disk
    // full, file size limit, I/O error). The replaced file keeps its permission bits.
    static void write(const std::string& path, std::string_view bytes);
};
