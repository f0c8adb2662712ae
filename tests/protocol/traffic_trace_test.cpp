/*
 * Checks the trace of the reader's serial line from the single frame up to the written file. The
 * first tests take the pure functions: naming a command from its bytes, finding the status in a
 * reply, laying out a line and choosing file names. The TracingPort tests then run real protocol
 * calls through a TracingSerialPort that wraps a scripted fake port and writes to a string, and
 * compare the recorded lines with the traffic. The last ones make the trace itself fail, on a full
 * disk and on a path that cannot be created.
 */
#include "protocol/traffic_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/rfid.h"
#include "protocol/tracing_serial_port.h"
#include "tests/protocol/wire.h"
#include "tests/support/fake_serial_port.h"

namespace {

using namespace std::chrono_literals;
using traffic_trace::CommandFrame;
using traffic_trace::Direction;
using wire::Bytes;

struct FrameCase {
    std::string name;
    Bytes frame;
    // Empty when the bytes must not decode. Otherwise the size is that of the whole reply: reading
    // 20 data bytes expects 29, the 20 plus six header bytes, a status byte and two of CRC. It is
    // 0 for the stop bytes and for Inventory, which have no reply of a set size.
    std::optional<CommandFrame> command;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrameCase; a failure then prints the case's name in place of a dump of the object.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

// Frames restated from the protocol's command table.
const FrameCase kFrames[] = {
    {"ReadId",
     {0xFA, 0xF8, 0x00, 0x11, 0x00, 0x05, 0xFF, 0x1B, 0x00, 0x43, 0x5F},
     CommandFrame{"Read_ID", 10}},
    {"ReadVersion",
     {0xFA, 0xF8, 0x00, 0x06, 0x00, 0x05, 0xFF, 0x05, 0x00, 0xB1, 0xE6},
     CommandFrame{"Read_Version", 12}},
    {"ReadStatus",
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF9, 0xFE, 0x00, 0x02, 0xFA, 0x08},
     CommandFrame{"Read_Status", 11}},
    {"ReadParameter",
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF8, 0x0B, 0x00, 0x0A, 0x05, 0x16},
     CommandFrame{"Read_Parameter", 19}},
    {"ReadReaderDataOf20",
     wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF4, 0x14, 0x00, 20}),
     CommandFrame{"Read_Reader_data", 29}},
    {"ReadGen2",
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x05, 0xFF, 0x25, 0x00, 0xEE, 0x85},
     CommandFrame{"Read_Gen2", 16}},
    {"Read472Wg",
     {0xF8, 0xFA, 0x00, 0x13, 0x00, 0x09, 0x72, 0x65, 0x61, 0x64, 0xE7, 0x0C},
     CommandFrame{"Read_472_WG", 15}},
    {"SetPower30",
     {0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 0x1E, 0x02, 0x03},
     CommandFrame{"Set_Power", 9}},
    {"SetArea29", wire::withCrc({0xFA, 0xF8, 0x00, 0x09, 0x00, 0x07, 0xFF, 0x07, 0x01, 0x03}),
     CommandFrame{"Set_Area_29", 9}},
    {"SetGroupArea",
     wire::withCrc({0xFA, 0xF8, 0x00, 0x09, 0x00, 0x07, 0xFF, 0x07, 0x01, 0x00, 0x03}),
     CommandFrame{"Set_Group_Area", 9}},
    {"SetFreq",
     wire::withCrc(
         {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x0A, 0xFF, 0x1F, 0x01, 0xF9, 0x03, 0x0D, 0xC6, 0x6E}),
     CommandFrame{"Set_Freq", 9}},
    {"Set472Wg",
     wire::withCrc({0xF8, 0xFA, 0x00, 0x0B, 0x00, 0x0B, 0x73, 0x65, 0x74, 1, 0, 1, 3, 1, 44}),
     CommandFrame{"Set_472_WG", 9}},
    {"Inventory",
     {0xFA, 0xF8, 0x00, 0x05, 0x00, 0x06, 0xFF, 0x1D, 0x01, 0x01, 0xAE, 0x78},
     CommandFrame{"Inventory", 0, true}},
    {"SetMatch",
     {0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x06, 0xFF, 0x08, 0x01, 0x01, 0x34, 0x63},
     CommandFrame{"Set_Match", 9}},
    {"SingleMatchOfThreeChannels",
     wire::withCrc({0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0A, 0xFF, 0x21, 0x01, 3, 0, 4, 9, 0x01}),
     CommandFrame{"single_Match", 9}},
    {"UpdateErase",
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x16, 0x01, 0, 1, 127, 255}),
     CommandFrame{"Update_erase", 9}},
    {"UpdateDataOfFourBytes",
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x07, 0xFF, 0x0A, 0x0B, 0x0C, 0x0D}),
     CommandFrame{"Update_data", 9}},
    {"StopProbe", {0xFA}, CommandFrame{"Reader_stop", 0}},
    {"StopRelease", {0xF8}, CommandFrame{"Reader_stop", 0}},
    {"BadCrc", {0xFA, 0xF8, 0x00, 0x11, 0x00, 0x05, 0xFF, 0x1B, 0x00, 0x43, 0x5E}, std::nullopt},
    {"CutShort", {0xFA, 0xF8, 0x00, 0x11, 0x00, 0x05, 0xFF, 0x1B}, std::nullopt},
    {"UnknownCommandByte", wire::withCrc({0xFA, 0xF8, 0x00, 0x11, 0x00, 0x05, 0xFF, 0x7E, 0x00}),
     std::nullopt},
    {"Empty", {}, std::nullopt},
};

