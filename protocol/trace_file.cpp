/*
 * Turns the text of a recorded serial conversation back into sessions of time-stamped lines, then
 * judges the reader's replies in it. Control starts in read(), which takes the text line by line,
 * opens a session at each "open" event and gives up at the first line that doesn't hold, returning
 * its number and a reason instead of a partial trace. exchanges() then groups a session's lines by
 * the frame they follow, and check() decodes one such group. Frames and replies are decoded by
 * traffic_trace, both for testing the notes while reading and for the later verdict.
 */
#include "protocol/trace_file.h"

#include <charconv>

#include "protocol/traffic_trace.h"

namespace trace_file {
namespace {

struct Failure {
    size_t line;
    std::string error;
};

// Upper case only: "0a" gives -1 for its second digit, so parseLine() refuses the line.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "open /dev/ttyUSB0 115200 baud": the port and the rate, or nullopt.
std::optional<std::pair<std::string, int32_t>> openEvent(std::string_view text) {
    // "open baud" both starts and ends so: the two may not overlap.
    if (text.size() < 10 || !text.starts_with("open ") || !text.ends_with(" baud")) {
        return std::nullopt;
    }
    text.remove_prefix(5);
    text.remove_suffix(5);
    // The last space splits port from rate, so a port name may itself hold spaces. "/dev/ttyUSB0
    // 115200" splits at 12; a space at 0 would leave the port without a name.
    const size_t space = text.rfind(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    const std::string_view rate = text.substr(space + 1);
    int32_t baud = 0;
    const auto [end, error] = std::from_chars(rate.data(), rate.data() + rate.size(), baud);
    // from_chars stops quietly at the first character that is no digit, so "115200x" yields 115200
    // without an error; comparing `end` catches it. A rate too large for int32_t comes back as an
    // error.
    if (error != std::errc{} || end != rate.data() + rate.size() || baud <= 0) return std::nullopt;
    return std::pair{std::string(text.substr(0, space)), baud};
}

// One line without its line end, or why it is not a trace's line.
std::optional<Line> parseLine(std::string_view text, size_t number, std::string& why) {
    Line line;
    line.number = number;
    size_t k = 0;
    while (k < text.size() && text[k] == ' ') ++k;
    const size_t digits = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    // Eighteen digits always fit an int64_t, which is why the conversion below needs no error
    // check.
    if (k == digits || k - digits > 18) {
        why = "no time stamp";
        return std::nullopt;
    }
    int64_t stamp = 0;
    std::from_chars(text.data() + digits, text.data() + k, stamp);
    line.at = std::chrono::microseconds{stamp};
    const std::string_view rest = text.substr(k);
    if (rest.starts_with(" -- ")) {
        line.kind = Line::Kind::Event;
        line.text = std::string(rest.substr(4));
        return line;
    }
    if (!rest.starts_with(" tx ") && !rest.starts_with(" rx ")) {
        why = "neither \"tx\", \"rx\" nor \"--\" after the time stamp";
        return std::nullopt;
    }
    line.kind = rest[1] == 't' ? Line::Kind::ToReader : Line::Kind::FromReader;
    // `p` stands on the space before a byte, and each round takes that space and two digits. In "
    // tx 0A 1F  NOTE" it goes 3, 6, 9 and stops there because two spaces follow each other; the
    // note starts at 11.
    size_t p = 3;
    while (p + 2 < rest.size() && rest[p] == ' ' && rest[p + 1] != ' ') {
        const int high = hexDigit(rest[p + 1]);
        const int low = hexDigit(rest[p + 2]);
        // The character after the two digits must be a space or the line's end, so "0A1" is
        // refused rather than read as 0A.
        if (high < 0 || low < 0 || (p + 3 < rest.size() && rest[p + 3] != ' ')) {
            why = "\"" + std::string(rest.substr(p + 1, 2)) + "\" is not a byte in hex";
            return std::nullopt;
        }
        line.bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        p += 3;
    }
    if (line.bytes.empty()) {
        why = "no bytes";
        return std::nullopt;
    }
    if (p < rest.size()) {
        // What is left must be two spaces and at least one character of note. A single trailing
        // space, a lone digit or two spaces with nothing behind them end up here too.
        if (!rest.substr(p).starts_with("  ") || p + 2 >= rest.size()) {
            why = "stray text after the bytes";
            return std::nullopt;
        }
        line.text = std::string(rest.substr(p + 2));
    }
    return line;
}

// A note the tracer would not have written for these bytes: a hand-edited line.
std::optional<std::string> noteMismatch(const Line& line,
                                        const std::optional<traffic_trace::CommandFrame>& last) {
    if (line.kind == Line::Kind::ToReader) {
        const auto decoded = traffic_trace::decodeCommand(line.bytes);
        const std::string_view name = decoded ? decoded->name : std::string_view{};
        // An undecodable frame has an empty name and so must carry no note; a decodable one must
        // carry exactly its name, and leaving the note out is a mismatch as well.
        if (line.text == name) return std::nullopt;
        return name.empty()
                   ? "the note \"" + line.text + "\" does not fit its bytes"
                   : "the note says \"" + line.text + "\", its bytes are " + std::string(name);
    }
    // A reply line may go without a note whatever its bytes are, and "dropped" is accepted without
    // looking at them.
    if (line.text.empty() || line.text == "dropped") return std::nullopt;
    // Judged from this line's bytes alone, against the latest frame sent. When that gives no
    // status, `expected` stays empty and any note that gets this far is refused.
    const auto status = last ? traffic_trace::replyStatus(*last, line.bytes) : std::nullopt;
    const std::string expected =
        status ? std::string(last->name) + " status " + std::to_string(*status) : std::string();
    if (line.text == expected) return std::nullopt;
    return expected.empty()
               ? "the note \"" + line.text + "\" does not fit its bytes"
               : "the note says \"" + line.text + "\", its bytes say \"" + expected + "\"";
}

}  // namespace

Reading read(std::string_view text) {
    if (text.size() > kMaxTraceBytes) {
        return {std::nullopt, 0,
                "larger than " + std::to_string(kMaxTraceBytes / (1024 * 1024)) +
                    " MB: not a trace of this tool"};
    }
    if (text.empty()) return {std::nullopt, 1, "empty: not a trace"};
    Trace trace;
    std::optional<traffic_trace::CommandFrame> last;
    size_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        ++number;
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            return {std::nullopt, number, "truncated: the last line has no line end"};
        }
        const std::string_view lineText = text.substr(start, end - start);
        start = end + 1;
        std::string why;
        auto line = parseLine(lineText, number, why);
        if (!line) {
            // A bad very first line suggests the wrong kind of file, a later one a damaged trace;
            // the message differs accordingly.
            const bool first = trace.sessions.empty() && number == 1;
            return {std::nullopt, number,
                    first ? "not a trace: " + why : "not a trace's line: " + why};
        }
        if (line->kind == Line::Kind::Event) {
            if (const auto opened = openEvent(line->text)) {
                // Time stamps start again from 0 with each session, so the order check below
                // compares lines of one session only.
                if (line->at.count() != 0) {
                    return {std::nullopt, number, "an open line stamped other than 0"};
                }
                trace.sessions.push_back({number, opened->first, opened->second, {}});
                // A reply in the new session must not be matched with a frame sent in the previous
                // one.
                last.reset();
                continue;
            }
        }
        if (trace.sessions.empty()) {
            // What a failed open writes before any port was open.
            if (line->kind == Line::Kind::Event) continue;
            return {std::nullopt, number,
                    "not a trace: bytes before an \"open PORT BAUD baud\" line"};
        }
        Session& session = trace.sessions.back();
        // Equal stamps pass; only a step back is refused.
        if (!session.lines.empty() && line->at < session.lines.back().at) {
            return {std::nullopt, number,
                    "its time stamp is earlier than the line before it (edited by hand?)"};
        }
        if (line->kind != Line::Kind::Event) {
            if (const auto mismatch = noteMismatch(*line, last)) {
                return {std::nullopt, number, *mismatch + " (edited by hand?)"};
            }
        }
        // Set after the note check, for the reply lines that follow. A frame that doesn't decode
        // empties `last`, so its replies can carry no status note.
        if (line->kind == Line::Kind::ToReader) last = traffic_trace::decodeCommand(line->bytes);
        session.lines.push_back(std::move(*line));
    }
    if (trace.sessions.empty()) {
        return {std::nullopt, 1, "not a trace: no \"open PORT BAUD baud\" line"};
    }
    return {std::move(trace), 0, {}};
}

