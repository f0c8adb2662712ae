/*
 * Doubles the wait per consecutive failure: 10, 20, 40, 80, 160, then 300 seconds, since 320
 * exceeds the cap.
 */
#include "records/retry_schedule.h"

#include <algorithm>

namespace records {

std::chrono::seconds RetrySchedule::afterFailure() {
    std::chrono::seconds wait = kFirstRetry;
    for (int k = 0; k < failures_ && wait < kLongestRetry; ++k) wait *= 2;
    ++failures_;
    return std::min(wait, kLongestRetry);
}

}  // namespace records
