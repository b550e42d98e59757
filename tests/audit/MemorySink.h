// A record folder held in memory, which can be told to fail like a full or removed disk:
// every write after the next `writeBudget` bytes fails (partly written first), until the
// budget is lifted.
#pragma once

#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "audit/AuditSink.h"

namespace consulta::testing {

class MemorySink final : public audit::AuditSink {
public:
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

    audit::OpenedFile open(const std::string& name) override {
        std::lock_guard lock(mutex_);
        openName_ = name;
        const std::string& text = files_[name];
        audit::OpenedFile opened;
        opened.end = text.empty()          ? audit::FileEnd::Empty
                     : text.back() == '\n' ? audit::FileEnd::LineEnd
                                           : audit::FileEnd::CutLine;
        return opened;
    }
    audit::SinkResult append(std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        const std::size_t taken = std::min(bytes.size(), budget_);
        files_[openName_].append(bytes.substr(0, taken));
        if (budget_ != kUnlimited) {
            budget_ -= taken;
        }
        if (taken < bytes.size()) {
            return {taken, "cannot write memory/" + openName_ + ": No space left on device"};
        }
        return {taken, {}};
    }
    std::string sync() override { return {}; }
    std::vector<std::string> fileNames() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [name, text] : files_) {
            names.push_back(name);
        }
        return names;
    }
    std::string remove(const std::string& name) override {
        std::lock_guard lock(mutex_);
        files_.erase(name);
        return {};
    }
    std::string where() const override { return "memory"; }

    void setWriteBudget(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        budget_ = bytes;
    }
    void put(const std::string& name, std::string text) {
        std::lock_guard lock(mutex_);
        files_[name] = std::move(text);
    }
    std::string file(const std::string& name) const {
        std::lock_guard lock(mutex_);
        const auto at = files_.find(name);
        return at == files_.end() ? std::string() : at->second;
    }
    std::map<std::string, std::string> files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::size_t budget_ = kUnlimited;
    std::string openName_;
};

// A clock the test sets; the same offset for every moment.
class ManualLocalClock final : public common::LocalClock {
public:
    explicit ManualLocalClock(common::LocalTime start) : now_(start) {}
    common::LocalTime now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(common::LocalTime time) {
        std::lock_guard lock(mutex_);
        now_ = time;
    }

private:
    mutable std::mutex mutex_;
    common::LocalTime now_;
};

// 2026-12-21 at hh:mm:ss.mmm local time in Brasília (UTC-3).
inline common::LocalTime brasilia(int day, int hours, int minutes, int seconds, int millis = 0) {
    using namespace std::chrono;
    const sys_days date = year(2026) / December / std::chrono::day(static_cast<unsigned>(day));
    const auto local = date + hours * 1h + minutes * 1min + seconds * 1s + millis * 1ms;
    return {system_clock::time_point(local + 3h), -3h};
}

}  // namespace consulta::testing
