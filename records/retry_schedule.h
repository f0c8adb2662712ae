#pragma once

// When waiting receipts are tried again: 10 s after the first failure, then twice as long each
// time, never longer than 5 minutes; a success starts the schedule afresh. Pure: no clock.

#include <chrono>

namespace records {

inline constexpr std::chrono::seconds kFirstRetry{10};
inline constexpr std::chrono::seconds kLongestRetry{300};

class RetrySchedule {
public:
    // The wait before the next try after one more failure.
    std::chrono::seconds afterFailure();
    void afterSuccess() { failures_ = 0; }
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

}  // namespace records
