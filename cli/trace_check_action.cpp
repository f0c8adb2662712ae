/*
 * Reads a recorded serial trace back and reports, exchange by exchange, what was sent, how long
 * the line was idle before it and what came back. The file is read and parsed whole first, and a
 * failure in either ends the run before any exchange is shown. Each exchange is then checked and
 * printed as text or as JSON, whichever the console is set to. Only a fault found by the check,
 * not a status the reader returned, makes the result a failure.
 */
#include <cstdio>
#include <string>

#include "cli/actions.h"
#include "data/regular_file.h"
#include "protocol/trace_file.h"

namespace cli {
namespace {

// Divides as a double so that the microseconds survive as decimals: 2500 becomes "2.500".
std::string milliseconds(std::chrono::microseconds span) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(span.count()) / 1000.0);
    return text;
}

// What came back for one exchange: its status, or how many bytes of what.
std::string replyText(const trace_file::Exchange& exchange, const trace_file::ReplyCheck& check) {
    size_t read = 0;
    size_t dropped = 0;
    // Bytes on lines marked "dropped" are tallied apart, so an exchange with nothing but dropped
    // bytes reads "no reply, 7 bytes dropped".
    for (const trace_file::Line* line : exchange.replies) {
        (line->text == "dropped" ? dropped : read) += line->bytes.size();
    }
    std::string text;
    if (check.status) {
        text = "status " + std::to_string(*check.status);
    } else if (read > 0) {
        text = std::to_string(read) + " bytes";
    } else {
        text = "no reply";
    }
    // A nonzero count means there is at least one reply line, which front() needs.
    if (read > 0) {
        text += " after " + milliseconds(exchange.replies.front()->at - exchange.frame->at) + " ms";
    }
    if (dropped > 0) text += ", " + std::to_string(dropped) + " bytes dropped";
    return text;
}

}  // namespace

int checkTrace(Console& console, const std::string& file) {
    auto read = regular_file::read(file, trace_file::kMaxTraceBytes);
    if (read.status != regular_file::ReadStatus::Ok) {
        console.error(file, std::string("cannot be read: ") + regular_file::describe(read.status));
        return kExitFailure;
    }
    const trace_file::Reading reading = trace_file::read(read.bytes);
    if (!reading.trace) {
        // A line number of 0 means the error belongs to no particular line, so the file is named
        // alone.
        console.error(reading.line > 0 ? file + ":" + std::to_string(reading.line) : file,
                      reading.error);
        return kExitFailure;
    }
    std::string firstFault;
    size_t exchangeCount = 0;
    for (const trace_file::Session& session : reading.trace->sessions) {
        if (console.json()) {
            console.object(file, "\"line\": " + std::to_string(session.openLine) +
                                     ", \"open\": " + jsonString(session.port) +
                                     ", \"baud\": " + std::to_string(session.baud));
        } else {
            console.line(file, "line " + std::to_string(session.openLine) + ": open " +
                                   session.port + " " + std::to_string(session.baud) + " baud");
        }
        // Starts again at zero for each session, so the first gap is the first frame's own
        // timestamp.
        std::chrono::microseconds previous{0};
        for (const trace_file::Exchange& exchange : trace_file::exchanges(session)) {
            ++exchangeCount;
            const trace_file::ReplyCheck check = trace_file::check(exchange);
            const auto gap = exchange.frame->at - previous;
            // The next gap runs from the last reply, or from the frame if none came: a last reply
            // at 7500 and a frame at 10000 give "+2.500 ms".
            previous = exchange.replies.empty() ? exchange.frame->at : exchange.replies.back()->at;
            const std::string reply = replyText(exchange, check);
            if (console.json()) {
                console.object(
                    file,
                    "\"line\": " + std::to_string(exchange.frame->number) +
                        ", \"command\": " + jsonString(check.name) +
                        ", \"gap_ms\": " + milliseconds(gap) + ", \"reply\": " + jsonString(reply) +
                        ", \"status\": " + (check.status ? std::to_string(*check.status) : "null") +
                        (check.fault.empty() ? "" : ", \"fault\": " + jsonString(check.fault)));
            } else {
                console.line(file, "line " + std::to_string(exchange.frame->number) + "  +" +
                                       milliseconds(gap) + " ms  " + check.name + ": " + reply);
            }
            // Only the first fault is kept for the closing line, but the loop goes on so that
            // later exchanges are still listed. Its line can differ from the frame's.
            if (!check.fault.empty() && firstFault.empty()) {
                firstFault = "line " + std::to_string(check.faultLine) + ": " + check.fault;
            }
        }
    }
    if (!firstFault.empty()) {
        if (console.json()) {
            console.object(file, "\"result\": \"failed\", \"cause\": " + jsonString(firstFault));
        } else {
            console.line(file, "first wrong frame: " + firstFault);
        }
        return kExitFailure;
    }
    if (console.json()) {
        console.object(file, "\"result\": \"ok\", \"exchanges\": " + std::to_string(exchangeCount));
    } else {
        console.line(file, std::to_string(exchangeCount) + " exchanges, every frame sound");
    }
    return kExitOk;
}

}  // namespace cli
