#pragma once

// The tag list's feed: the reading loop hands every line it reads to the window here, and the
// window takes them in batches. Any thread may push; the window's thread takes.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tags/tag_list.h"

namespace tags {

// The wall clock in milliseconds since 1970: the list shows when a tag was seen as a time of
// day, so it stamps lines with the clock the user reads.
inline Millis wallClockNow() {
    return std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch());
}

struct FedLine {
    std::string text;
    Millis seen{0};
};

class TagListFeed {
public:
    // The loop's thread: a line just read, as the words Read_Tag filled. Never blocks for
    // longer than the window takes to swap a vector.
    void push(std::span<const uint32_t> words, Millis seen) {
        FedLine line{lineText(words), seen};
        const std::lock_guard guard(mutex_);
        pending_.push_back(std::move(line));
    }
    // What came since the last call, in the order it came.
    std::vector<FedLine> take() {
        std::vector<FedLine> taken;
        const std::lock_guard guard(mutex_);
        taken.swap(pending_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<FedLine> pending_;
};

}  // namespace tags
