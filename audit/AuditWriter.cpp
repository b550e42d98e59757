#include "audit/AuditWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "audit/AuditLine.h"
#include "audit/AuditTime.h"

namespace consulta::audit {

namespace {

std::uint64_t lineBreaksIn(std::string_view text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string failedText(const std::string& folder, const std::string& error) {
    return "Registro da loja: não foi possível gravar em " + folder + " (" + error +
           "). As consultas continuam; as linhas não gravadas são contadas.";
}

// What comes before a day file's next line.
std::string openingOf(FileEnd end) {
    switch (end) {
        case FileEnd::Empty:
            return auditline::fileOpening();
        case FileEnd::CutLine:
            return std::string(auditline::kLineBreak);  // the cut line ends here, to be skipped
        case FileEnd::LineEnd:
            break;
    }
    return {};
}

}  // namespace

AuditWriter::AuditWriter(AuditSink& sink, const common::LocalClock& clock, WriterSettings settings)
    : sink_(sink), clock_(clock), settings_(settings), thread_([this] { run(); }) {}

AuditWriter::~AuditWriter() {
    finish();
}

void AuditWriter::append(std::chrono::sys_days day, std::string_view line) {
    std::lock_guard lock(mutex_);
    if (finished_ || pendingBytes_ + line.size() > settings_.pendingLimitBytes) {
        ++overflowLines_;
        return;
    }
    if (pending_.empty() || pending_.back().day != day) {
        pending_.push_back(Chunk{day, {}, 0, nullptr, 0, 0});
    }
    Chunk& chunk = pending_.back();
    chunk.text.append(line);
    ++chunk.lines;
    const bool wasBelow = pendingBytes_ < settings_.wakeBytes;
    pendingBytes_ += line.size();
    if (wasBelow && pendingBytes_ >= settings_.wakeBytes) {
        wake_.notify_one();
    }
}

void AuditWriter::appendGathered(std::chrono::sys_days day, std::string&& lines, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    if (finished_) {
        overflowLines_ += count;
        return;
    }
    pendingBytes_ += lines.size();
    pending_.push_back(Chunk{day, std::move(lines), count, nullptr, 0, 0});
    wake_.notify_one();
}

void AuditWriter::appendSpilled(std::chrono::sys_days day, std::shared_ptr<const common::UniqueFd> file,
                                std::uint64_t offset, std::uint64_t length, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    if (finished_) {
        overflowLines_ += count;
        return;
    }
    pending_.push_back(Chunk{day, {}, count, std::move(file), offset, length});
    wake_.notify_one();
}

void AuditWriter::countLost() noexcept {
    try {
        std::lock_guard lock(mutex_);
        ++overflowLines_;
    } catch (const std::system_error&) {
        // The mutex could not be taken: nothing else can be done for the count.
    }
}

void AuditWriter::flush() {
    std::unique_lock lock(mutex_);
    if (finished_) {
        return;
    }
    const std::uint64_t ticket = ++flushAsked_;
    wake_.notify_one();
    flushed_.wait(lock, [&] { return flushDone_ >= ticket || finished_; });
}

void AuditWriter::finish() noexcept {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::vector<AuditNotice> AuditWriter::takeNotices() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

std::uint64_t AuditWriter::linesWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::uint64_t AuditWriter::linesLost() const {
    std::lock_guard lock(mutex_);
    return lost_ + overflowLines_;
}

std::string AuditWriter::unwrittenAtEnd() const {
    std::lock_guard lock(mutex_);
    return unwrittenAtEnd_;
}

void AuditWriter::run() {
    sweepOnNewDay();
    std::vector<Chunk> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, settings_.flushInterval, [this] {
            return stopping_ || flushAsked_ > flushDone_ || pendingBytes_ >= settings_.wakeBytes;
        });
        batch.swap(pending_);
        pendingBytes_ = 0;
        const std::uint64_t overflow = std::exchange(overflowLines_, 0);
        const std::uint64_t ticket = flushAsked_;
        const bool stop = stopping_;
        if (stop) {
            finished_ = true;  // nothing more is queued once this batch is taken
        }
        lock.unlock();
        if (overflow > 0) {
            noteFailure(
                "o disco está mais lento que as respostas; as linhas além do limite em espera "
                "foram descartadas",
                overflow);
        }
        // Synced at least every second, and before a flush or the end returns; not at every
        // quarter megabyte, which a busy disk would feel.
        const auto now = std::chrono::steady_clock::now();
        const bool sync = stop || ticket > flushDone_ || now - lastSync_ >= settings_.flushInterval;
        writeBatch(batch, sync);
        if (sync) {
            lastSync_ = now;
        }
        batch.clear();
        sweepOnNewDay();
        if (stop && failing_) {
            const std::string text = "Registro da loja: não foi possível gravar em " + sink_.where() +
                                     " até o fim (" + failureReason_ + "); " + lostText() + ".";
            std::lock_guard endLock(mutex_);
            unwrittenAtEnd_ = text;
        }
        lock.lock();
        flushDone_ = ticket;
        flushed_.notify_all();
        if (stop) {
            return;
        }
    }
}

void AuditWriter::writeBatch(std::vector<Chunk>& batch, bool sync) {
    for (const Chunk& chunk : batch) {
        unsyncedLines_ += chunk.spill ? writeSpilled(chunk) : writeChunk(chunk);
    }
    if (batch.empty() && failing_) {
        // Nothing came to try the disk with: the gap's mark does, so the resumption is known
        // (and said) as soon as the disk takes it, and an end after it is a clean one.
        (void)openDayFile(retention::fileNameOf(audittime::localDay(clock_.now())), 0);
    }
    if (!sync || unsyncedLines_ == 0) {
        return;
    }
    const std::uint64_t unsynced = std::exchange(unsyncedLines_, 0);
    if (std::string error = sink_.sync(); !error.empty()) {
        // What the disk refused to keep is gone from it, however far the writes went.
        {
            std::lock_guard lock(mutex_);
            written_ -= std::min(written_, unsynced);
        }
        noteFailure(error, unsynced);
    }
}

bool AuditWriter::openDayFile(const std::string& name, std::uint64_t linesAtStake) {
    // Asked every time (a stat a second at most): the file may have been removed or its
    // folder renamed meanwhile.
    const OpenedFile file = sink_.open(name);
    if (!file.reopened.empty()) {
        notify({AuditNotice::Kind::Reopened, "Registro da loja: " + file.reopened + ".", 0});
    }
    if (!file.ok()) {
        noteFailure(file.error, linesAtStake);
        return false;
    }
    filesOfThisRun_.insert(name);
    std::string opening = openingOf(file.end);
    if (failing_) {
        AuditEntry gap;
        gap[Column::Event] = eventname::kLinesLost;
        gap[Column::Description] = lostText();
        auditline::append(opening, clock_.now(), gap);
    }
    if (opening.empty()) {
        return true;
    }
    if (const SinkResult result = sink_.append(opening); !result.ok()) {
        noteFailure(result.error, linesAtStake);
        return false;
    }
    noteSuccess();  // the gap's mark, when there was one, is in the file
    return true;
}

std::uint64_t AuditWriter::writeChunk(const Chunk& chunk) {
    if (!openDayFile(retention::fileNameOf(chunk.day), chunk.lines)) {
        return 0;
    }
    const SinkResult result = sink_.append(chunk.text);
    const std::uint64_t whole = lineBreaksIn(std::string_view(chunk.text).substr(0, result.written));
    {
        std::lock_guard lock(mutex_);
        written_ += whole;
    }
    if (result.ok()) {
        noteSuccess();
        return whole;
    }
    // A line cut by the failure is ended before the next one, when the file is opened again.
    noteFailure(result.error, chunk.lines - whole);
    return whole;
}

// A piece at a time, each ending at a line's end, so the memory is the piece's whatever the
// list's size.
std::uint64_t AuditWriter::writeSpilled(const Chunk& chunk) {
    constexpr std::size_t kPieceBytes = 256 * 1024;
    std::uint64_t whole = 0;
    std::uint64_t linesLeft = chunk.lines;
    std::uint64_t at = chunk.spillOffset;
    const std::uint64_t end = chunk.spillOffset + chunk.spillLength;
    Chunk piece{chunk.day, {}, 0, nullptr, 0, 0};
    std::string carried;
    while (at < end || !carried.empty()) {
        piece.text = std::move(carried);
        carried.clear();
        const std::size_t before = piece.text.size();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, end - at));
        piece.text.resize(before + want);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(chunk.spill->get(), piece.text.data() + before + got, want - got,
                                      static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                noteFailure("as linhas de uma lista guardadas à parte não puderam ser lidas (" +
                                std::string(n < 0 ? std::strerror(errno) : "fim do arquivo") + ")",
                            linesLeft);
                return whole;
            }
            got += static_cast<std::size_t>(n);
        }
        at += want;
        const std::size_t lastBreak = piece.text.rfind('\n');
        if (at < end && lastBreak != std::string::npos && lastBreak + 1 < piece.text.size()) {
            carried.assign(piece.text, lastBreak + 1);
            piece.text.resize(lastBreak + 1);
        } else if (at < end && lastBreak == std::string::npos) {
            carried = std::move(piece.text);  // a line longer than a piece: read on
            continue;
        }
        piece.lines = lineBreaksIn(piece.text);
        const std::uint64_t written = writeChunk(piece);
        whole += written;
        linesLeft -= std::min(linesLeft, piece.lines);
    }
    return whole;
}

