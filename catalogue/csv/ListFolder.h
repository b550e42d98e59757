// The folder "importar/" where the shop's system leaves product lists while the program runs:
// which file is complete and next in name order, and where each one goes once read
// ("processados/" or "recusados/", under a name with the time). Plain POSIX; nothing in it
// is ever deleted. The caller looks again on each change the watcher reports and on a timer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace consulta::catalogue::csv {

class ListFolder {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr const char* kFolderName = "importar";
    static constexpr const char* kAppliedFolder = "processados";
    static constexpr const char* kRefusedFolder = "recusados";
    // A file written in place is complete once its size and time stay the same this long.
    static constexpr Clock::duration kSettleTime = std::chrono::seconds(2);
    // One renamed in (its status changed after its last write) needs a second look only.
    static constexpr Clock::duration kRenamedSettleTime = std::chrono::milliseconds(400);

    explicit ListFolder(std::string path) : path_(std::move(path)) {}
    // "importar" beside the product file's final target (the folder a link leads to).
    static std::string besideProductFile(const std::string& productPath);

    const std::string& path() const { return path_; }
    // Makes the folder and its two subfolders when missing. Empty when they are there, else
    // what went wrong ("Cannot create folder "%s". Permission denied").
    std::string prepare() const;

    // The first name in byte order of a complete list file at `now`: a regular file whose
    // name ends in ".csv" (any case) and does not start with "."; nullopt when none is ready.
    std::optional<std::string> nextComplete(Clock::time_point now);
    // A list file was seen that is not complete yet: worth another look soon.
    bool isSettling() const;

    // A list applied or refused moves into its folder as "AAAAMMDD-HHMMSS-<name>" (local time
    // `when`, a number added when that name is taken); `report`, when not empty, goes beside
    // it as a ".txt" of the same name. The answer names the moved file relative to this
    // folder ("processados/20261221-224005-produtos.csv"), or says why it could not be moved:
    // the file is then left alone while it stays unchanged.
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

    static bool isListName(const std::string& name);
    bool isComplete(const std::string& name, Clock::time_point now);
    Moved moveInto(const char* folder, const std::string& name, std::time_t when, const std::string& report);

    std::string path_;
    std::map<std::string, Sighting> seen_;
};

}  // namespace consulta::catalogue::csv
