// The import folder at work in the event loop: watches "importar/" (the folder's watch, and a
// look every 2 s for what it misses on network shares), reads the next complete list on a
// worker thread, applies it to the table in slices on this thread while the operator is not
// busy, then moves the file away and writes one line to the activity log. Qt Core only.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/ListImport.h"
#include "catalogue/ProductTable.h"
#include "catalogue/csv/ListFolder.h"
#include "common/SerialWorker.h"
#include "host/ListOutcome.h"
#include "host/OperatorActivity.h"
#include "host/ProductSession.h"
#include "host/SlotGuard.h"
#include "service/ActivityLog.h"

namespace consulta::host {

class ImportFolder : public QObject {
    Q_OBJECT
public:
    // The share of the table a whole list may delete, from CONSULTA_IMPORT_MAX_DELETE_PERCENT
    // (1 to 100); the default when unset, and with a note on standard error when invalid.
    static unsigned maxDeletedPercentFromEnvironment();
    // The largest list read, in megabytes, from CONSULTA_IMPORT_MAX_LIST_MB (1 to 4096); a larger
    // file is refused before it is read. Over a share, the settle time from
    // ListFolder::kShareSettleVariable.
    static constexpr int kDefaultMaxListMegabytes = 256;
    struct Limits {
        unsigned maxDeletedPercent = catalogue::ListImport::kDefaultMaxDeletedPercent;
        std::size_t maxListBytes = std::size_t(kDefaultMaxListMegabytes) << 20;
        catalogue::csv::ListFolder::Clock::duration shareSettleTime =
            std::chrono::seconds(catalogue::csv::ListFolder::kDefaultShareSettleSeconds);
    };
    static Limits limitsFromEnvironment();

    // The table's change listener hears each list's changes as made by the list's file name.
    ImportFolder(catalogue::ProductTable& table, service::ActivityLog& log,
                 const OperatorActivity& operatorActivity, std::string folder, const Limits& limits,
                 QObject* parent = nullptr);

    // The folder beside the session's product file, over its table, with the limits from the
    // environment, its slots run through `guard` and each list made durable in the session's
    // journal before it is moved away, started: what both programs run.
    static std::unique_ptr<ImportFolder> startedFor(ProductSession& session, service::ActivityLog& log,
                                                    const OperatorActivity& operatorActivity,
                                                    SlotGuard guard);

    // Makes the folder when missing and starts watching it. False, with a note on standard
    // error, when the folder cannot be made or used: the program runs on without it.
    bool start();

    // How long one slice of the apply may hold this thread.
    static constexpr std::chrono::milliseconds kSliceBudget{20};

    // A list's file name as the log, its report and the shop's record show it.
    static std::string shownName(const std::string& fileName);

    // The folder the lists are taken from, and whether it is watched (start() succeeded).
    const std::string& folderPath() const { return folder_.path(); }
    bool isWatching() const { return rescan_.isActive(); }
    // The largest list it reads, in bytes.
    std::size_t maxListBytes() const { return limits_.maxListBytes; }

    // The last lists applied or refused in this run, oldest first, at most kOutcomesKept.
    static constexpr std::size_t kOutcomesKept = 50;
    const std::deque<ListOutcome>& recentOutcomes() const { return outcomes_; }

signals:
    // A list was applied or refused, moved away and logged (recentOutcomes() holds it already).
    void listFinished(const consulta::host::ListOutcome& outcome);

private:
    struct ReadList;

    void look();
    void readInBackground(const catalogue::csv::ListFolder::Next& next);
    static std::shared_ptr<ReadList> readList(const std::string& path,
                                              const catalogue::csv::ListFolder::Next& next,
                                              std::size_t maxBytes);
    void listRead(const std::shared_ptr<ReadList>& read);
    void applySlice();
    void guarded(const std::function<void()>& slot);
    void abandonList();
    void finishApplied();
    void finishRefused(const std::string& reason, std::size_t moreReasons);
    void letListGo();
    void logLine(const std::string& line);
    // The outcome of the list being let go, with what the folder made of it.
    ListOutcome outcomeOfCurrent(std::time_t when, const catalogue::csv::ListFolder::Moved& moved,
                                 const std::string& line) const;
    // Keeps it, lets the list go and tells of it.
    void remember(ListOutcome outcome);

    catalogue::ProductTable& table_;
    service::ActivityLog& log_;
    const OperatorActivity& operatorActivity_;
    catalogue::csv::ListFolder folder_;
    Limits limits_;
    // The table was opened from the built-in demo products, none of the shop's: while it has
    // not changed, a whole list's deletions are not guarded (an empty list still is refused).
    bool demoTable_ = false;

    std::unique_ptr<QSocketNotifier> watch_;  // the folder's watch heard something
    QTimer rescan_;                           // every 2 s
    QTimer settle_;                           // a second look soon after a change the watch reported
    QTimer slice_;                            // the next slice of an apply
    bool reading_ = false;
    std::shared_ptr<ReadList> current_;  // the list being applied
    std::optional<catalogue::ListImport> import_;
    bool saidWaiting_ = false;
    std::deque<ListOutcome> outcomes_;
    SlotGuard guard_;
    ProductSession* session_ = nullptr;  // its journal keeps each list's changes as one
    // Reads lists and gives their memory back, never holding this thread. Last, so that it
    // ends, and a list still being read is dropped, before the rest goes.
    common::SerialWorker worker_;
};

}  // namespace consulta::host