std::string AuditWriter::lostText() const {
    const std::string between =
        " entre " + audittime::hourAndMinute(firstLost_) + " e " + audittime::hourAndMinute(lastLost_);
    if (lostInFailure_ == 0) {
        return "nenhuma linha do registro foi perdida";
    }
    if (lostInFailure_ == 1) {
        return "1 linha do registro foi perdida" + between;
    }
    return std::to_string(lostInFailure_) + " linhas do registro foram perdidas" + between;
}

void AuditWriter::sweepOnNewDay() {
    const std::chrono::sys_days today = audittime::localDay(clock_.now());
    if (swept_ && today == sweptDay_) {
        return;
    }
    swept_ = true;
    sweptDay_ = today;
    const retention::Sweep swept = retention::sweep(sink_, today, settings_.keepDays, filesOfThisRun_);
    for (const std::string& name : swept.removed) {
        notify({AuditNotice::Kind::Removed,
                "Registro da loja: " + sink_.where() + "/" + name + " removido, mais antigo que os " +
                    std::to_string(settings_.keepDays) + " dias mantidos.",
                0});
    }
    for (const std::string& error : swept.errors) {
        std::fprintf(stderr, "Registro da loja: %s\n", error.c_str());
    }
}

void AuditWriter::noteSuccess() {
    if (!failing_) {
        return;
    }
    notify({AuditNotice::Kind::Resumed,
            "Registro da loja: gravação retomada em " + sink_.where() + "; " + lostText() + ".",
            lostInFailure_});
    failing_ = false;
    failureReason_.clear();
    lostInFailure_ = 0;
}

void AuditWriter::noteFailure(const std::string& error, std::uint64_t lines) {
    {
        std::lock_guard lock(mutex_);
        lost_ += lines;
    }
    if (lines > 0) {
        const common::LocalTime now = clock_.now();
        if (lostInFailure_ == 0) {
            firstLost_ = now;
        }
        lastLost_ = now;
        lostInFailure_ += lines;
    }
    if (failing_) {
        return;
    }
    failing_ = true;
    failureReason_ = error;
    notify({AuditNotice::Kind::Failed, failedText(sink_.where(), error), lostInFailure_});
}

void AuditWriter::notify(AuditNotice notice) {
    // Standard error too: a run without a window (or its journal) learns it there.
    std::fprintf(stderr, "%s\n", notice.text.c_str());
    std::lock_guard lock(mutex_);
    notices_.push_back(std::move(notice));
}

}  // namespace consulta::audit
