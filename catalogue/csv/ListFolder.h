// The folder "importar/" where the shop's system leaves product lists while the program runs:
// which file is complete and next in name order, and where each one goes once read
// ("processados/" or "recusados/", under a name with the time). Plain POSIX; nothing in it
// is ever deleted. The caller looks again on each change the watch reports and on a timer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/UniqueFd.h"

namespace consulta::catalogue::csv {

class ListFolder {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr const char* kFolderName = "importar";
    static constexpr const char* kAppliedFolder = "processados";
    static constexpr const char* kRefusedFolder = "recusados";
    // On a local filesystem a file written in place is complete once its writer closed it and
    // its size and times stayed the same this long.
    static constexpr Clock::duration kSettleTime = std::chrono::seconds(2);
    // One renamed in (its status changed after its last write) needs a second look only.
    static constexpr Clock::duration kRenamedSettleTime = std::chrono::milliseconds(400);
    // Over a share no close is heard: the time alone says, longer by default. The shop sets it
    // in seconds with CONSULTA_IMPORT_SETTLE_SECONDS.
    static constexpr int kDefaultShareSettleSeconds = 10;
    static constexpr const char* kShareSettleVariable = "CONSULTA_IMPORT_SETTLE_SECONDS";
    // A list complete but for its last line's line end may be a writer gone mid-line: it waits
    // this long more, then it is offered to be refused.
    static constexpr Clock::duration kUnendedWait = std::chrono::seconds(30);

    explicit ListFolder(std::string path,
                        Clock::duration shareSettleTime = std::chrono::seconds(kDefaultShareSettleSeconds))
        : path_(std::move(path)), shareSettleTime_(shareSettleTime) {}
    // "importar" beside the product file's final target (the folder a link leads to).
    static std::string besideProductFile(const std::string& productPath);

    const std::string& path() const { return path_; }
    // Makes the folder and its two subfolders when missing, and starts watching it for the
    // closes of writers. Empty when they are there, else what went wrong ("Cannot create
    // folder "%s". Permission denied").
    std::string prepare();
    // What the watch hears, for the caller's event loop: readable when it has heard something.
    // -1 over a share or without a watch: the settle time alone decides then.
    int watchDescriptor() const { return watch_.get(); }
    // Takes in what the watch heard; never waits.
    void takeEvents();

    // The first name in byte order of a list file: a file whose name ends in ".csv" (any case)
    // and does not start with "." (folders are passed over). Offered only when it is complete
    // at `now`, and only when no earlier name is still settling; a file that is not a regular
    // one is offered at once, for the reader to refuse. nullopt when none is next.
    struct Next {
        std::string name;
        bool unended = false;  // its last line has no line end (after kUnendedWait)
        // The program ended while it read this file (killed, perhaps for want of memory):
        // read again, it might end the next run too.
        bool interruptedRead = false;
    };
    std::optional<Next> nextComplete(Clock::time_point now);
    // A list file was seen that is not complete yet: worth another look soon.
    bool isSettling() const;

    // The mark of a list being read (".lendo", a name the folder never takes): made before a
    // read and removed after it, so that a run that ends in the middle (killed for want of
    // memory, say) leaves it for the next start, which then refuses that list instead of
    // ending the same way again. `prepare()` takes up a mark left behind. Only the folder's
    // files are touched: safe on a worker thread.
    static constexpr const char* kReadingMark = ".lendo";
    void markReading(const std::string& name) const;
    void clearReading() const;

    // A list applied or refused moves into its folder as "AAAAMMDD-HHMMSS-<name>" (local time
    // `when`, a number added when that name is taken, the name shortened to fit the system's
    // limit); `report`, when not empty, goes beside it as a ".txt" of the same name. The
    // answer names the moved file relative to this folder
    // ("processados/20261221-224005-produtos.csv"), or says why it could not be moved: the
    // file is then left alone while it stays unchanged.
    struct Moved {
        std::string relativePath;
        std::string reportPath;  // relative too; empty without a report
        // Why the file could not be moved (relativePath empty), or, once moved, why its
        // report could not be written; empty when all went well.
        std::string error;
    };
    Moved moveApplied(const std::string& name, std::time_t when, const std::string& report);
    Moved moveRefused(const std::string& name, std::time_t when, const std::string& report);

private:
    // What a file looked like when last seen, and since when it has looked so.
    struct Sighting {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        Clock::time_point since{};
        bool setAside = false;  // could not be moved: not taken again while it stays the same
        bool operator==(const Sighting& other) const;
    };
    enum class Look { Settling, Complete, Unended, Skipped };

    static bool isListName(const std::string& name);
    Look lookAt(const std::string& name, Clock::time_point now);
    bool endsWithLineEnd(const std::string& name, off_t size) const;
    Moved moveInto(const char* folder, const std::string& name, std::time_t when, const std::string& report);

    std::string path_;
    Clock::duration shareSettleTime_;
    std::string interruptedRead_;  // the list whose read the last run did not finish
    common::UniqueFd watch_;
    bool hearsWriters_ = false;  // the watch has heard every write and close since it began
    std::map<std::string, Sighting> seen_;
    // Names a writer has written since it last closed them, as the watch heard.
    std::set<std::string> beingWritten_;
};

}  // namespace consulta::catalogue::csv