// The result points into `session.lines`: the session must outlive it, and its lines must not be
// changed meanwhile. Reply lines before the first frame belong to no exchange and are left out, as
// are events.
std::vector<Exchange> exchanges(const Session& session) {
    std::vector<Exchange> all;
    for (const Line& line : session.lines) {
        if (line.kind == Line::Kind::ToReader) {
            all.push_back({&line, {}});
        } else if (line.kind == Line::Kind::FromReader && !all.empty()) {
            all.back().replies.push_back(&line);
        }
    }
    return all;
}

// With neither status nor fault set, the command expects no reply or none was recorded; the caller
// gets just the name.
ReplyCheck check(const Exchange& exchange) {
    ReplyCheck result;
    const auto command = traffic_trace::decodeCommand(exchange.frame->bytes);
    if (!command) {
        result.name = "unknown frame";
        result.fault = "a frame of " + std::to_string(exchange.frame->bytes.size()) +
                       " bytes that is no command of the protocol (CRC or length wrong)";
        result.faultLine = exchange.frame->number;
        return result;
    }
    result.name = std::string(command->name);
    if (command->replySize == 0) return result;
    std::vector<uint8_t> reply;
    size_t firstLine = 0;
    for (const Line* line : exchange.replies) {
        // Dropped bytes don't count towards the reply, neither for its size nor for the line a
        // fault is reported at.
        if (line->text == "dropped") continue;
        // Line numbers start at 1, so 0 means that no reply line has been seen yet.
        if (firstLine == 0) firstLine = line->number;
        reply.insert(reply.end(), line->bytes.begin(), line->bytes.end());
    }
    if (reply.empty()) return result;
    // The size is compared after joining the lines, so a 9-byte reply may arrive as 5 and 4 bytes.
    // Bytes beyond the expected size are a fault just like missing ones.
    if (reply.size() != command->replySize) {
        result.fault = "the reply to " + result.name + " has " + std::to_string(reply.size()) +
                       " bytes, " + std::to_string(command->replySize) + " expected";
        result.faultLine = firstLine;
        return result;
    }
    result.status = traffic_trace::replyStatus(*command, reply);
    if (!result.status) {
        result.fault = "the reply to " + result.name + " has a wrong CRC";
        result.faultLine = firstLine;
    }
    return result;
}

}  // namespace trace_file
