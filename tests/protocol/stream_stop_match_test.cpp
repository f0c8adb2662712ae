// SPDX-License-Identifier: Apache-2.0
// The stop handshake, the tag line reader, the matching commands and the firmware transfer's
// time-outs.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/rfid.h"
#include "tests/protocol/wire.h"
#include "tests/support/fake_serial_port.h"

namespace {

using namespace std::chrono_literals;
using wire::Bytes;

// Shared between recordPause and the tests at namespace scope, because setPauseFunction is handed
// a plain function pointer, which cannot carry captured state. SetUp empties it, so each fixture
// test sees only its own pauses.
std::vector<std::chrono::milliseconds> recordedPauses;

void recordPause(std::chrono::milliseconds duration) {
    recordedPauses.push_back(duration);
}

// Keeps the release pause virtual: the handshake's 1000 ms are recorded, not slept.
class StopHandshake : public ::testing::Test {
protected:
    void SetUp() override {
        recordedPauses.clear();
        rfid::setPauseFunction(&recordPause);
    }
    // A null pointer brings the real pause back. Without this reset, later tests in the same
    // process would go on recording pauses instead of waiting them out.
    void TearDown() override { rfid::setPauseFunction(nullptr); }

    // A reader that answers the first `answered` probes with one byte each.
    static void answerProbes(FakeSerialPort& port, int answered) {
        // The handler outlives this call, so the countdown lives on the heap. The lambda's own
        // copy of the pointer is const, but the int it points to can still be decremented.
        auto remaining = std::make_shared<int>(answered);
        port.setWriteHandler([remaining](FakeSerialPort& p, std::span<const uint8_t> frame) {
            // Only a lone 0xFA uses up an answer. The release byte 0xF8 is a one-byte write too,
            // but it gets no reply and leaves the count alone.
            if (frame.size() == 1 && frame[0] == 0xFA && *remaining > 0) {
                --*remaining;
                // The answer is queued from inside the write, so it is already there when the
                // handshake reads after its probe. Once the count is used up, the same read runs
                // into its time-out.
                p.queueInput({0x33});
            }
        });
    }

