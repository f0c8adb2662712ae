// SPDX-License-Identifier: Apache-2.0
// Reading a trace back: what is refused and where, and what trace check says of each exchange.
// The frames are the protocol's own (Read_ID FA F8 00 11 00 05 FF 1B 00 43 5F; the 9-byte reply
// 00 00 00 00 00 00 01 E1 EF that checks as status 1).

#include "protocol/trace_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing::ElementsAre;

// The time stamp is in microseconds, right-aligned to ten columns. Each of these constants ends
// its line, so that they can be joined into a trace and their line numbers counted.
const std::string kOpen = "         0 -- open /dev/ttyUSB0 115200 baud\n";
// Two spaces part the bytes from the note, which the reader compares with what the bytes say.
const std::string kReadId = "       100 tx FA F8 00 11 00 05 FF 1B 00 43 5F  Read_ID\n";
const std::string kSetPower = "       100 tx FA F8 00 00 00 06 FF 01 01 1E 02 03  Set_Power\n";
const std::string kAck = "       300 rx 00 00 00 00 00 00 01 E1 EF  Set_Power status 1\n";

TEST(TraceFile, ReadsSessionsLinesAndBytes) {
    const std::string text = kOpen + "         0 -- low latency: on\n" + kSetPower + kAck +
                             "       900 -- close\n" +
                             "         0 -- open /dev/ttyUSB0 9600 baud\n" + kReadId;
    const trace_file::Reading reading = trace_file::read(text);
    ASSERT_TRUE(reading.trace) << reading.line << ": " << reading.error;
    ASSERT_EQ(reading.trace->sessions.size(), 2u);
    const trace_file::Session& first = reading.trace->sessions[0];
    EXPECT_EQ(first.port, "/dev/ttyUSB0");
    EXPECT_EQ(first.baud, 115200);
    EXPECT_EQ(first.openLine, 1u);
    ASSERT_EQ(first.lines.size(), 4u);
    EXPECT_EQ(first.lines[1].number, 3u);
    EXPECT_EQ(first.lines[1].kind, trace_file::Line::Kind::ToReader);
    EXPECT_EQ(first.lines[1].at, std::chrono::microseconds{100});
    EXPECT_THAT(first.lines[2].bytes, ElementsAre(0, 0, 0, 0, 0, 0, 1, 0xE1, 0xEF));
    EXPECT_EQ(first.lines[2].text, "Set_Power status 1");
    EXPECT_EQ(reading.trace->sessions[1].baud, 9600);
    EXPECT_EQ(reading.trace->sessions[1].openLine, 6u);

    const auto exchanges = trace_file::exchanges(first);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].frame->number, 3u);
    ASSERT_EQ(exchanges[0].replies.size(), 1u);
    EXPECT_EQ(exchanges[0].replies[0]->number, 4u);
}

