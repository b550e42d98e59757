// The change journal beside the product file: every change the table stores, appended as one
// checksummed entry, so that a run cut short (a kill, a power cut) loses nothing that was made
// durable. The product file stays the one other programs read; the journal is ours alone and
// only says what happened to the table since the product file was last saved. At the start it
// is replayed over the product file; after each save it is emptied.
//
// Form (all numbers little-endian): a sequence of frames, each a 4-byte payload length, the
// payload's 4-byte CRC-32 and the payload. The first frame is the base, the file the journal
// goes with; every other frame is one change. A change names its fields, so that fields the
// table gains later need no new form. docs/design.md gives the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/Errors.h"
#include "catalogue/ProductChange.h"
#include "catalogue/ProductData.h"
#include "common/UniqueFd.h"

namespace consulta::catalogue {

// A journal that cannot be replayed: damaged before its end, or written over another product
// file. The start stops there; nothing has been changed.
class JournalError : public FileError {
public:
    using FileError::FileError;
};

class ChangeJournal : public StoredChangeSink {
public:
    // The file the journal's changes apply over, as the table was read from it.
    struct Base {
        bool builtin = false;           // the built-in table: no product file was read
        std::uint64_t contentHash = 0;  // ContentHasher of the product file's bytes
        std::uint32_t versions = 0;
        std::uint32_t changes = 0;  // change-log entries

        bool operator==(const Base&) const = default;
    };
    static Base baseOf(const ProductData& data, bool builtin, std::uint64_t contentHash);

    // What the start found in the journal.
    struct Replay {
        std::size_t replayed = 0;         // changes applied over the product file
        std::size_t alreadySaved = 0;     // changes the product file already held (a save cut short)
        std::size_t tornBytes = 0;        // a last entry cut short, dropped
        std::size_t cutGroupChanges = 0;  // changes of a list cut short before its end, dropped
        // The run before ended without its save: the journal held changes.
        bool unsaved() const { return replayed + alreadySaved != 0; }
    };

    // "DBProdutos.diario" for "<folder>/DBProdutos.xml": in the product file's folder.
    static std::string pathBeside(const std::string& productFolder, const std::string& productFileName);
    // The journal at `path` holds anything past its base (changes not yet in the product
    // file, or a torn tail): false when there is no journal there.
    static bool holdsChanges(const std::string& path);

    // Replays the journal at `path` over `data` (read from the file `base` describes) and
    // opens it for the run's changes, rewritten to start from `base` when anything of it was
    // already saved or cut short. A missing journal is an empty one, and is made. Throws
    // JournalError when an entry before the last is damaged, or the journal goes with another
    // product file; FileError when the journal cannot be read or written. `data` is only
    // changed when the journal is good.
    static ChangeJournal open(const std::string& path, ProductData& data, const Base& base, Replay& replay);

    ChangeJournal(ChangeJournal&&) = default;
    ChangeJournal& operator=(ChangeJournal&&) = default;

    const std::string& path() const { return path_; }

    // The table's hook: the change goes into the journal's buffer (written out and synced at
    // the next durability point). A change outside a list's group (the operator's, later the
    // web console's) makes the next point a sync.
    void changeStored(const ProductData& data, const ChangeLogEntry& entry,
                      std::u16string_view author) override;

    // The end of an event: syncs when a change outside a list's group came, else writes the
    // buffer out when it grew large. A list's apply syncs once, at its end, with closeGroup().
    void afterEvent();
    // Every change so far on disk: written out and synced (at most one fdatasync). Throws
    // FileError ("Cannot write file "%s". %s") and keeps the changes for the next try.
    void makeDurable();
    // A list's changes count together: from openGroup() to closeGroup() the changes made as
    // `author` (the list's name, as the table is told) are one group, which the start replays
    // whole or not at all (it is dropped when the run ended before its close, unless a change
    // of someone else's came after part of it). closeGroup() makes everything durable, as
    // makeDurable() does.
    void openGroup(std::u16string author);
    void closeGroup();
    bool groupOpen() const { return groupOpen_; }

    bool hasUnsynced() const { return !buffer_.empty() || unsyncedOnDisk_; }

    // Changes in the journal since its base, and its size in bytes (what is buffered included).
    std::size_t changeCount() const { return changes_; }
    std::uint64_t sizeInBytes() const { return written_ + buffer_.size(); }
    std::uint64_t syncCount() const { return syncs_; }

    // A point in the journal: the changes up to it are in a snapshot being saved.
    struct Mark {
        std::size_t changes = 0;
        std::uint64_t bytes = 0;
    };
    Mark mark() const { return {changes_, sizeInBytes()}; }
    // After the product file was saved with the changes up to `upTo`: the journal goes with
    // `base` (the new file) and keeps only the changes after the mark. Written beside and
    // renamed, so a cut leaves the old journal, which the start knows to be partly saved.
    void rebase(const Base& base, const Mark& upTo);

private:
    ChangeJournal(std::string path, common::UniqueFd fd, std::uint64_t size, std::size_t changes);
    static void writeWhole(const std::string& path, const Base& base, std::string_view changes);
    void writeOut();

    std::string path_;
    common::UniqueFd fd_;
    std::uint64_t written_ = 0;  // bytes in the file
    std::size_t changes_ = 0;
    std::string buffer_;  // whole frames not yet written
    bool unsyncedOnDisk_ = false;
    bool syncDue_ = false;
    bool groupOpen_ = false;
    std::u16string groupAuthor_;
    std::size_t groupChanges_ = 0;
    std::uint64_t syncs_ = 0;
};

}  // namespace consulta::catalogue