class DecodeCommand : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DecodeCommand, NamesTheTablesCommandAndItsReplySize) {
    EXPECT_EQ(traffic_trace::decodeCommand(GetParam().frame), GetParam().command);
}

// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Frames, DecodeCommand, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return info.param.name; });

// The status is the third byte from the end, ahead of the two CRC bytes, so its offset moves with
// the data: 6 in a reply of 9 bytes, 7 in one of 10.
TEST(ReplyStatus, IsTheStatusByteOfAWholeReplyWithAGoodCrc) {
    const CommandFrame setting{"Set_Power", 9};
    EXPECT_EQ(traffic_trace::replyStatus(setting, Bytes{0, 0, 0, 0, 0, 0, 0x01, 0xE1, 0xEF}), 1);
    EXPECT_EQ(traffic_trace::replyStatus(setting, wire::reply({}, 0x02)), 2);
    // Same reply with the last CRC byte changed from EF to EE.
    EXPECT_EQ(traffic_trace::replyStatus(setting, Bytes{0, 0, 0, 0, 0, 0, 0x01, 0xE1, 0xEE}),
              std::nullopt);
    // Eight of the nine bytes: the status is already there, but without the full CRC it must not
    // be reported.
    EXPECT_EQ(traffic_trace::replyStatus(setting, Bytes{0, 0, 0, 0, 0, 0, 0x01, 0xE1}),
              std::nullopt);
    EXPECT_EQ(traffic_trace::replyStatus(CommandFrame{"Read_ID", 10}, wire::reply({0x05}, 0x01)),
              1);
    // The bytes form a valid reply, yet Inventory has no reply of a set size to measure them
    // against, so no status is given.
    EXPECT_EQ(traffic_trace::replyStatus(CommandFrame{"Inventory", 0, true}, wire::reply({}, 1)),
              std::nullopt);
}

// The time is right-aligned in ten columns, so 1234 gets six blanks in front. Two blanks separate
// the bytes from the note, and an empty note must leave no trailing blanks.
TEST(BurstLine, HasTheTimeDirectionBytesAndNote) {
    EXPECT_EQ(traffic_trace::burstLine(1234us, Direction::ToReader, Bytes{0xFA, 0x0B}, "Read_ID"),
              "      1234 tx FA 0B  Read_ID");
    EXPECT_EQ(traffic_trace::burstLine(0us, Direction::FromReader, Bytes{0x01}, ""),
              "         0 rx 01");
    EXPECT_EQ(traffic_trace::eventLine(5us, "close"), "         5 -- close");
}