    // Compares whole writes, so a 0xFA at the head of a longer frame is not counted as a probe.
    static size_t probesWritten(const FakeSerialPort& port) {
        size_t probes = 0;
        for (const auto& w : port.writes()) probes += (w == Bytes{0xFA});
        return probes;
    }
};

// Silence is the success signal here: the read after the probe times out once at 500 ms, and that
// ends the probing. Then 0xF8 goes out, the 1000 ms pause follows and flag becomes 1. cheakCRCbuff
// carries the same result as flag.
TEST_F(StopHandshake, SilentReaderIsReleasedAfterOneProbeAndTheFullPause) {
    FakeSerialPort port;
    int32_t flag = -1;
    rfid::write::Reader_stop(port, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(rfid::cheakCRCbuff.load(), 1);
    EXPECT_EQ(port.writes(), (std::vector<Bytes>{{0xFA}, {0xF8}}));
    EXPECT_EQ(port.timeoutsHit(), std::vector<std::chrono::milliseconds>{500ms});
    EXPECT_EQ(port.lastReadTimeout(), 500ms);
    EXPECT_EQ(recordedPauses, std::vector<std::chrono::milliseconds>{1000ms});
}

// If the five queued bytes survived until the first read, they would look like an answer and force
// at least a second probe. A single probe therefore shows that the input was emptied beforehand.
TEST_F(StopHandshake, EmptiesBothBuffersBeforeTheFirstProbe) {
    FakeSerialPort port;
    port.queueInput({0x41, 0x42, 0x43, 0x0D, 0x0A});
    int32_t flag = -1;
    rfid::write::Reader_stop(port, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(port.discardOutputCalls(), 1);
    EXPECT_EQ(port.discardInputCalls(), 1);
    // Stale tag bytes did not count as an answer to a probe.
    EXPECT_EQ(probesWritten(port), 1u);
}

// Upper edge of the probe limit: 2999 answers plus one silent probe make 3000, and the silence on
// that last one still leads to the release byte, the pause and flag 1.
TEST_F(StopHandshake, ReaderFallingSilentOnTheLastProbeIsStillReleased) {
    FakeSerialPort port;
    answerProbes(port, 2999);
    int32_t flag = -1;
    rfid::write::Reader_stop(port, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(probesWritten(port), 3000u);
    EXPECT_EQ(port.writes().back(), Bytes{0xF8});
    EXPECT_EQ(recordedPauses.size(), 1u);
}

// The reader has far more answers than the limit allows, so it never falls silent. After 3000
// probes with one byte read for each, the handshake ends with 6, sending no 0xF8 and making no
// pause.
TEST_F(StopHandshake, StopHandshakeGivesUpAfter3000AnsweredProbes) {
    FakeSerialPort port;
    answerProbes(port, 1000000);
    int32_t flag = -1;
    rfid::write::Reader_stop(port, flag);
    EXPECT_EQ(flag, 6);
    EXPECT_EQ(rfid::cheakCRCbuff.load(), 6);
    EXPECT_EQ(probesWritten(port), 3000u);
    EXPECT_EQ(port.writes().size(), 3000u);  // no release byte
    EXPECT_EQ(port.bytesRead(), 3000u);
    EXPECT_TRUE(recordedPauses.empty());
    EXPECT_EQ(port.lastReadTimeout(), 500ms);
}

// A time-out is part of the handshake, but a port failure leaves it as an exception. flag then
// still holds the caller's -1, so a caller has to take the outcome from the exception and not from
// flag.
TEST_F(StopHandshake, LetsAPortFailureThrough) {
    FakeSerialPort port;
    answerProbes(port, 10);
    port.hangUpAfter(5);
    int32_t flag = -1;
    EXPECT_THROW(rfid::write::Reader_stop(port, flag), SerialPortError);
    EXPECT_EQ(flag, -1);
}

// Stands outside the fixture because it needs the real pause, and so takes at least a second to
// run. Only a lower bound is checked, since a sleep may overrun on a busy machine.
TEST(StopHandshakeRealPause, WaitsTheWholeSecondBeforeReturning) {
    rfid::setPauseFunction(nullptr);
    FakeSerialPort port;
    int32_t flag = -1;
    const auto start = std::chrono::steady_clock::now();
    rfid::write::Reader_stop(port, flag);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_EQ(flag, 1);
}

// Tag lines: `stream` is what the reader sends; `line` the words delivered.
struct TagCase {
    // Becomes part of the test's name, so it must be unique within its table and use only letters,
    // digits and underscores.
    std::string name;
    Bytes stream;
    int32_t result;
    Bytes line;        // the delivered words (result 1), or what data holds afterwards
    size_t bytesRead;  // how far into the stream Read_Tag went
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TagCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const TagCase& c, std::ostream* os) {
    *os << c.name;
}

Bytes crlf(const std::string& s) {
    Bytes b = wire::text(s);
    b.push_back(0x0D);
    b.push_back(0x0A);
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::string k24 = "E20000172211010118905C4A";
const std::string k48 = "E20000172211010118905C4AE2801105200075C2A8F90A12";

// The byte counts follow from the streams: a 24-character line with CR LF is 26 bytes, and a
// skipped ten-character line adds 12, giving 38. With "ABC" after the skipped line it is 12 + 5 =
// 17. The two ways of giving up differ in what data holds: 199 bytes without a line end leave its
// words at zero, while after a skipped line the bytes go straight into data until 51 words are
// full.
const TagCase kTagCases[] = {
    {"TwentyFourCharactersAndCrLf", concat({crlf(k24), crlf(k24)}), 1, crlf(k24), 26},
    {"FortyEightCharactersAndCrLf", crlf(k48), 1, crlf(k48), 50},
    {"ShortLineIsSkippedAndTheNextDelivered", concat({crlf("0123456789"), crlf(k24)}), 1, crlf(k24),
     38},
    {"StreamStartingWithLfDeliversTheLineAfterIt", concat({Bytes{0x0A}, crlf(k24)}), 1, crlf(k24),
     27},
    {"LineAfterASkippedOneIsDeliveredWhateverItsLength", concat({crlf("0123456789"), crlf("ABC")}),
     1, crlf("ABC"), 17},
    {"LfWithoutCrIsNoLineEnd",
     concat({wire::text(std::string(25, 'A')), Bytes{0x0A}, wire::text("B"),
             crlf(std::string(21, 'C'))}),
     1,
     concat({wire::text(std::string(25, 'A')), Bytes{0x0A}, wire::text("B"),
             crlf(std::string(21, 'C'))}),
     50},
    {"CrWithoutLfIsNoLineEnd",
     concat({wire::text(std::string(10, 'A')), Bytes{0x0D}, crlf(std::string(13, 'B'))}), 1,
     concat({wire::text(std::string(10, 'A')), Bytes{0x0D}, crlf(std::string(13, 'B'))}), 26},
    {"NoLineEndIn199BytesGivesUp", Bytes(250, 'A'), 2, Bytes(51, 0x00), 199},
    {"DirectLineWithoutEndGivesUpAfter51Bytes", concat({crlf("01"), Bytes(100, 'A')}), 2,
     Bytes(51, 'A'), 4 + 51},
};

class TagLine : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagLine, IsDeliveredOrSkippedAsTheLineRulesSay) {
    const TagCase& c = GetParam();
    FakeSerialPort port;
    port.queueInput(c.stream);
    // Larger than the 51 words Read_Tag fills at most in these cases, so the word just behind the
    // expected content exists and can be checked for an overrun.
    std::vector<uint32_t> data(60, 0);
    int32_t flag = -1;
    rfid::write::Read_Tag(port, flag, data, 0ms);
    EXPECT_EQ(flag, c.result);
    EXPECT_EQ(port.bytesRead(), c.bytesRead);
    // Read_Tag stores one byte per 32-bit word, so the expected bytes are widened before
    // comparing.
    EXPECT_EQ(std::vector<uint32_t>(data.begin(), data.begin() + c.line.size()),
              std::vector<uint32_t>(c.line.begin(), c.line.end()));
    EXPECT_EQ(data[c.line.size()], 0u);
}

// Compares all 51 words, including those behind a short line, so a read split at any byte must
// leave the same data and result as one that gets the stream in one piece.
TEST_P(TagLine, IsTheSameWhetherTheStreamArrivesAtOnceOrByteByByte) {
    const TagCase& c = GetParam();
    FakeSerialPort atOnce;
    FakeSerialPort byteByByte;
    atOnce.queueInput(c.stream);
    byteByByte.queueTrickle(c.stream);
    std::vector<uint32_t> dataAtOnce(51, 0);
    std::vector<uint32_t> dataByteByByte(51, 0);
    int32_t flagAtOnce = -1;
    int32_t flagByteByByte = -1;
    rfid::write::Read_Tag(atOnce, flagAtOnce, dataAtOnce, 0ms);
    rfid::write::Read_Tag(byteByByte, flagByteByByte, dataByteByByte, 0ms);
    EXPECT_EQ(flagAtOnce, flagByteByByte);
    EXPECT_EQ(dataAtOnce, dataByteByByte);
}

INSTANTIATE_TEST_SUITE_P(Cases, TagLine, ::testing::ValuesIn(kTagCases),
                         [](const ::testing::TestParamInfo<TagCase>& info) {
                             return info.param.name;
                         });

// Ten characters and no line end: the read for the next byte times out, and the exception reaches
// the caller, where Set_Match would turn it into a flag value. Read_Tag only listens, hence no
// writes.
TEST(TagLineTimeOut, ReachesTheCallerAsATimeOutError) {
    FakeSerialPort port;
    port.queueInput(wire::text("E200001722"));
    std::vector<uint32_t> data(51, 0);
    int32_t flag = -1;
    EXPECT_THROW(rfid::write::Read_Tag(port, flag, data, 5000ms), SerialTimeoutError);
    EXPECT_EQ(port.timeoutsHit(), std::vector<std::chrono::milliseconds>{5000ms});
    EXPECT_TRUE(port.writes().empty());
}

struct MatchRangeCase {
    std::string name;
    int32_t count;
    int32_t result;
};

void PrintTo(const MatchRangeCase& c, std::ostream* os) {
    *os << c.name;
}

class SingleMatchRange : public ::testing::TestWithParam<MatchRangeCase> {};

// A reply is queued although none should be used: a command that wrongly went ahead would consume
// it, and bytesRead would show that. The array holds 64 bytes, so a count of 1 << 30 must be
// refused before the channels are read.
TEST_P(SingleMatchRange, RefusesACountOutsideOneTo37WithoutSending) {
    const MatchRangeCase& c = GetParam();
    const Bytes channels(64, 0x01);
    FakeSerialPort port;
    port.queueInput(wire::reply({}, 0x01));
    int32_t flag = -1;
    rfid::write::single_Match(port, channels.data(), c.count, flag, 0ms);
    EXPECT_EQ(flag, c.result);
    EXPECT_TRUE(port.writes().empty());
    EXPECT_EQ(port.bytesRead(), 0u);
}

// 38 is the first count above the range and 0 the first below it. Too many gives 3, too few gives
// 4.
INSTANTIATE_TEST_SUITE_P(Counts, SingleMatchRange,
                         ::testing::Values(MatchRangeCase{"ThirtyEightIsAbove", 38, 3},
                                           MatchRangeCase{"LargeIsAbove", 1 << 30, 3},
                                           MatchRangeCase{"ZeroIsBelow", 0, 4},
                                           MatchRangeCase{"NegativeIsBelow", -5, 4}),
                         [](const ::testing::TestParamInfo<MatchRangeCase>& info) {
                             return info.param.name;
                         });

// The reply is built with 0x02, not 0x01, to show that flag takes its value from the
// acknowledgement. In the frame the count 0x03 stands directly before the three channels.
TEST(SingleMatch, SendsTheChannelFrameAndTakesTheAcknowledgement) {
    FakeSerialPort port;
    port.queueInput(wire::reply({}, 0x02));
    const uint8_t channels[] = {0x00, 0x04, 0x09};
    int32_t flag = -1;
    rfid::write::single_Match(port, channels, 3, flag, 0ms);
    EXPECT_EQ(flag, 2);
    EXPECT_EQ(port.written(), wire::withCrc({0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0A, 0xFF, 0x21, 0x01,
                                             0x03, 0x00, 0x04, 0x09, 0x01}));
}

struct MatchFailure {
    std::string name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*arrange)(FakeSerialPort& port);
    int32_t result;
};

void PrintTo(const MatchFailure& c, std::ostream* os) {
    *os << c.name;
}

class SetMatchFailure : public ::testing::TestWithParam<MatchFailure> {};

// Set_Match turns every failure in the table into a flag value: 0 when the port closes, is
// interrupted or fails to write, and 5 when the acknowledgement does not come in time.
TEST_P(SetMatchFailure, NeverThrowsAndReportsTheFailure) {
    FakeSerialPort port;
    GetParam().arrange(port);
    int32_t flag = -1;
    EXPECT_NO_THROW(rfid::write::Set_Match(port, flag, 0ms));
    EXPECT_EQ(flag, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SetMatchFailure,
    ::testing::Values(
        MatchFailure{"ClosedBeforeTheFrame", [](FakeSerialPort& p) { p.close(); }, 0},
        MatchFailure{"ClosedWhileWaiting",
                     [](FakeSerialPort& p) {
                         // Closing from the write handler puts the failure after the frame was
                         // handed over and before a reply is read, which closing the port up front
                         // cannot reach.
                         p.setWriteHandler(
                             [](FakeSerialPort& q, std::span<const uint8_t>) { q.close(); });
                     },
                     0},
        MatchFailure{"InterruptedWhileWaiting", [](FakeSerialPort& p) { p.interrupt(); }, 0},
        MatchFailure{"WriteFails", [](FakeSerialPort& p) { p.failNextWrite("fake: gone"); }, 0},
        MatchFailure{"NoAcknowledgementInTime", [](FakeSerialPort&) {}, 5}),
    [](const ::testing::TestParamInfo<MatchFailure>& info) { return info.param.name; });

TEST(SetMatch, WaitsWithTheCallersTimeOut) {
    FakeSerialPort port;
    int32_t flag = -1;
    rfid::write::Set_Match(port, flag, 420000ms);
    EXPECT_EQ(port.timeoutsHit(), std::vector<std::chrono::milliseconds>{420000ms});
}

struct TransferCase {
    std::string name;
    // Gives commands with different parameter lists one signature, so that a single test body can
    // run them all.
    void (*send)(SerialPort& port, int32_t& flag);
};

void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareTransfer : public ::testing::TestWithParam<TransferCase> {};

// These commands take no time-out from the caller, so the 5000 ms seen on the port comes from the
// command itself. Unlike in Read_Tag, a silent reader ends in flag 5 and not in an exception.
TEST_P(FirmwareTransfer, SetsFiveSecondsAndReportsASilentReaderAsTimeOut) {
    FakeSerialPort port;
    int32_t flag = -1;
    GetParam().send(port, flag);
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(port.timeoutsHit(), std::vector<std::chrono::milliseconds>{5000ms});
    EXPECT_EQ(port.lastReadTimeout(), 5000ms);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FirmwareTransfer,
    ::testing::Values(TransferCase{"Update_erase",
                                   [](SerialPort& p, int32_t& f) {
                                       rfid::write::Update_erase(p, f, 0, 1, 2, 3);
                                   }},
                      TransferCase{"Update_data_Empty",
                                   [](SerialPort& p, int32_t& f) {
                                       // A null pointer with length 0 is accepted as an empty
                                       // block: the command still gets as far as waiting for its
                                       // acknowledgement.
                                       rfid::write::Update_data(p, f, nullptr, 0);
                                   }},
                      TransferCase{"Update_data_Full",
                                   [](SerialPort& p, int32_t& f) {
                                       const Bytes block(250, 0xA5);
                                       rfid::write::Update_data(p, f, block.data(), 250);
                                   }}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

}  // namespace
