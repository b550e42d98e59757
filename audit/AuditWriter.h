// Writes the record's lines to their day files on a thread of its own, so no answer waits for
// the disk: append() only adds the line to a buffer under a short lock (constant cost); the
// thread writes what gathered at least every second (sooner once a quarter megabyte is
// waiting), syncs it to the disk, and removes expired files at its start and after midnight.
// A failing disk costs the lines that could not be written, counted; writing resumes by
// itself and marks the gap in the day file. What went wrong, the resumption, a day file
// opened again by its path and each removal come as notices, for the operator's window or
// standard error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audit/AuditSink.h"
#include "audit/Retention.h"
#include "common/LocalClock.h"
#include "common/UniqueFd.h"

namespace consulta::audit {

struct WriterSettings {
    int keepDays = retention::kDefaultKeepDays;
    std::chrono::milliseconds flushInterval{1000};
    std::size_t wakeBytes = 256 * 1024;
    // Beyond this many bytes waiting (a disk far slower than the answers), lines are counted
    // lost rather than held: memory stays bounded whatever the disk does.
    std::size_t pendingLimitBytes = 32 * 1024 * 1024;
};

struct AuditNotice {
    enum class Kind {
        Failed,    // the first failure of an episode
        Resumed,   // the first success after it, with the lines lost meanwhile
        Reopened,  // the day file held open was no longer at its path: the path's is written
        Removed,   // retention removed a day file
    };
    Kind kind;
    std::string text;         // for the operator, naming the folder and the reason or count
    std::uint64_t linesLost;  // in this failure, so far (Failed) or in all (Resumed); else 0
};

class AuditWriter {
public:
    // Starts the thread; `sink` and `clock` must outlive the writer.
    AuditWriter(AuditSink& sink, const common::LocalClock& clock, WriterSettings settings);
    // finish().
    ~AuditWriter();
    AuditWriter(const AuditWriter&) = delete;
    AuditWriter& operator=(const AuditWriter&) = delete;

    // Queues `line` (with its line break) for the file of `day`. Never waits for the disk.
    void append(std::chrono::sys_days day, std::string_view line);
    // Queues lines already gathered elsewhere (each with its line break), moved in whole:
    // their memory is spent already, so the waiting bound does not turn them away.
    void appendGathered(std::chrono::sys_days day, std::string&& lines, std::uint64_t count);
    // Lines held in `file` from `offset` for `length` bytes (whole lines), read and written
    // by the writer's thread a piece at a time.
    void appendSpilled(std::chrono::sys_days day, std::shared_ptr<const common::UniqueFd> file,
                       std::uint64_t offset, std::uint64_t length, std::uint64_t count);
    // A line that could not even be made (out of memory): counted lost like the others.
    void countLost() noexcept;
    // Returns once everything queued before the call was written (or counted lost) and the
    // expired files of today were removed.
    void flush();
    // Writes what is queued and ends the thread; later appends are counted lost. Idempotent.
    void finish() noexcept;

    std::vector<AuditNotice> takeNotices();
    std::uint64_t linesWritten() const;
    std::uint64_t linesLost() const;
    // After finish(): empty when the record was written to the end, else what could not be
    // written and how many lines were lost, for the run's last line.
    std::string unwrittenAtEnd() const;

private:
    struct Chunk {
        std::chrono::sys_days day;
        std::string text;
        std::uint64_t lines = 0;
        // Lines not in `text` but in a file, at [spillOffset, spillOffset + spillLength).
        std::shared_ptr<const common::UniqueFd> spill;
        std::uint64_t spillOffset = 0;
        std::uint64_t spillLength = 0;
    };

    void run();
    void writeBatch(std::vector<Chunk>& batch, bool sync);
    // The lines written whole.
    std::uint64_t writeChunk(const Chunk& chunk);
    std::uint64_t writeSpilled(const Chunk& chunk);
    // Opens the day file of `name` and writes what must come before its next line (the
    // header, the end of a cut line, the mark of a gap); false when that failed (noted).
    bool openDayFile(const std::string& name, std::uint64_t linesAtStake);
    // "N linhas do registro foram perdidas entre HH:MM e HH:MM".
    std::string lostText() const;
    void sweepOnNewDay();
    void noteSuccess();
    void noteFailure(const std::string& error, std::uint64_t lines);
    void notify(AuditNotice notice);

    AuditSink& sink_;
    const common::LocalClock& clock_;
    const WriterSettings settings_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    std::vector<Chunk> pending_;
    std::size_t pendingBytes_ = 0;
    std::uint64_t overflowLines_ = 0;  // dropped at append(), not yet counted
    std::uint64_t flushAsked_ = 0;
    std::uint64_t flushDone_ = 0;
    bool stopping_ = false;
    bool finished_ = false;
    std::vector<AuditNotice> notices_;
    std::uint64_t written_ = 0;
    std::uint64_t lost_ = 0;

    std::string unwrittenAtEnd_;

    // The thread's own state.
    bool failing_ = false;
    std::string failureReason_;
    std::uint64_t lostInFailure_ = 0;
    common::LocalTime firstLost_{};
    common::LocalTime lastLost_{};
    std::set<std::string> filesOfThisRun_;  // never removed by this run, nor counted from
    std::chrono::sys_days sweptDay_{};
    bool swept_ = false;
    std::chrono::steady_clock::time_point lastSync_{};
    std::uint64_t unsyncedLines_ = 0;  // written since the last sync

    std::thread thread_;
};

}  // namespace consulta::audit
