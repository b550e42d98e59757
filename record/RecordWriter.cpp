/*
 * Moves queued lines from the callers' threads to the sink on one background thread. Callers touch
 * only the fields under mutex_; run() takes the whole queue in a swap, releases the lock and does
 * its disk work without it. Lines are counted as written once the sink accepts them and moved to
 * lost if the later sync fails. The failure and sync state belongs to the thread alone and needs
 * no lock.
 */
#include "record/RecordWriter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "record/RecordLine.h"
#include "record/RecordTime.h"

namespace consulta::record {

namespace {

std::uint64_t lineBreaksIn(std::string_view text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string failedText(const std::string& folder, const std::string& error) {
    return "Registro da loja: não foi possível gravar em " + folder + " (" + error +
           "). As consultas continuam; as linhas não gravadas são contadas.";
}

std::string resumedText(const std::string& folder, std::uint64_t lost) {
    return "Registro da loja: gravação retomada em " + folder + "; " + std::to_string(lost) +
           (lost == 1 ? " linha não pôde ser gravada." : " linhas não puderam ser gravadas.");
}

}  // namespace

// thread_ is the last member declared, so the mutex, conditions and counters exist before run()
// starts using them.
RecordWriter::RecordWriter(RecordSink& sink, const RecordClock& clock, WriterSettings settings)
    : sink_(sink), clock_(clock), settings_(settings), thread_([this] { run(); }) {}

RecordWriter::~RecordWriter() {
    finish();
}

// `line` must hold exactly one '\n', at its end: the queue counts calls as lines, whereas
// writeChunk() counts line breaks, and the two are subtracted after a failure.
void RecordWriter::append(std::chrono::sys_days day, std::string_view line) {
    std::lock_guard lock(mutex_);
    if (finished_ || pendingBytes_ + line.size() > settings_.pendingLimitBytes) {
        ++overflowLines_;
        return;
    }
    // Consecutive lines of one day share a chunk; a change of day opens another, so the order of
    // arrival is kept.
    if (pending_.empty() || pending_.back().day != day) {
        pending_.push_back(Chunk{day, {}, 0});
    }
    Chunk& chunk = pending_.back();
    chunk.text.append(line);
    ++chunk.lines;
    const bool wasBelow = pendingBytes_ < settings_.wakeBytes;
    pendingBytes_ += line.size();
    // Wakes the thread only on crossing the threshold. With 262,144 as the limit, going from
    // 262,000 to 262,200 notifies, and further lines do not until the queue has been taken.
    if (wasBelow && pendingBytes_ >= settings_.wakeBytes) {
        wake_.notify_one();
    }
}

void RecordWriter::flush() {
    std::unique_lock lock(mutex_);
    if (finished_) {
        return;
    }
    // The ticket lets several waiting flushes be served by one pass, each released once flushDone_
    // reaches its own number.
    const std::uint64_t ticket = ++flushAsked_;
    wake_.notify_one();
    flushed_.wait(lock, [&] { return flushDone_ >= ticket || finished_; });
}

void RecordWriter::finish() noexcept {
    {
        std::lock_guard lock(mutex_);
        // Only the first call gets past this point, so the thread is joined once.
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

std::vector<RecordNotice> RecordWriter::takeNotices() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

std::uint64_t RecordWriter::linesWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::uint64_t RecordWriter::linesLost() const {
    std::lock_guard lock(mutex_);
    // Adds the lines refused by append() that the thread has not yet moved to lost_, including
    // those refused after the end.
    return lost_ + overflowLines_;
}

void RecordWriter::run() {
    sweepOnNewDay();
    std::vector<Chunk> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, settings_.flushInterval, [this] {
            return stopping_ || flushAsked_ > flushDone_ || pendingBytes_ >= settings_.wakeBytes;
        });
        // Queue, overflow, ticket and stop flag are read under the same lock, so they describe one
        // moment. A flush asked during the write gets a higher ticket and waits for the next pass.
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
            // Opens a failure like a disk error does, so the next chunk written in full reports
            // the resumption.
            noteFailure("the disk is slower than the answers", overflow);
        }
        // Synced at least every second, and before a flush or the end returns; not at every
        // quarter megabyte, which a busy disk would feel.
        const auto now = std::chrono::steady_clock::now();
        // flushDone_ is changed by this thread alone, which is why it can be read here without the
        // lock.
        const bool sync = stop || ticket > flushDone_ || now - lastSync_ >= settings_.flushInterval;
        writeBatch(batch, sync);
        if (sync) {
            lastSync_ = now;
        }
        batch.clear();
        // Comes before flushDone_ is raised, since flush() promises that expired files are gone
        // too.
        sweepOnNewDay();
        lock.lock();
        flushDone_ = ticket;
        flushed_.notify_all();
        if (stop) {
            return;
        }
    }
}

void RecordWriter::writeBatch(std::vector<Chunk>& batch, bool sync) {
    for (const Chunk& chunk : batch) {
        // Accumulates over passes that did not sync, because one failed sync puts all of those
        // lines in doubt.
        unsyncedLines_ += writeChunk(chunk);
    }
    if (!sync || unsyncedLines_ == 0) {
        return;
    }
    const std::uint64_t unsynced = std::exchange(unsyncedLines_, 0);
    if (std::string error = sink_.sync(); !error.empty()) {
        // What the disk refused to keep is gone from it, however far the writes went.
        {
            std::lock_guard lock(mutex_);
            // With 100 written and 40 of them unsynced, a failed sync leaves 60 written and adds
            // 40 to the lost. The min() keeps the unsigned count from wrapping.
            written_ -= std::min(written_, unsynced);
        }
        noteFailure(error, unsynced);
    }
}

std::uint64_t RecordWriter::writeChunk(const Chunk& chunk) {
    const std::string name = retention::fileNameOf(chunk.day);
    std::string opening;
    if (tornFile_ == name) {
        opening = std::string(recordline::kLineBreak);  // the cut line ends here, to be skipped
    }
    // Asked every time (a stat a second at most): the file may have been removed meanwhile.
    if (sink_.isEmptyOrMissing(name)) {
        // Replaces the line break prepared above: a file that is gone or empty has no cut line to
        // end, but needs its header.
        opening = recordline::fileOpening();
    }
    if (!opening.empty()) {
        if (SinkResult result = sink_.append(name, opening); !result.ok()) {
            // Without its opening the chunk is not attempted, so all its lines are lost.
            noteFailure(result.error, chunk.lines);
            return 0;
        }
        tornFile_.clear();
    }
    const SinkResult result = sink_.append(name, chunk.text);
    // Only lines whose break reached the file count. Of three 100-byte lines with 250 bytes
    // written, two are whole and one is lost.
    const std::uint64_t whole = lineBreaksIn(std::string_view(chunk.text).substr(0, result.written));
    {
        std::lock_guard lock(mutex_);
        written_ += whole;
    }
    if (result.ok()) {
        noteSuccess();
        return whole;
    }
    // A write that stopped right after a '\n' leaves no partial line, so the next one needs no
    // extra break.
    if (result.written > 0 && chunk.text[result.written - 1] != '\n') {
        tornFile_ = name;
    }
    noteFailure(result.error, chunk.lines - whole);
    return whole;
}

void RecordWriter::sweepOnNewDay() {
    const std::chrono::sys_days today = recordtime::localDay(clock_.now());
    if (swept_ && today == sweptDay_) {
        return;
    }
    // Set before the sweep, so one that reports errors is not repeated until the day changes. The
    // flag is needed because sweptDay_ starts as a real date.
    swept_ = true;
    sweptDay_ = today;
    for (const std::string& error : retention::sweep(sink_, today, settings_.keepDays)) {
        std::fprintf(stderr, "Registro da loja: %s\n", error.c_str());
    }
}

void RecordWriter::noteSuccess() {
    if (!failing_) {
        return;
    }
    failing_ = false;
    notify({RecordNotice::Kind::Resumed, resumedText(sink_.where(), lostInFailure_), lostInFailure_});
    lostInFailure_ = 0;
}

// Must be called without mutex_ held, as it locks it here and again through notify(). Only the
// first failure in a row gives a notice: losing 5 lines, then 3, then succeeding reports 5 as
// failed and 8 on resumption.
void RecordWriter::noteFailure(const std::string& error, std::uint64_t lines) {
    {
        std::lock_guard lock(mutex_);
        lost_ += lines;
    }
    lostInFailure_ += lines;
    if (failing_) {
        return;
    }
    failing_ = true;
    notify({RecordNotice::Kind::Failed, failedText(sink_.where(), error), lostInFailure_});
}

void RecordWriter::notify(RecordNotice notice) {
    // Standard error too: a run without a window (or its journal) learns it there.
    std::fprintf(stderr, "%s\n", notice.text.c_str());
    std::lock_guard lock(mutex_);
    notices_.push_back(std::move(notice));
}

}  // namespace consulta::record
