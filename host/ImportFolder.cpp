#include "host/ImportFolder.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "catalogue/Errors.h"
#include "catalogue/FileBytes.h"
#include "catalogue/csv/ImportTexts.h"
#include "catalogue/csv/ProductCsv.h"
#include "common/AsciiText.h"
#include "common/EnvironmentSetting.h"
#include "common/UniqueFd.h"
#include "common/Utf8.h"

namespace consulta::host {

namespace importtexts = catalogue::csv::importtexts;
namespace productcsv = catalogue::csv::productcsv;

namespace {

constexpr int kRescanMs = 2000;
constexpr int kSettleMs = 450;
constexpr int kWaitingPollMs = 250;
constexpr const char* kThresholdVariable = "CONSULTA_IMPORT_MAX_DELETE_PERCENT";
constexpr const char* kMaxListVariable = "CONSULTA_IMPORT_MAX_LIST_MB";
constexpr int kMostListMegabytes = 4096;
constexpr int kMostShareSettleSeconds = 3600;
// A share in percent that lets a list delete every row.
constexpr int kWholeTable = 100;
constexpr std::size_t kNotesInReport = 1000;

bool isChangeList(const std::string& name) {
    return common::asciitext::startsWithIgnoringCase(name, "alteracoes");
}

}  // namespace

// What the worker hands back: the list, or why it was refused, with the reader's notes.
struct ImportFolder::ReadList {
    std::string name;
    std::string shownName;  // as the log, the reports and the record show it
    std::optional<catalogue::ProductList> list;
    // The first ones only, so that a list of a million faulty rows costs this thread no more
    // than one of a thousand; the totals are counted.
    std::vector<productcsv::LineNote> refusals;
    std::vector<productcsv::LineNote> warnings;
    std::size_t refusalCount = 0;
    std::size_t warningCount = 0;
    std::string readError;
    bool gone = false;  // taken away before it could be read: nothing to say or move
};

unsigned ImportFolder::maxDeletedPercentFromEnvironment() {
    const common::EnvironmentSetting setting{
        kThresholdVariable, catalogue::ListImport::kDefaultMaxDeletedPercent, 1, kWholeTable};
    return static_cast<unsigned>(setting.read());
}

std::string ImportFolder::shownName(const std::string& fileName) {
    return importtexts::shownName(fileName);
}

ImportFolder::Limits ImportFolder::limitsFromEnvironment() {
    Limits limits;
    limits.maxDeletedPercent = maxDeletedPercentFromEnvironment();
    const common::EnvironmentSetting listSize{kMaxListVariable, kDefaultMaxListMegabytes, 1,
                                              kMostListMegabytes};
    limits.maxListBytes = static_cast<std::size_t>(listSize.read()) << 20;
    const common::EnvironmentSetting settle{catalogue::csv::ListFolder::kShareSettleVariable,
                                            catalogue::csv::ListFolder::kDefaultShareSettleSeconds, 1,
                                            kMostShareSettleSeconds};
    limits.shareSettleTime = std::chrono::seconds(settle.read());
    return limits;
}

ImportFolder::ImportFolder(catalogue::ProductTable& table, service::ActivityLog& log,
                           const OperatorActivity& operatorActivity, std::string folder, const Limits& limits,
                           QObject* parent)
    : QObject(parent),
      table_(table),
      log_(log),
      operatorActivity_(operatorActivity),
      folder_(std::move(folder), limits.shareSettleTime),
      limits_(limits) {
    rescan_.setInterval(kRescanMs);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    slice_.setSingleShot(true);
    connect(&rescan_, &QTimer::timeout, this, [this] { guarded([this] { look(); }); });
    connect(&settle_, &QTimer::timeout, this, [this] { guarded([this] { look(); }); });
    connect(&slice_, &QTimer::timeout, this, [this] { guarded([this] { applySlice(); }); });
}

std::unique_ptr<ImportFolder> ImportFolder::startedFor(ProductSession& session, service::ActivityLog& log,
                                                       const OperatorActivity& operatorActivity,
                                                       SlotGuard guard) {
    auto folder = std::make_unique<ImportFolder>(
        session.table(), log, operatorActivity,
        catalogue::csv::ListFolder::besideProductFile(session.file().path()), limitsFromEnvironment());
    // Changes journaled over the built-in table are the shop's, though no file holds them yet.
    const catalogue::ChangeJournal* journal = session.journal();
    folder->demoTable_ = session.file().readBuiltin() && (journal == nullptr || journal->changeCount() == 0);
    folder->guard_ = std::move(guard);
    folder->session_ = &session;
    folder->start();
    return folder;
}

bool ImportFolder::start() {
    const std::string problem = folder_.prepare();
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", importtexts::cannotReadFolder(problem).c_str());
        return false;
    }
    // Without the watch (over a share) the timer alone still finds every file.
    if (folder_.watchDescriptor() >= 0) {
        watch_ = std::make_unique<QSocketNotifier>(folder_.watchDescriptor(), QSocketNotifier::Read);
        connect(watch_.get(), &QSocketNotifier::activated, this, [this] {
            guarded([this] {
                folder_.takeEvents();
                settle_.start();
                look();
            });
        });
    }
    rescan_.start();
    look();
    return true;
}