// A leading /dev/ is dropped and the slashes left become dashes, so /dev/pts/3 gives pts-3 while
// /tmp/port keeps its first slash as a dash.
TEST(TracePathForPort, PutsThePortsNameBeforeTheExtension) {
    EXPECT_EQ(traffic_trace::tracePathForPort("trace.log", "/dev/ttyUSB0"), "trace.ttyUSB0.log");
    // The dot in the directory a.b is no extension, so the port's name goes at the end.
    EXPECT_EQ(traffic_trace::tracePathForPort("/tmp/a.b/trace", "/dev/pts/3"),
              "/tmp/a.b/trace.pts-3");
    // A dot that begins the file name starts no extension either.
    EXPECT_EQ(traffic_trace::tracePathForPort("logs/.trace", "/tmp/port"), "logs/.trace.-tmp-port");
}

struct TracePathsCase {
    const char* name;
    std::vector<std::string> ports;
    // In the order of `ports`: files[i] is the trace of ports[i]. With one port the asked name
    // stays unchanged; with several, each gets its port's name and, where that is taken, a number
    // from 2 upwards.
    std::vector<std::string> files;
};

void PrintTo(const TracePathsCase& c, std::ostream* os) {
    *os << c.name;
}

const TracePathsCase kTracePathsCases[] = {
    {"OnePortKeepsTheNameAsked", {"/dev/pts/1"}, {"trace.log"}},
    {"DistinctNamesStayAsTheyAre",
     {"/dev/ttyUSB0", "/dev/ttyUSB1"},
     {"trace.ttyUSB0.log", "trace.ttyUSB1.log"}},
    {"AbsoluteAndRelativeOfTheSameName",
     {"/dev/pts/1", "pts/1"},
     {"trace.pts-1.log", "trace.pts-1.2.log"}},
    {"SlashAndDashMeetInOneName",
     {"/tmp/x/y", "/tmp/x-y", "/tmp/x/y"},
     {"trace.-tmp-x-y.log", "trace.-tmp-x-y.2.log", "trace.-tmp-x-y.3.log"}},
    // The number chosen for the second must not take the name the third has of its own.
    {"ANumberedNameIsTakenToo",
     {"a", "a", "a.2"},
     {"trace.a.log", "trace.a.2.log", "trace.a.2.2.log"}},
};

class TracePathsForPorts : public testing::TestWithParam<TracePathsCase> {};

