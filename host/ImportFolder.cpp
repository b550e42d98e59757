#include "host/ImportFolder.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "catalogue/csv/ImportTexts.h"
#include "catalogue/csv/ProductCsv.h"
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
// A share in percent that lets a list delete every row.
constexpr int kWholeTable = 100;
constexpr std::size_t kNotesInReport = 1000;

// The whole file; else the system's error number.
int readWhole(const std::string& path, std::string& bytes) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno != EINTR) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        bytes.append(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
}

bool isChangeList(const std::string& name) {
    constexpr std::string_view kPrefix = "alteracoes";
    if (name.size() < kPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != kPrefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// What the worker hands back: the list, or why it was refused, with the reader's notes.
struct ImportFolder::ReadList {
    std::string name;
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

ImportFolder::ImportFolder(catalogue::ProductTable& table, service::ActivityLog& log,
                           const OperatorActivity& operatorActivity, std::string folder,
                           unsigned maxDeletedPercent, QObject* parent)
    : QObject(parent),
      table_(table),
      log_(log),
      operatorActivity_(operatorActivity),
      folder_(std::move(folder)),
      maxDeletedPercent_(maxDeletedPercent) {
    rescan_.setInterval(kRescanMs);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    slice_.setSingleShot(true);
    connect(&rescan_, &QTimer::timeout, this, [this] { guarded([this] { look(); }); });
    connect(&settle_, &QTimer::timeout, this, [this] { guarded([this] { look(); }); });
    connect(&slice_, &QTimer::timeout, this, [this] { guarded([this] { applySlice(); }); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        guarded([this] {
            settle_.start();
            look();
        });
    });
}

ImportFolder::~ImportFolder() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

std::unique_ptr<ImportFolder> ImportFolder::startedFor(ProductSession& session, service::ActivityLog& log,
                                                       const OperatorActivity& operatorActivity,
                                                       SlotGuard guard) {
    auto folder =
        std::make_unique<ImportFolder>(session.table(), log, operatorActivity,
                                       catalogue::csv::ListFolder::besideProductFile(session.file().path()),
                                       maxDeletedPercentFromEnvironment());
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
    // Without the watcher the timer alone still finds every file.
    watcher_.addPath(QString::fromStdString(folder_.path()));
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
    if (const std::optional<std::string> name = folder_.nextComplete(std::chrono::steady_clock::now())) {
        readInBackground(*name);
    } else if (folder_.isSettling() && !settle_.isActive()) {
        settle_.start();  // a file still settling is looked at again soon, not only at the rescan
    }
}

void ImportFolder::readInBackground(const std::string& name) {
    if (worker_.joinable()) {
        worker_.join();
    }
    reading_ = true;
    const std::string path = folder_.path() + "/" + name;
    worker_ = std::thread([this, name, path] {
        std::shared_ptr<ReadList> read = readList(path, name);
        // The file's bytes and decoded text are gone: only the list stays while it is applied.
        ::malloc_trim(0);
        QMetaObject::invokeMethod(
            this, [this, read] { guarded([this, &read] { listRead(read); }); }, Qt::QueuedConnection);
    });
}

// On the worker thread: touches nothing of the table.
std::shared_ptr<ImportFolder::ReadList> ImportFolder::readList(const std::string& path,
                                                               const std::string& name) {
    auto read = std::make_shared<ReadList>();
    read->name = name;
    std::string bytes;
    if (const int error = readWhole(path, bytes); error != 0) {
        read->gone = error == ENOENT;
        read->readError = "não foi possível ler o arquivo: ";
        read->readError += std::strerror(error);
        return read;
    }
    productcsv::Import import = productcsv::read(bytes);
    bytes = std::string();
    read->refusalCount = import.refusals.size();
    read->warningCount = import.warnings.size();
    import.refusals.resize(std::min(import.refusals.size(), kNotesInReport));
    import.warnings.resize(std::min(import.warnings.size(), kNotesInReport));
    read->refusals = std::move(import.refusals);
    read->warnings = std::move(import.warnings);
    if (read->refusals.empty()) {
        const auto kind = isChangeList(name) ? catalogue::ListKind::Changes : catalogue::ListKind::Whole;
        read->list.emplace(std::move(import.data), kind);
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
    import_.emplace(table_, std::move(*read->list), common::utf8::toUtf16(read->name),
                    onlyDemo ? static_cast<unsigned>(kWholeTable) : maxDeletedPercent_);
    if (session_ != nullptr) {
        session_->beginList(common::utf8::toUtf16(read->name));
    }
    read->list.reset();
    applySlice();
}

void ImportFolder::applySlice() {
    if (!import_) {
        return;
    }
    if (operatorActivity_.isBusy() || table_.isEditing()) {
        if (!saidWaiting_) {
            saidWaiting_ = true;
            logLine(importtexts::waiting(current_->name));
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
            finishRefused(import_->refusal(), 0);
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
    const std::string report =
        current_->warnings.empty()
            ? std::string()
            : importtexts::report(current_->name, now, importtexts::imported(current_->name, counts, 0, ""),
                                  {{}, 0}, {current_->warnings, current_->warningCount});
    const catalogue::csv::ListFolder::Moved moved = folder_.moveApplied(current_->name, now, report);
    logLine(importtexts::imported(current_->name, counts, current_->warningCount, moved.reportPath));
    if (!moved.error.empty()) {
        logLine(importtexts::cannotMove(current_->name, moved.error));
    }
    letListGo();
}

// The list's many small blocks go back to the system, not only to the heap: a server that
// takes a list a day would otherwise keep the largest list's size for good.
void ImportFolder::letListGo() {
    import_.reset();
    current_.reset();
    // On the worker, which is idle now: trimming a large heap takes a while.
    if (worker_.joinable()) {
        worker_.join();
    }
    worker_ = std::thread([] { ::malloc_trim(0); });
    look();
}

void ImportFolder::finishRefused(const std::string& reason, std::size_t moreReasons) {
    if (session_ != nullptr && import_) {
        session_->endList();  // nothing was changed: it only ends the list's group
    }
    const std::time_t now = std::time(nullptr);
    const std::string outcome = "Recusado: nada foi alterado na tabela" +
                                (current_->refusals.empty() ? ": " + reason : std::string("."));
    const std::string report =
        importtexts::report(current_->name, now, outcome, {current_->refusals, current_->refusalCount},
                            {current_->warnings, current_->warningCount});
    const catalogue::csv::ListFolder::Moved moved = folder_.moveRefused(current_->name, now, report);
    logLine(importtexts::refused(current_->name, reason, moreReasons, moved.reportPath));
    if (!moved.error.empty()) {
        logLine(importtexts::cannotMove(current_->name, moved.error));
    }
    letListGo();
}

}  // namespace consulta::host
