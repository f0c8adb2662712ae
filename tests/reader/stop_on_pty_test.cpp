// SPDX-License-Identifier: Apache-2.0
// Operations against the simulated reader on a pseudo-terminal: the real termios path, real
// time-outs, and stops from another thread while an operation waits for the reader.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "protocol/rfid.h"
#include "reader/operations.h"
#include "tests/firmware/test_images.h"
#include "tests/support/sim_fixture.h"

namespace reader_test {
namespace {

using namespace std::chrono_literals;
using reader::FailureKind;
using Clock = std::chrono::steady_clock;

// Well above a stop's milliseconds, far below the waits the stops cut short.
constexpr auto kStopWithin = 500ms;
// Serves the operations that reach their wait without a handshake. The head start lets the
// operation's thread get into that wait before the stop comes.
constexpr auto kStopAfter = 100ms;
// Past the stop handshake (500 ms probe, 1000 ms pause) and the quick queries after it.
constexpr auto kStopAfterHandshake = 1800ms;

// Tests start with the port already open, which is why the connect test below has to close it
// first.
class OnPty : public quellmark::test::SimulatedReaderTest {
protected:
    // Runs `operation` on its own thread, ends it by `stopIt` after `after`, and returns how
    // long the operation ran after the stop.
    template <class Operation, class Stop>
    Clock::duration stoppedAfter(Operation operation, Stop stopIt,
                                 std::chrono::milliseconds after = kStopAfter) {
        // The async policy forces a real thread. A deferred task would start only at get(), after
        // the stop, and nothing would be waiting when it came.
        auto running = std::async(std::launch::async, operation);
        std::this_thread::sleep_for(after);
        // Taken before the stop is issued, so time spent inside stopIt counts as well.
        const auto stoppedAt = Clock::now();
        stopIt();
        // Waits for the thread and passes on any exception the operation threw. It also makes the
        // `failure` written on that thread visible to the test.
        running.get();
        return Clock::now() - stoppedAt;
    }
};

struct StopRow {
    const char* name;
    // What the reader is slow at, and what the stop ends.
    const char* slowCommand;
    // Must be longer than the operation needs to reach slowCommand, otherwise the stop would hit
    // an earlier step and the check of the last command would fail.
    std::chrono::milliseconds stopAfter;
    // Operations return different result types, so each row reduces its own to a Failure and all
    // rows can share one signature.
    std::function<reader::Failure(SerialPort&, std::stop_token)> run;
};

// A success becomes a default Failure, which lets the caller compare one type whatever the
// operation returned.
reader::Failure failureOf(const auto& outcome) {
    return outcome.ok() ? reader::Failure{} : outcome.failure();
}

// Overrides nothing, so the answers built into ReadEvents apply.
class SilentQuestions : public reader::ReadEvents {};

// Declines questions but supplies a region choice and default settings, so a matching can be
// started without a page.
class TakesNothing : public reader::WriteEvents {
public:
    bool ask(int) override { return false; }
    reader::RegionChoice regionChoice() override { return {"USA", "A", false}; }
    std::optional<reader::WriteSettings> settings(const reader::Identity&) override {
        return reader::WriteSettings{};
    }
};

class NoStop : public reader::FirmwareEvents {
public:
    bool ask(int) override { return true; }
};

// The script has no end of its own: each cycle asks for another read, so the stop has to end the
// stream.
class ReadsForever : public reader::TagStreamEvents {
public:
    reader::TagCycle beginCycle() override { return reader::TagCycle::Read; }
    void lineRead(std::span<const uint32_t>, const std::function<void()>&) override {}
};

// Rows that identify the reader first wait 1800 ms before the stop: the handshake takes 500 + 1000
// = 1500 ms, which leaves 300 ms for the queries that follow. AwaitMatching and TagStream begin
// waiting right away and need only 100 ms.
const std::vector<StopRow> kStopRows{
    {"ReadSettings", "Read_Parameter", kStopAfterHandshake,
     [](SerialPort& port, std::stop_token stop) {
         SilentQuestions events;
         return failureOf(reader::readSettings(port, {}, events, stop));
     }},
    {"AwaitMatching", "Set_Match", kStopAfter,
     [](SerialPort& port, std::stop_token stop) {
         return failureOf(reader::awaitMatching(port, stop));
     }},
    {"SingleChannelMatching", "single_Match", kStopAfterHandshake,
     [](SerialPort& port, std::stop_token stop) {
         TakesNothing events;
         reader::MatchRequest request;
         request.mode = reader::MatchMode::SingleChannel;
         request.channels = std::vector<uint8_t>{0, 1, 2};
         return failureOf(reader::startMatching(port, {}, request, events, stop));
     }},
    {"FirmwareBlock", "Update_data", kStopAfterHandshake,
     [](SerialPort& port, std::stop_token stop) {
         NoStop events;
         // 19 is the model this simulated reader reports and 49 is one above its version 48, as
         // the connect test below shows, so the update can get as far as its data blocks.
         const auto image = firmware_test::makeImage(609, 19, 49);
         return failureOf(reader::updateFirmware(port, image, false, events, stop));
     }},
    {"TagStream", "", kStopAfter,
     [](SerialPort& port, std::stop_token stop) {
         ReadsForever events;
         return failureOf(reader::streamTags(port, events, stop));
     }},
};

// WithParamInterface is used because TestWithParam would bring in a second ::testing::Test base
// beside the one from OnPty.
class StopTest : public OnPty, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopTest, AStopRequestEndsTheWaitAtOnceAndLeavesThePortUsable) {
    const StopRow& row = GetParam();
    if (*row.slowCommand) {
        // A reply due after 30 s cannot explain a return within 500 ms, so only the stop can have
        // ended the wait.
        reader().setDelay(row.slowCommand, 30s);
    } else {
        reader().setTags({});  // after Inventory the reader has nothing to report
    }
    std::stop_source stop;
    reader::Failure failure;