// A slot's failure is the guard's to show; the list it was applying is let go unmoved, so the
// next look takes it again (what it changed already is no change the second time).
void ImportFolder::guarded(const std::function<void()>& slot) {
    const std::function<void()> run = [this, &slot] {
        try {
            slot();
        } catch (...) {
            abandonList();
            throw;
        }
    };
    guard_ ? guard_(run) : run();
}

void ImportFolder::abandonList() {
    if (current_ && !reading_) {
        import_.reset();
        current_.reset();
    }
}

void ImportFolder::logLine(const std::string& line) {
    log_.appendLine(common::utf8::toUtf16(line));
}

void ImportFolder::look() {
    if (reading_ || current_) {
        return;  // one list at a time
    }
    if (const auto next = folder_.nextComplete(std::chrono::steady_clock::now())) {
        readInBackground(*next);
    } else if (folder_.isSettling() && !settle_.isActive()) {
        settle_.start();  // a file still settling is looked at again soon, not only at the rescan
    }
}

void ImportFolder::readInBackground(const catalogue::csv::ListFolder::Next& next) {
    reading_ = true;
    const std::string path = folder_.path() + "/" + next.name;
    worker_.post([this, next, path, maxBytes = limits_.maxListBytes] {
        folder_.markReading(next.name);
        std::shared_ptr<ReadList> read = readList(path, next, maxBytes);
        folder_.clearReading();
        // The file's bytes are gone: only the list stays while it is applied.
        ::malloc_trim(0);
        QMetaObject::invokeMethod(
            this, [this, read] { guarded([this, &read] { listRead(read); }); }, Qt::QueuedConnection);
    });
}

namespace {

// The list file's bytes, opened without following a link and without waiting on a pipe;
// refused (the reason in `refusal`) when it is not a regular file or is over `maxBytes`.
struct ListBytes {
    catalogue::FileBytes bytes;
    std::string refusal;
    bool gone = false;
};

void readListBytes(const std::string& path, std::size_t maxBytes, ListBytes& out) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid()) {
        out.gone = errno == ENOENT;
        out.refusal =
            errno == ELOOP ? importtexts::notAList(S_IFLNK) : importtexts::cannotRead(std::strerror(errno));
        return;
    }
    if (::fstat(fd.get(), &st) != 0) {
        out.refusal = importtexts::cannotRead(std::strerror(errno));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        out.refusal = importtexts::notAList(st.st_mode & S_IFMT);
        return;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > maxBytes) {
        out.refusal = importtexts::tooLarge(size, maxBytes);
        return;
    }
    try {
        if (!out.bytes.readAll(fd.get(), size, path, maxBytes)) {
            out.refusal = importtexts::tooLarge(maxBytes + 1, maxBytes);
        }
    } catch (const catalogue::FileError& error) {
        out.refusal = importtexts::cannotRead(error.what());
    }
}

}  // namespace

// On the worker thread: touches nothing of the table. Never throws: a list that cannot be read
// whole (no memory for it) is refused like any other, so it is moved away, not retaken.
std::shared_ptr<ImportFolder::ReadList> ImportFolder::readList(const std::string& path,
                                                               const catalogue::csv::ListFolder::Next& next,
                                                               std::size_t maxBytes) {
    auto read = std::make_shared<ReadList>();
    read->name = next.name;
    read->shownName = importtexts::shownName(next.name);
    if (next.unended || next.interruptedRead) {
        read->readError = next.unended ? importtexts::unended() : importtexts::interruptedRead();
        return read;
    }
    try {
        ListBytes file;
        readListBytes(path, maxBytes, file);
        if (!file.refusal.empty()) {
            read->gone = file.gone;
            read->readError = file.refusal;
            return read;
        }
        productcsv::Import import = productcsv::read(file.bytes.text(), kNotesInReport);
        file = ListBytes();
        read->refusalCount = import.refusalCount;
        read->warningCount = import.warningCount;
        read->refusals = std::move(import.refusals);
        read->warnings = std::move(import.warnings);
        if (read->refusals.empty()) {
            const auto kind =
                isChangeList(next.name) ? catalogue::ListKind::Changes : catalogue::ListKind::Whole;
            read->list.emplace(std::move(import.data), kind);
        }
    } catch (const std::bad_alloc&) {
        read->list.reset();
        read->refusals.clear();
        read->warnings.clear();
        read->refusalCount = 0;
        read->warningCount = 0;
        read->readError = importtexts::outOfMemory();
    }
    return read;
}

