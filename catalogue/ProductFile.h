// The product file DBProdutos.xml beside the executable: read once at start-up (or the
// built-in initial table when it is missing or empty), written once at shut-down. A run holds
// the file from claim() to its end, and a save never overwrites what another program put
// there meanwhile.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "catalogue/ProductData.h"
#include "common/UniqueFd.h"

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

    // The start of a run, before load(): one run at a time per product file. Takes a
    // whole-file lock on "<name>.lock" beside the file's final target (the folder a link
    // leads to), held as long as this object lives and dropped by the kernel if the program
    // dies; the lock file itself stays. False when another run holds it. Then finishes a save
    // that was cut short and removes stale temporary files. A folder that does not let the
    // lock file be made (read-only) has nothing a save could change: the run goes on there
    // unguarded. Throws FileError ("Cannot open file "%s". %s") when an unfinished save
    // cannot be completed.
    bool claim();
    // The folder whose products the lock guards: that of the file's final target.
    std::string folder() const;

    // Reads the file while others may read but not write it, and binds the table's fields.
    // A missing or empty file gives `builtin` instead. Remembers which file it read and its
    // content, for the shut-down. Throws FileError ("Cannot open file "%s". %s") or
    // DatabaseError (packet and binding errors); the file is never changed.
    ProductData load(std::span<const unsigned char> builtin);
    // The last load() gave the built-in table: no shop's product was read.
    bool readBuiltin() const { return readBuiltin_; }

    // The ContentHasher hash of what the last load() read, or of what a save wrote since;
    // nullopt when that was the built-in table.
    std::optional<std::uint64_t> contentHash() const;

    // Writes the XML form through a temporary file beside the file, fsync and rename, so a
    // failure leaves the old file exactly as it was, and answers the hash of what it wrote.
    // Touches nothing of this object, so a worker thread may run it on a snapshot. Throws
    // FileError naming the file.
    std::uint64_t save(const ProductData& data) const;
    // After a save() outside saveIfChanged(): the file now on disk is the run's own, not one
    // another program put there.
    void adoptSaved(std::uint64_t contentHash);
    // Whether the file on disk is no longer the one load() read (or the run last saved).
    bool changedOnDisk() const;

    // What the shut-down did with the run's table.
    struct SaveOutcome {
        enum class Kind {
            NotNeeded,    // nothing posted or deleted, and a file exists: left alone
            Saved,        // written to the product file
            SavedBeside,  // the file on disk is no longer the one read: kept, the table beside
        };
        Kind kind = Kind::NotNeeded;
        std::string writtenTo;          // the file that now holds the run's table
        std::uint64_t contentHash = 0;  // of what was written
    };

    // Shut-down: saves the table it is given, as the table stores it (a pending edit is not
    // stored), when anything was posted or deleted, or when no file exists. The caller closes
    // the table first, unless nothing may be notified any more. When the file on disk is no
    // longer the one load() read (another file put there, or its content changed), it is kept
    // as it is and the table goes to a new file beside it, "DBProdutos-AAAAMMDD-HHMMSS.xml"
    // (local time).
    SaveOutcome saveIfChanged(const ProductTable& table);
    // The same, with the caller telling whether the table changed since its last save.
    SaveOutcome saveIfChanged(const ProductTable& table, bool changedSinceSave);

private:
    // Which file load() read and what it held: its identity, and a stamp of its content.
    struct ReadStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};  // the status change time, which no program can set back
        std::uint64_t contentHash = 0;
    };

    SaveOutcome saveBeside(const ProductData& data) const;

    std::string path_;
    common::UniqueFd instanceLock_;
    bool loaded_ = false;
    bool readBuiltin_ = false;
    std::optional<ReadStamp> read_;  // nullopt: no file when load() ran
};

}  // namespace consulta::catalogue