struct RefusedCase {
    const char* name;
    std::string text;
    size_t line;
    const char* error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// Truncated cuts kReadId after 30 characters, in the middle of its sixth byte, yet the missing
// line end is what gets named. The edited replies differ in their CRC: with sound bytes the error
// can quote the status they carry, while status 02 with the CRC of status 01 only "does not fit".
const RefusedCase kRefused[] = {
    {"Empty", "", 1, "empty: not a trace"},
    {"AParameterSet", "[Setting]\nPower=30\n", 1, "not a trace: no time stamp"},
    {"NoOpenLine", "         0 -- close\n", 1, "not a trace: no \"open PORT BAUD baud\" line"},
    {"BytesBeforeTheOpen", kReadId + kOpen, 1,
     "not a trace: bytes before an \"open PORT BAUD baud\" line"},
    {"Truncated", kOpen + kReadId.substr(0, 30), 2, "truncated: the last line has no line end"},
    {"NotHex", kOpen + "       100 tx FA G8\n", 2,
     "not a trace's line: \"G8\" is not a byte in hex"},
    {"NeitherTxNorRx", kOpen + "       100 xx FA\n", 2,
     "not a trace's line: neither \"tx\", \"rx\" nor \"--\" after the time stamp"},
    {"NoBytes", kOpen + "       100 tx \n", 2, "not a trace's line: no bytes"},
    {"TimeGoesBack", kOpen + kReadId + "        50 -- close\n", 3,
     "its time stamp is earlier than the line before it (edited by hand?)"},
    {"AFrameByteEdited", kOpen + "       100 tx FA F8 00 11 00 05 FF 1B 01 43 5F  Read_ID\n", 2,
     "the note \"Read_ID\" does not fit its bytes (edited by hand?)"},
    {"AFrameRenamed", kOpen + "       100 tx FA F8 00 11 00 05 FF 1B 00 43 5F  Read_Version\n", 2,
     "the note says \"Read_Version\", its bytes are Read_ID (edited by hand?)"},
    {"AStatusEdited",
     kOpen + kSetPower + "       300 rx 00 00 00 00 00 00 01 E1 EF  Set_Power status 2\n", 3,
     "the note says \"Set_Power status 2\", its bytes say \"Set_Power status 1\" (edited by "
     "hand?)"},
    {"AReplyByteEdited",
     kOpen + kSetPower + "       300 rx 00 00 00 00 00 00 02 E1 EF  Set_Power status 1\n", 3,
     "the note \"Set_Power status 1\" does not fit its bytes (edited by hand?)"},
    {"AnOpenOfNothing", "         0 -- open baud\n", 1,
     "not a trace: no \"open PORT BAUD baud\" line"},
    {"AnOpenWithoutRate", "         0 -- open /dev/ttyUSB0 fast baud\n", 1,
     "not a trace: no \"open PORT BAUD baud\" line"},
};

class TraceFileRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(TraceFileRefuses, NamingTheLine) {
    const trace_file::Reading reading = trace_file::read(GetParam().text);
    // One bad line refuses the whole trace, even when the lines before it were sound.
    EXPECT_FALSE(reading.trace);
    EXPECT_EQ(reading.line, GetParam().line);
    EXPECT_EQ(reading.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceFileRefuses, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
    const char* name;
    std::string lines;  // after the open line
    const char* command;
    // Set only for a reply of the right length and CRC; a refusal such as status 2 is still a
    // sound reply.
    std::optional<uint8_t> status;
    // Empty when nothing is wrong, and faultLine is then 0. A missing reply is no fault either: it
    // shows as no status and no fault.
    const char* fault;
    size_t faultLine;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

const CheckCase kChecks[] = {
    {"ASoundReply", kSetPower + kAck, "Set_Power", 1, "", 0},
    {"ARefusal", kSetPower + "       300 rx 00 00 00 00 00 00 02 D1 8C  Set_Power status 2\n",
     "Set_Power", 2, "", 0},
    {"AReplyInTwoBursts", kSetPower + "       300 rx 00 00 00 00\n       400 rx 00 00 01 E1 EF\n",
     "Set_Power", 1, "", 0},
    {"NoReply", kSetPower + "    500000 -- no byte within 500 ms\n", "Set_Power", std::nullopt, "",
     0},
    {"AShortReply", kSetPower + "       300 rx 00 00 00 00 00 00 01 E1\n", "Set_Power",
     std::nullopt, "the reply to Set_Power has 8 bytes, 9 expected", 3},
    {"AWrongCrc", kSetPower + "       300 rx 00 00 00 00 00 00 01 E1 EE\n", "Set_Power",
     std::nullopt, "the reply to Set_Power has a wrong CRC", 3},
    {"DroppedBytesAreNoReply", kSetPower + "       300 rx 41 42  dropped\n" + kAck.substr(0, 0),
     "Set_Power", std::nullopt, "", 0},
    {"AnUnknownFrame", "       100 tx FA F8 00 11 00 05 FF 1B 00 43 5E\n", "unknown frame",
     std::nullopt, "a frame of 11 bytes that is no command of the protocol (CRC or length wrong)",
     2},
    {"AStopProbe", "       100 tx FA  Reader_stop\n       150 rx 41\n", "Reader_stop", std::nullopt,
     "", 0},
};

class TraceFileCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(TraceFileCheck, NamesTheCommandItsStatusAndWhatIsWrong) {
    const trace_file::Reading reading = trace_file::read(kOpen + GetParam().lines);
    // Stops here if the text was refused, since the sessions below exist only in a trace that was
    // read.
    ASSERT_TRUE(reading.trace) << reading.line << ": " << reading.error;
    const auto exchanges = trace_file::exchanges(reading.trace->sessions.front());
    // A frame makes an exchange whether or not an answer follows, so the cases without a reply
    // give one too.
    ASSERT_EQ(exchanges.size(), 1u);
    const trace_file::ReplyCheck check = trace_file::check(exchanges.front());
    // For bytes that are no known command the name is "unknown frame", so a name is there in
    // either case.
    EXPECT_EQ(check.name, GetParam().command);
    EXPECT_EQ(check.status, GetParam().status);
    EXPECT_EQ(check.fault, GetParam().fault);
    EXPECT_EQ(check.faultLine, GetParam().faultLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceFileCheck, testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