    const auto afterStop = stoppedAfter([&] { failure = row.run(port, stop.get_token()); },
                                        [&] { stop.request_stop(); }, row.stopAfter);

    EXPECT_LT(afterStop, kStopWithin);
    // A stop must not be reported as a reader that failed to answer or as a lost line.
    EXPECT_EQ(failure.kind, FailureKind::Interrupted);
    if (*row.slowCommand) {
        // Shows that the stop landed in the slow exchange itself and that nothing was sent
        // afterwards.
        EXPECT_EQ(reader().commands().back(), row.slowCommand);
    }
    // The stop's interrupt is gone: the next workflow's exchanges read normally.
    reader().setDelay(row.slowCommand, 0ms);
    int32_t status = 0;
    // The port is neither reopened nor cleared here. An interrupt left behind by the operation
    // would make these two exchanges fail.
    rfid::write::Reader_stop(port, status);
    ASSERT_EQ(status, rfid::kResultOk);
    std::array<uint32_t, 30> words{};
    rfid::write::Read_Version(port, status, words, rfid::kStopProbeTimeout);
    EXPECT_EQ(status, rfid::kResultOk);
}

INSTANTIATE_TEST_SUITE_P(Operations, StopTest, ::testing::ValuesIn(kStopRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnPty, AStopDuringTheHandshakesPauseEndsItAtOnce) {
    // The probe waits 500 ms for silence, the release pause 1000 ms after it: at 700 ms the
    // identification sleeps in the pause.
    std::stop_source stop;
    reader::Failure failure;
    reader::FixedAnswers events(true);
    auto running = std::async(std::launch::async, [&] {
        failure = failureOf(
            reader::identify(port, reader::IdentifyFor::Settings, 29, events, stop.get_token()));
    });
    // 700 ms is 200 ms into a pause that lasts until about 1500 ms. Left alone it would run
    // another 800 ms, so the 300 ms limit below can be met only if the sleep is cut short.
    std::this_thread::sleep_for(700ms);
    const auto stoppedAt = Clock::now();
    stop.request_stop();
    running.get();

    EXPECT_LT(Clock::now() - stoppedAt, 300ms);
    EXPECT_EQ(failure.kind, FailureKind::Interrupted);
    // Read_ID must be absent: after an interrupted pause the identification may not go on to its
    // queries.
    EXPECT_EQ(reader().commands(), (std::vector<std::string>{"probe", "release"}));
}

TEST_F(OnPty, ClosingThePortEndsTheMatchingsWaitAsACancel) {
    reader().setDelay("Set_Match", 30s);
    reader::Failure failure;

    const auto afterStop = stoppedAfter([&] { failure = failureOf(reader::awaitMatching(port)); },
                                        [&] { port.close(); });

    EXPECT_LT(afterStop, kStopWithin);
    // No stop token is passed, yet the closed port counts as a cancel here. The tag stream treats
    // the same event as a lost line unless a stop was requested.
    EXPECT_EQ(failure.kind, FailureKind::Interrupted);
}

TEST_F(OnPty, InterruptingThePortEndsAnOperationAsStopped) {
    reader().setDelay("Read_Parameter", 30s);
    reader::Failure failure;

    // This time the interrupt is set on the port directly and no token exists, so the operation
    // has only the port to learn of it from.
    const auto afterStop = stoppedAfter(
        [&] {
            SilentQuestions events;
            failure = failureOf(reader::readSettings(port, {}, events));
        },
        [&] { port.interrupt(); }, kStopAfterHandshake);

    EXPECT_LT(afterStop, kStopWithin);
    EXPECT_EQ(failure.kind, FailureKind::Interrupted);
    EXPECT_EQ(reader().commands().back(), "Read_Parameter");
    // The test set this interrupt itself, outside any stop token, so it also takes it back.
    port.clearInterrupt();
}

TEST_F(OnPty, TheTagStreamShowsTheReadersLinesAndEndsOnAHangUp) {
    reader().configure([](sim::ReaderScenario& s) {
        s.tags.interval = 5ms;
        // 50 * 3 + 10 = 160 bytes leave room for some tag lines before the line goes dead, so both
        // the shown text and the ending can be checked.
        s.hangUpAfterBytesSent = 50 * 3 + 10;
    });
    rfid::write::Inventory(port);
    struct Lines : reader::TagStreamEvents {
        reader::TagCycle beginCycle() override { return reader::TagCycle::Read; }
        void lineRead(std::span<const uint32_t> line, const std::function<void()>&) override {
            std::string text;
            for (uint32_t word : line) {
                // Each word holds one character. The text ends at the carriage return or at the
                // first zero word, so line ends and unused words stay out of the comparison below.
                if (word == '\r' || word == 0) break;
                text.push_back(static_cast<char>(word));
            }
            seen.push_back(text);
        }
        std::vector<std::string> seen;
    } events;

    const auto streamed = reader::streamTags(port, events);

    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.failure().kind, FailureKind::Aborted);
    EXPECT_FALSE(streamed.failure().portReason.empty());
    ASSERT_FALSE(events.seen.empty());
    const auto lines = reader().scenario().tags.lines;
    // Dropping what came while a line was shown may cut the next one: a line is whole or the
    // tail of one.
    for (const auto& text : events.seen) {
        EXPECT_FALSE(text.empty());
        // A whole line passes too, since a string ends with itself. Text from the middle of a line
        // or joined from two lines does not.
        EXPECT_TRUE(lines[0].ends_with(text) || lines[1].ends_with(text)) << text;
    }
}

TEST_F(OnPty, AHangUpDuringTheMatchingCarriesThePortsWords) {
    reader().configure([](sim::ReaderScenario& s) { s.hangUpAfterFrames = 1; });

    const auto matched = reader::awaitMatching(port);

    ASSERT_FALSE(matched.ok());
    EXPECT_EQ(matched.failure().kind, FailureKind::Aborted);
    // Unlike readSettings, which reports message 0 for a lost line, the matching keeps message 29
    // beside the port's words.
    EXPECT_EQ(matched.failure().message, 29);
    EXPECT_NE(matched.failure().portReason.find("was lost"), std::string::npos)
        << matched.failure().portReason;
}

TEST_F(OnPty, ConnectIdentifiesTheSimulatedReader) {
    // Identifying for Connect opens the port itself, so it has to start from a closed one.
    port.close();
    reader::FixedAnswers events(true);

    const auto found = reader::identify(port, reader::IdentifyFor::Connect, 9, events);

    ASSERT_TRUE(found.ok()) << found.failure().portReason;
    EXPECT_EQ(found->model, 19u);
    EXPECT_EQ(found->version, 48u);
    EXPECT_EQ(found->address, 1u);
    // Connect asks Read_Status between Read_ID and Read_Version, a query that the identification
    // before reading or writing settings does not send.
    EXPECT_EQ(reader().commands(),
              (std::vector<std::string>{"probe", "release", "Read_ID", "Read_Status",
                                        "Read_Version", "Read_Parameter"}));
}

}  // namespace
}  // namespace reader_test
