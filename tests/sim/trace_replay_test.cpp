// SPDX-License-Identifier: Apache-2.0
// The replayed reader: bytes in, the recorded bytes out, and where a client leaves the trace.
// Frames as the protocol's table has them (Read_ID FA F8 00 11 00 05 FF 1B 00 43 5F, Set_Power
// 30 FA F8 00 00 00 06 FF 01 01 1E 02 03).

#include "sim/trace_replay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/trace_file.h"

namespace {

using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

const Bytes kReadId{0xFA, 0xF8, 0x00, 0x11, 0x00, 0x05, 0xFF, 0x1B, 0x00, 0x43, 0x5F};
const Bytes kSetPower{0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 0x1E, 0x02, 0x03};

// Two exchanges: Read_ID answered in two bursts (2.2 and 30.4 ms after it), Set_Power once.
const std::string kTrace =
    "         0 -- open /dev/ttyUSB0 115200 baud\n"
    "      1000 tx FA F8 00 11 00 05 FF 1B 00 43 5F  Read_ID\n"
    "      3200 rx 01 02 03\n"
    "     31400 rx 04 05\n"
    "     40000 tx FA F8 00 00 00 06 FF 01 01 1E 02 03  Set_Power\n"
    "     40300 rx 00 00 00 00 00 00 01 E1 EF  Set_Power status 1\n"
    "     50000 -- close\n";

trace_file::Trace trace(const std::string& text = kTrace) {
    auto reading = trace_file::read(text);
    EXPECT_TRUE(reading.trace) << reading.line << ": " << reading.error;
    return reading.trace.value_or(trace_file::Trace{});
}

Bytes sent(const sim::CoreOutput& out) {
    Bytes all;
    for (const auto& emission : out.emissions) {
        all.insert(all.end(), emission.bytes.begin(), emission.bytes.end());
    }
    return all;
}

TEST(TraceReplay, AnswersEachMatchingFrameWithWhatTheTraceRecorded) {
    sim::TraceReplay replay(trace(), false);
    const auto first = replay.receive(kReadId, 115200);
    EXPECT_THAT(sent(first), ElementsAre(1, 2, 3, 4, 5));
    ASSERT_EQ(first.frames.size(), 1u);
    EXPECT_EQ(first.frames[0].command, "Read_ID");
    EXPECT_EQ(first.emissions[1].delay.count(), 0);
    EXPECT_THAT(sent(replay.receive(kSetPower, 115200)),
                ElementsAre(0, 0, 0, 0, 0, 0, 1, 0xE1, 0xEF));
    EXPECT_EQ(replay.difference(), "");
    EXPECT_EQ(replay.framesAnswered(), 2u);
}

TEST(TraceReplay, WithTimingEachBurstComesAsLongAfterTheFrameAsRecorded) {
    sim::TraceReplay replay(trace(), true);
    const auto out = replay.receive(kReadId, 115200);
    ASSERT_EQ(out.emissions.size(), 2u);
    EXPECT_EQ(out.emissions[0].delay.count(), 2);   // 2.2 ms
    EXPECT_EQ(out.emissions[1].delay.count(), 30);  // 30.4 ms, counted from the frame
}

TEST(TraceReplay, AFrameInPiecesIsAnsweredOnceWhole) {
    sim::TraceReplay replay(trace(), false);
    const Bytes head(kReadId.begin(), kReadId.begin() + 4);
    const Bytes tail(kReadId.begin() + 4, kReadId.end());
    EXPECT_TRUE(replay.receive(head, 115200).emissions.empty());
    EXPECT_TRUE(replay.hasPendingInput());
    EXPECT_THAT(sent(replay.receive(tail, 115200)), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_FALSE(replay.hasPendingInput());
}

TEST(TraceReplay, TwoFramesAtOnceAreBothAnswered) {
    sim::TraceReplay replay(trace(), false);
    Bytes both = kReadId;
    both.insert(both.end(), kSetPower.begin(), kSetPower.end());
    EXPECT_EQ(sent(replay.receive(both, 115200)).size(), 5u + 9u);
}

struct DifferenceCase {
    const char* name;
    std::vector<Bytes> frames;  // what the client sends, in order
    int32_t baud;
    bool idle;  // the line then goes quiet
    const char* difference;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) {
    *os << c.name;
}

const DifferenceCase kDifferences[] = {
    {"AnotherFrame",
     {kSetPower},
     115200,
     false,
     "trace line 2: expected FA F8 00 11 00 05 FF 1B 00 43 5F, received FA F8 00 00 00 06 FF 01 "
     "01 1E 02; no more answers"},
    {"AnotherByteLater",
     {kReadId, {0xFA, 0xF8, 0x00, 0x01}},
     115200,
     false,
     "trace line 5: expected FA F8 00 00 00 06 FF 01 01 1E 02 03, received FA F8 00 01; no more "
     "answers"},
    {"AFrameCutShort",
     {{0xFA, 0xF8, 0x00}},
     115200,
     true,
     "trace line 2: expected FA F8 00 11 00 05 FF 1B 00 43 5F, received only FA F8 00; no more "
     "answers"},
    {"BeyondTheTrace",
     {kReadId, kSetPower, {0xFA}},
     115200,
     false,
     "trace line 7: the trace ends here; received FA; no more answers"},
    {"AnotherBaudRate",
     {kReadId},
     9600,
     false,
     "trace line 1: recorded at 115200 baud, the line is at 9600 baud; no more answers"},
};

class TraceReplayDiffers : public testing::TestWithParam<DifferenceCase> {};

TEST_P(TraceReplayDiffers, SaysWhereAndAnswersNoMore) {
    sim::TraceReplay replay(trace(), false);
    for (const Bytes& frame : GetParam().frames) replay.receive(frame, GetParam().baud);
    if (GetParam().idle) replay.lineIdle();
    EXPECT_EQ(replay.difference(), GetParam().difference);
    EXPECT_FALSE(replay.hasPendingInput());
    // Not even the trace's own next frame is answered now.
    EXPECT_TRUE(replay.receive(kReadId, GetParam().baud).emissions.empty());
    EXPECT_TRUE(replay.receive(kSetPower, GetParam().baud).emissions.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceReplayDiffers, testing::ValuesIn(kDifferences),
                         [](const auto& info) { return std::string(info.param.name); });

// The rate is the client's at its first frame; closing gives the line back at another one,
// perhaps before its last frame has been read.
TEST(TraceReplay, TheRateIsCheckedAtASessionsFirstFrame) {
    sim::TraceReplay replay(trace(), false);
    replay.receive(kReadId, 115200);
    EXPECT_FALSE(replay.receive(kSetPower, 38400).emissions.empty());
    EXPECT_EQ(replay.difference(), "");
}

}  // namespace
