// The terminals' answers counted for a chain's monitoring: how many, how many found nothing, and
// how long the service took over each, from taking the barcode off the link to the answer
// queued. Constant cost per answer: two additions and a walk over a fixed list of bounds.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace consulta::service {

class AnswerStatistics {
public:
    // The histogram's upper bounds in seconds; an answer slower than the last counts only in
    // the total.
    static constexpr std::array<double, 10> kBucketBounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025,
                                                             0.005,  0.01,    0.025,  0.05,  0.1};

    void count(bool found, std::chrono::nanoseconds took) {
        ++answers_;
        if (!found) {
            ++notFound_;
        }
        const double seconds = std::chrono::duration<double>(took).count();
        totalSeconds_ += seconds;
        for (std::size_t bound = 0; bound < kBucketBounds.size(); ++bound) {
            if (seconds <= kBucketBounds[bound]) {
                ++withinBound_[bound];
                break;
            }
        }
    }

    std::uint64_t answers() const { return answers_; }
    std::uint64_t notFound() const { return notFound_; }
    double totalSeconds() const { return totalSeconds_; }
    // The answers that took at most kBucketBounds[bound], the faster ones included.
    std::uint64_t atMost(std::size_t bound) const {
        std::uint64_t sum = 0;
        for (std::size_t at = 0; at <= bound && at < withinBound_.size(); ++at) {
            sum += withinBound_[at];
        }
        return sum;
    }

private:
    std::uint64_t answers_ = 0;
    std::uint64_t notFound_ = 0;
    double totalSeconds_ = 0;
    std::array<std::uint64_t, kBucketBounds.size()> withinBound_{};  // each in its own bucket only
};

}  // namespace consulta::service
