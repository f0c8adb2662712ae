// SPDX-License-Identifier: Apache-2.0
// The trace reader on any text (a customer's file, whatever happened to it on the way): it
// never crashes, names a line of the text when it refuses, and what it accepts reads the same
// when written out again with the tracer's own lines.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/trace_file.h"
#include "protocol/traffic_trace.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

size_t lineCount(std::string_view text) {
    size_t count = 0;
    for (const char c : text) count += c == '\n';
    return count + (text.empty() || text.back() != '\n' ? 1 : 0);
}

// The trace as the tracer writes it.
std::string written(const trace_file::Trace& trace) {
    std::string text;
    for (const trace_file::Session& session : trace.sessions) {
        text += traffic_trace::eventLine(std::chrono::microseconds{0},
                                         "open " + session.port + " " +
                                             std::to_string(session.baud) + " baud") +
                "\n";
        for (const trace_file::Line& line : session.lines) {
            switch (line.kind) {
                case trace_file::Line::Kind::Event:
                    text += traffic_trace::eventLine(line.at, line.text);
                    break;
                case trace_file::Line::Kind::ToReader:
                case trace_file::Line::Kind::FromReader:
                    text += traffic_trace::burstLine(
                        line.at,
                        line.kind == trace_file::Line::Kind::ToReader
                            ? traffic_trace::Direction::ToReader
                            : traffic_trace::Direction::FromReader,
                        line.bytes, line.text);
                    break;
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const trace_file::Reading reading = trace_file::read(text);
    if (!reading.trace) {
        check(!reading.error.empty());
        check(reading.line >= 1 && reading.line <= lineCount(text));
        return 0;
    }
    size_t last = 0;
    for (const trace_file::Session& session : reading.trace->sessions) {
        check(session.baud > 0);
        check(session.openLine > last);
        last = session.openLine;
        for (const trace_file::Line& line : session.lines) {
            check(line.number > last);
            last = line.number;
            check(line.kind == trace_file::Line::Kind::Event || !line.bytes.empty());
        }
        for (const trace_file::Exchange& exchange : trace_file::exchanges(session)) {
            const trace_file::ReplyCheck result = trace_file::check(exchange);
            check(result.fault.empty() == (result.faultLine == 0));
            check(result.faultLine <= last);
        }
    }
    check(last <= lineCount(text));
    // Lines before the first open (a failed open's) are not kept: the rest reads the same.
    const trace_file::Reading again = trace_file::read(written(*reading.trace));
    check(again.trace.has_value());
    check(written(*again.trace) == written(*reading.trace));
    return 0;
}