void ImportFolder::listRead(const std::shared_ptr<ReadList>& read) {
    reading_ = false;
    current_ = read;
    saidWaiting_ = false;
    if (read->gone) {
        letListGo();
        return;
    }
    if (!read->readError.empty()) {
        finishRefused(read->readError, 0);
        return;
    }
    if (!read->refusals.empty()) {
        finishRefused(importtexts::reasonOf(read->refusals.front()), read->refusalCount - 1);
        return;
    }
    // A shop's first list replaces the demo products whole: nothing of the shop's is at stake
    // until the table has changed once, by a list or by the operator.
    const bool onlyDemo = demoTable_ && table_.changeCount() == 0;
    import_.emplace(table_, std::move(*read->list), common::utf8::toUtf16(read->shownName),
                    onlyDemo ? static_cast<unsigned>(kWholeTable) : limits_.maxDeletedPercent);
    if (session_ != nullptr) {
        session_->beginList(common::utf8::toUtf16(read->shownName));
    }
    read->list.reset();
    applySlice();
}

void ImportFolder::applySlice() {
    if (!import_) {
        return;
    }
    if (operatorActivity_.isBusy()) {
        if (!saidWaiting_) {
            saidWaiting_ = true;
            logLine(importtexts::waiting(current_->shownName));
        }
        slice_.start(kWaitingPollMs);
        return;
    }
    switch (import_->step(kSliceBudget)) {
        case catalogue::ListImport::Progress::Working:
            slice_.start(0);
            return;
        case catalogue::ListImport::Progress::Done:
            finishApplied();
            return;
        case catalogue::ListImport::Progress::Refused:
            finishRefused(importtexts::guardRefusal(import_->refusal()), 0);
            return;
    }
}

void ImportFolder::finishApplied() {
    // On disk before the list counts as done: a list moved away is never taken again.
    if (session_ != nullptr) {
        session_->endList();
    }
    const std::time_t now = std::time(nullptr);
    const catalogue::ListImport::Counts counts = import_->counts();
    const std::string& shown = current_->shownName;
    const std::string report =
        current_->warnings.empty()
            ? std::string()
            : importtexts::report(shown, now, importtexts::imported(shown, counts, 0, ""), {{}, 0},
                                  {current_->warnings, current_->warningCount});
    const catalogue::csv::ListFolder::Moved moved = folder_.moveApplied(current_->name, now, report);
    const std::string line = importtexts::imported(shown, counts, current_->warningCount,
                                                   importtexts::shownName(moved.reportPath));
    logLine(line);
    if (!moved.error.empty()) {
        logLine(importtexts::cannotMove(shown, importtexts::shownName(moved.error)));
    }
    ListOutcome outcome = outcomeOfCurrent(now, moved, line);
    outcome.applied = true;
    outcome.counts = counts;
    remember(std::move(outcome));
}

ListOutcome ImportFolder::outcomeOfCurrent(std::time_t when, const catalogue::csv::ListFolder::Moved& moved,
                                           const std::string& line) const {
    ListOutcome outcome;
    outcome.fileName = current_->name;
    outcome.shownName = current_->shownName;
    outcome.when = when;
    outcome.refusals = ListOutcome::kept(current_->refusals);
    outcome.warnings = ListOutcome::kept(current_->warnings);
    outcome.refusalCount = current_->refusalCount;
    outcome.warningCount = current_->warningCount;
    outcome.reportPath = importtexts::shownName(moved.reportPath);
    outcome.logLine = ListOutcome::bounded(line);
    return outcome;
}

// Told once the folder is done with the list, so whatever a listener does cannot leave it half
// let go.
void ImportFolder::remember(ListOutcome outcome) {
    if (outcomes_.size() == kOutcomesKept) {
        outcomes_.pop_front();
    }
    outcomes_.push_back(std::move(outcome));
    letListGo();
    emit listFinished(outcomes_.back());
}

// The list's many small blocks go back to the system, not only to the heap: a server that
// takes a list a day would otherwise keep the largest list's size for good. Trimming a large
// heap takes a while: the worker does it, before it reads the next list.
void ImportFolder::letListGo() {
    import_.reset();
    current_.reset();
    worker_.post([] { ::malloc_trim(0); });
    look();
}

void ImportFolder::finishRefused(const std::string& reason, std::size_t moreReasons) {
    if (session_ != nullptr && import_) {
        session_->endList();  // nothing was changed: it only ends the list's group
    }
    const std::time_t now = std::time(nullptr);
    const std::string& shown = current_->shownName;
    const std::string report = importtexts::report(
        shown, now, importtexts::refusedOutcome(reason, current_->refusals.empty()),
        {current_->refusals, current_->refusalCount}, {current_->warnings, current_->warningCount});
    const catalogue::csv::ListFolder::Moved moved = folder_.moveRefused(current_->name, now, report);
    const std::string line =
        importtexts::refused(shown, reason, moreReasons, importtexts::shownName(moved.reportPath));
    logLine(line);
    if (!moved.error.empty()) {
        logLine(importtexts::cannotMove(shown, importtexts::shownName(moved.error)));
    }
    ListOutcome outcome = outcomeOfCurrent(now, moved, line);
    outcome.reason = ListOutcome::bounded(reason);
    remember(std::move(outcome));
}

}  // namespace consulta::host