TEST_P(TracePathsForPorts, GivesEveryPortAFileOfItsOwn) {
    // All cases start from trace.log, so a repeated port such as /tmp/x/y still has to get a
    // second file, or two traces would write over each other.
    EXPECT_EQ(traffic_trace::tracePathsForPorts("trace.log", GetParam().ports), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(Cases, TracePathsForPorts, testing::ValuesIn(kTracePathsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of a recorded line without its timestamp.
std::vector<std::string> withoutTimes(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream text(trace);
    for (std::string line; std::getline(text, line);) {
        // Ten places of right-aligned microseconds, then a space.
        const bool stamped =
            line.size() > 11 && line[9] >= '0' && line[9] <= '9' && line[10] == ' ' &&
            line.substr(0, 10).find_first_not_of(" 0123456789") == std::string::npos;
        EXPECT_TRUE(stamped) << line;
        // Columns 0 to 9 hold the time and column 10 the blank, so the direction starts at 11.
        lines.push_back(line.substr(11));
    }
    return lines;
}

// Wires a tracing port to a fake line and a string stream, already opened, so that the first
// recorded line in each test is the open event at index 0.
class TracingPort : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds kReadTimeout{100};

    void SetUp() override {
        auto fake = std::make_unique<FakeSerialPort>();
        // Closed first so that the open below goes through the tracing port and is recorded.
        fake->close();
        // The raw pointer is taken before the move. Both `fake_` and `trace_` point to objects
        // handed to `port_` and may be used only while it lives.
        fake_ = fake.get();
        auto stream = std::make_unique<std::ostringstream>();
        trace_ = stream.get();
        port_ = std::make_unique<TracingSerialPort>(std::move(fake), std::move(stream));
        // Name and baud rate are set before open() because the open line prints both.
        port_->setPortName("/dev/ttyUSB0");
        port_->setBaudRate(115200);
        port_->open();
    }

    FakeSerialPort* fake_ = nullptr;
    std::ostringstream* trace_ = nullptr;
    std::unique_ptr<TracingSerialPort> port_;
};

TEST_F(TracingPort, ReadParameterRoundTripIsTheFrameAndTheReplyAsSent) {
    // Ten data bytes plus six of header, the status and two of CRC make the 19 bytes that
    // Read_Parameter waits for.
    const Bytes reply = wire::reply({30, 181, 1, 244, 2, 0x00, 97, 8, 255, 0}, 0x01);
    ASSERT_EQ(reply.size(), 19u);
    fake_->queueReplyPerWrite(reply);
    int32_t flag = 0;
    std::vector<uint32_t> words(30, 0);
    rfid::write::Read_Parameter(*port_, flag, words, kReadTimeout);
    EXPECT_EQ(flag, 1);
    port_->close();
    // The expected hex comes from burstLine() with its first 14 characters cut off: ten columns of
    // time, a blank, the direction and another blank.
    EXPECT_EQ(
        withoutTimes(trace_->str()),
        (std::vector<std::string>{
            "-- open /dev/ttyUSB0 115200 baud",
            "tx FA F8 00 13 00 09 FF 1F 00 F8 0B 00 0A 05 16  Read_Parameter",
            "rx " + traffic_trace::burstLine(0us, Direction::FromReader, reply, "").substr(14) +
                "  Read_Parameter status 1",
            "-- close",
        }));
    // What the port wrote is exactly what the trace says went to the reader.
    ASSERT_EQ(fake_->writes().size(), 1u);
    EXPECT_EQ(fake_->writes()[0], (Bytes{0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF8,
                                         0x0B, 0x00, 0x0A, 0x05, 0x16}));
}

// One byte of Set_Power's nine is missing. The eight that came must still be written out before
// the time-out event, and with no status note, as the reply was never completed.
TEST_F(TracingPort, ReplyCutShortEndsWithTheTimeOut) {
    fake_->queueReplyPerWrite(Bytes{0, 0, 0, 0, 0, 0, 0x01, 0xE1});
    int32_t flag = 0;
    rfid::write::Set_Power(*port_, 30, flag, kReadTimeout);
    EXPECT_EQ(flag, 5);
    const auto lines = withoutTimes(trace_->str());
    // Open, frame, partial reply and time-out; the port is not closed here, so no close line
    // follows.
    ASSERT_EQ(lines.size(), 4u) << trace_->str();
    EXPECT_EQ(lines[1], "tx FA F8 00 00 00 06 FF 01 01 1E 02 03  Set_Power");
    EXPECT_EQ(lines[2], "rx 00 00 00 00 00 00 01 E1");
    EXPECT_EQ(lines[3], "-- no byte within 100 ms");
}

TEST_F(TracingPort, TagLinesAreOneLineEachAndDroppedInputIsShown) {
    rfid::write::Inventory(*port_);
    // Two tag lines of four bytes each, ended by 0D 0A, and one byte that begins a third. The loop
    // reads exactly the first eight, which leaves the E to be dropped.
    fake_->queueInput({'A', 'B', 0x0D, 0x0A, 'C', 'D', 0x0D, 0x0A, 'E'});
    for (int i = 0; i < 8; ++i) port_->readByte(kReadTimeout);
    port_->readAndDropPendingInput();
    const auto lines = withoutTimes(trace_->str());
    // Bytes are read one at a time but recorded by line: after Inventory each 0D 0A ends an rx
    // line. With the open, the command and the dropped byte that makes five.
    ASSERT_EQ(lines.size(), 5u) << trace_->str();
    EXPECT_EQ(lines[1], "tx FA F8 00 05 00 06 FF 1D 01 01 AE 78  Inventory");
    EXPECT_EQ(lines[2], "rx 41 42 0D 0A");
    EXPECT_EQ(lines[3], "rx 43 44 0D 0A");
    EXPECT_EQ(lines[4], "rx 45  dropped");
}

TEST_F(TracingPort, TimestampsCountMicrosecondsFromTheOpen) {
    fake_->queueReplyPerWrite(wire::reply({0x05}, 0x01));
    int32_t flag = 0;
    std::vector<uint32_t> words(30, 0);
    rfid::write::Read_ID(*port_, flag, words, kReadTimeout);
    std::istringstream text(trace_->str());
    std::vector<long long> times;
    // stoll() skips the leading blanks and stops at the blank after the number, so it yields just
    // the timestamp.
    for (std::string line; std::getline(text, line);) times.push_back(std::stoll(line));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], 0);
    EXPECT_LE(times[1], times[2]);
    // Ten seconds is far more than the exchange needs, so a slow machine passes, while times
    // counted from some distant start instead of the open would not.
    EXPECT_LT(times[2], 10'000'000);
}

// A trace that takes `room` bytes, then fails as a full disk does.
class FillingBuffer : public std::streambuf {
public:
    explicit FillingBuffer(size_t room) : room_(room) {}
    std::string taken;

protected:
    // Takes what still fits and returns that count. With room for 60 and 55 taken, a write of 10
    // stores 5 and returns 5, and the short count makes the ostream set its bad bit. errno carries
    // the reason, which the stream state cannot; the test expects its text in the report. `taken`
    // never grows past `room_`, so the subtraction cannot wrap.
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const auto fits = std::min(static_cast<size_t>(count), room_ - taken.size());
        taken.append(bytes, fits);
        if (fits < static_cast<size_t>(count)) errno = ENOSPC;
        return static_cast<std::streamsize>(fits);
    }
    // The buffer has no put area, so single characters arrive here; they go through xsputn() to
    // share its limit and its errno.
    int_type overflow(int_type c) override {
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    size_t room_;
};

class FillingStream : public std::ostream {
public:
    // The base is constructed before `buffer` exists, so it starts with no buffer at all. rdbuf()
    // then attaches the finished one and clears the bad bit that the null buffer had set.
    explicit FillingStream(size_t room) : std::ostream(nullptr), buffer(room) { rdbuf(&buffer); }
    FillingBuffer buffer;
};

TEST(TracingPortOnAFullDisk, SaysOnceWhyTheTraceIsIncompleteAndTheLineWorksOn) {
    auto fake = std::make_unique<FakeSerialPort>();
    fake->close();
    FakeSerialPort* line = fake.get();
    auto stream = std::make_unique<FillingStream>(60);  // the open line and a little more
    // Refers into the stream that `port` is about to own, so it is valid only as long as the port
    // is.
    const FillingBuffer& trace = stream->buffer;
    // Declared before `port`, so it outlives the port whose callback refers to it.
    std::vector<std::string> reports;
    TracingSerialPort port(std::move(fake), std::move(stream), "/full/trace.log",
                           [&reports](const std::string& text) { reports.push_back(text); });
    port.setPortName("/dev/ttyUSB0");
    port.open();
    // The open line fits in the 60 bytes, so the failure has to come from a later line.
    EXPECT_TRUE(port.traceFailure().empty());
    // Several exchanges after the disk is full show that the report is not repeated, and that each
    // reply still reaches its caller.
    for (int k = 0; k < 3; ++k) {
        line->queueReplyPerWrite(wire::reply({0x05}, 0x01));
        int32_t flag = 0;
        std::vector<uint32_t> words(30, 0);
        rfid::write::Read_ID(port, flag, words, 0ms);
        EXPECT_EQ(flag, 1) << "the trace's failure is no failure of the line";
    }
    port.close();
    const std::string expected =
        "trace file /full/trace.log: writing failed: No space left on device; the trace is "
        "incomplete";
    EXPECT_EQ(reports, std::vector<std::string>{expected});
    EXPECT_EQ(port.traceFailure(), expected);
    // The line that met the limit was stored in part: the trace is filled to its last byte and
    // holds no more.
    EXPECT_EQ(trace.taken.size(), 60u);
}

TEST(WrapWithTrace, FileThatCannotBeCreatedIsNamed) {
    try {
        wrapWithTrace(std::make_unique<FakeSerialPort>(), "/nonexistent-dir/trace.log");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The message has to carry the path, so that the user can tell which file could not be
        // made.
        EXPECT_NE(std::string(error.what()).find("/nonexistent-dir/trace.log"), std::string::npos);
    }
}

}  // namespace
