// Replaces a file's content all at once: the bytes go to a temporary file beside the file,
// which commit() flushes to disk and renames over it, so a crash, a full disk or a write error
// never leaves a partial file. Without a successful commit() the old file stays exactly as it
// was and the temporary file is removed.
//
// Symbolic links are followed to their final target: the temporary file is made beside the
// target and renamed over it, so the link stays a link. The new file keeps the old one's mode,
// and its owner and group where the system lets the saving user give them. A file with other
// hard links cannot be renamed over without splitting it from them: its content is rewritten
// in place from the complete, flushed temporary file, which is first renamed "<name>.saved"
// so that a save cut short there is finished by recover() at the next start.
//
// Temporary files are "<name>.saving-XXXXXX" and hold a whole-file lock while in use; a save
// and recover() remove the ones no writer holds (left by a killed save), and nothing else.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace consulta::catalogue {

class AtomicFileWriter {
public:
    // Throws FileError "Cannot create file "%s". %s" (with `path` and the system's text) when
    // the file cannot be created or replaced: directory not writable, existing file read-only
    // or locked by another program (a record lock or a whole-file lock), a loop of links.
    explicit AtomicFileWriter(const std::string& path);
    // A file that must not exist yet, `name` in the folder of `beside`'s final target. Its
    // temporary file is named as `beside`'s are, so their cleanup covers it.
    static AtomicFileWriter newFileBeside(const std::string& beside, const std::string& name);

    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Throw FileError "Cannot write file "%s". %s" when writing fails (disk full, file size
    // limit, I/O error), or "Cannot create file ..." when the rename fails (for a new file: a
    // file of that name appeared meanwhile).
    void append(std::string_view bytes);
    void commit();

    // Where the content goes: the final target of the path's links.
    const std::string& target() const { return target_; }

    // The whole content at once.
    static void write(const std::string& path, std::string_view bytes);

    // At the start of a run, before the file is read: finishes an in-place copy that was cut
    // short and removes stale temporary files of `path`. Throws FileError "Cannot open file
    // "%s". %s" when the unfinished copy cannot be completed (the file locked, say).
    static void recover(const std::string& path);

private:
    enum class Replace { Existing, Never };
    AtomicFileWriter(std::string path, std::string target, std::string temporaryStem, Replace replace);

    void openOldFile(struct stat& old);
    void createTemporary(const struct stat* old);
    void renameIntoPlace();
    void copyIntoOldFile();

    std::string path_;    // as given: errors name it
    std::string target_;  // the final target of its links
    std::string temporary_;
    Replace replace_;
    common::UniqueFd old_;  // the file being replaced, holding the write locks
    common::UniqueFd fd_;   // the temporary file
    bool inPlace_ = false;  // the old file has other hard links
    bool keepTemporary_ = false;
    bool committed_ = false;
};

}  // namespace consulta::catalogue
