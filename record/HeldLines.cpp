#include "record/HeldLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "record/RecordWriter.h"

namespace consulta::record {

HeldLines::HeldLines(std::string spillFolder, std::size_t memoryBytes)
    : spillFolder_(std::move(spillFolder)), memoryBytes_(memoryBytes) {}

void HeldLines::add(std::chrono::sys_days day, std::string_view line) {
    if (segments_.empty() || segments_.back().day != day || segments_.back().spilled) {
        segments_.push_back(Segment{day, 0, {}, false, 0, 0});
    }
    Segment& segment = segments_.back();
    segment.text.append(line);
    ++segment.lines;
    ++lines_;
    if (segment.text.size() >= memoryBytes_) {
        spill(segment);
    }
}

void HeldLines::spill(Segment& segment) {
    if (spillFailed_ || spillFolder_.empty()) {
        return;
    }
    if (!spillFile_) {
        auto file = std::make_shared<common::UniqueFd>(
            ::open(spillFolder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!file->valid()) {
            spillFailed_ = true;  // no such file here (a share, a full disk): memory it is
            return;
        }
        spillFile_ = std::move(file);
        spillEnd_ = 0;
    }
    std::string_view rest = segment.text;
    std::uint64_t at = spillEnd_;
    while (!rest.empty()) {
        const ssize_t n = ::pwrite(spillFile_->get(), rest.data(), rest.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            spillFailed_ = true;  // what was spilled before stays valid; the rest stays here
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    segment.spilled = true;
    segment.offset = spillEnd_;
    segment.length = segment.text.size();
    spillEnd_ = at;
    std::string().swap(segment.text);  // its memory back, not only its length
}

std::uint64_t HeldLines::bytesInMemory() const {
    std::uint64_t bytes = 0;
    for (const Segment& segment : segments_) {
        bytes += segment.text.capacity();
    }
    return bytes;
}

void HeldLines::handTo(RecordWriter& writer) {
    for (Segment& segment : segments_) {
        if (segment.spilled) {
            writer.appendSpilled(segment.day, spillFile_, segment.offset, segment.length, segment.lines);
        } else {
            writer.appendGathered(segment.day, std::move(segment.text), segment.lines);
        }
    }
    clear();
}

void HeldLines::clear() noexcept {
    segments_.clear();
    segments_.shrink_to_fit();
    spillFile_.reset();  // the writer keeps what it was handed
    spillEnd_ = 0;
    spillFailed_ = false;
    lines_ = 0;
}

}  // namespace consulta::record
