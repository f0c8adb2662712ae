#include "sim/trace_replay.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "protocol/traffic_trace.h"

namespace sim {
namespace {

std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text.empty() ? "nothing" : text;
}

// The names ReaderCore gives what it takes, for those who watch the frames.
std::string commandName(std::span<const uint8_t> frame) {
    if (frame.size() == 1 && frame[0] == 0xFA) return "probe";
    if (frame.size() == 1 && frame[0] == 0xF8) return "release";
    const auto decoded = traffic_trace::decodeCommand(frame);
    return decoded ? std::string(decoded->name) : "unknown";
}

}  // namespace

TraceReplay::TraceReplay(const trace_file::Trace& trace, bool timing) {
    for (const trace_file::Session& session : trace.sessions) {
        const std::vector<trace_file::Exchange> exchanges = trace_file::exchanges(session);
        for (const trace_file::Exchange& exchange : exchanges) {
            Step step{exchange.frame->number, exchange.frame->bytes,          {}, session.baud,
                      session.openLine,       &exchange == &exchanges.front()};
            for (const trace_file::Line* reply : exchange.replies) {
                const auto after =
                    std::max(reply->at - exchange.frame->at, std::chrono::microseconds::zero());
                // Emissions are counted from the frame (see PtyHost), to the millisecond.
                const auto delay = timing ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                                after + std::chrono::microseconds{500})
                                          : std::chrono::milliseconds::zero();
                step.replies.push_back({delay, reply->bytes});
            }
            steps_.push_back(std::move(step));
        }
        if (!session.lines.empty()) lastLine_ = session.lines.back().number;
        lastLine_ = std::max(lastLine_, session.openLine);
    }
}

void TraceReplay::differ(std::string text) {
    difference_ = std::move(text);
    stopped_ = true;
    pending_.clear();
}

CoreOutput TraceReplay::receive(std::span<const uint8_t> bytes, int32_t lineBaud) {
    CoreOutput out;
    if (stopped_) return out;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    while (!stopped_ && !pending_.empty()) {
        if (next_ >= steps_.size()) {
            differ("trace line " + std::to_string(lastLine_) + ": the trace ends here; received " +
                   hex(pending_) + "; no more answers");
            break;
        }
        const Step& step = steps_[next_];
        if (step.opensSession && lineBaud > 0 && step.baud != lineBaud) {
            differ("trace line " + std::to_string(step.openLine) + ": recorded at " +
                   std::to_string(step.baud) + " baud, the line is at " + std::to_string(lineBaud) +
                   " baud; no more answers");
            break;
        }
        const size_t compared = std::min(pending_.size(), step.frame.size());
        if (!std::equal(step.frame.begin(), step.frame.begin() + compared, pending_.begin())) {
            const size_t shown = std::min(pending_.size(), std::max<size_t>(step.frame.size(), 1));
            differ("trace line " + std::to_string(step.line) + ": expected " + hex(step.frame) +
                   ", received " + hex(std::span(pending_).first(shown)) + "; no more answers");
            break;
        }
        if (pending_.size() < step.frame.size()) break;  // the rest of the frame is to come
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(step.frame.size()));
        out.frames.push_back(
            {commandName(step.frame), step.frame, true, std::chrono::steady_clock::now()});
        // Whatever of the last answer has not gone yet was read before this frame in the trace.
        out.dropWaitingReplies = true;
        out.emissions.insert(out.emissions.end(), step.replies.begin(), step.replies.end());
        ++next_;
    }
    return out;
}

CoreOutput TraceReplay::lineIdle() {
    if (!stopped_ && !pending_.empty() && next_ < steps_.size()) {
        const Step& step = steps_[next_];
        differ("trace line " + std::to_string(step.line) + ": expected " + hex(step.frame) +
               ", received only " + hex(pending_) + "; no more answers");
    }
    return {};
}

}  // namespace sim
