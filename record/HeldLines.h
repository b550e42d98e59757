// A list's record lines held until its changes are durable: in memory up to a bound, the rest
// in an unnamed file in the record's folder (gone with the process, whatever ends it), so a
// list of a million changes costs the record a megabyte of memory, not the lines' size.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/UniqueFd.h"

namespace consulta::record {

class RecordWriter;

class HeldLines {
public:
    static constexpr std::size_t kDefaultMemoryBytes = 1U << 20U;

    // `spillFolder` empty: everything stays in memory.
    explicit HeldLines(std::string spillFolder, std::size_t memoryBytes = kDefaultMemoryBytes);

    // `line` with its line break, for the day file of `day`. Throws only for want of memory;
    // a spill file that cannot be made or written leaves the lines in memory.
    void add(std::chrono::sys_days day, std::string_view line);
    std::uint64_t lineCount() const { return lines_; }
    std::uint64_t bytesInMemory() const;
    // Everything to the writer, in order, and nothing held after.
    void handTo(RecordWriter& writer);
    void clear() noexcept;

private:
    struct Segment {
        std::chrono::sys_days day;
        std::uint64_t lines = 0;
        std::string text;  // while in memory
        bool spilled = false;
        std::uint64_t offset = 0;  // in the spill file, once spilled
        std::uint64_t length = 0;
    };
    void spill(Segment& segment);

    std::string spillFolder_;
    std::size_t memoryBytes_;
    std::vector<Segment> segments_;
    std::shared_ptr<const common::UniqueFd> spillFile_;
    std::uint64_t spillEnd_ = 0;
    bool spillFailed_ = false;
    std::uint64_t lines_ = 0;
};

}  // namespace consulta::record
