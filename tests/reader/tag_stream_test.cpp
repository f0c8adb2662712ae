/*
 * Drives reader::streamTags with a fake port and a scripted page. The script answers each cycle
 * with read, idle or end and records the lines and silent cycles it is given, while the port
 * supplies the bytes and counts reads, drops and time-outs. The tests cover the handing over of
 * lines, the dropping of input that arrives while a line is shown, and the endings: by the script,
 * a lost or closed port, a stop and an exception.
 */
#include <gtest/gtest.h>

#include <deque>

#include "reader/tag_stream.h"
#include "tests/support/fake_serial_port.h"

namespace reader_test {
namespace {

using reader::FailureKind;
using reader::TagCycle;
using namespace std::chrono_literals;

const std::string kEpc = "E2003412B802011517701234";
const std::string kEpcTid = "300833B2DDD9014000000001E2801105200074560D1B0B01";

// Adds the line end the reader sends, so kEpc with its 24 digits takes 26 bytes on the wire and
// kEpcTid with 48 takes 50.
std::vector<uint8_t> lineBytes(const std::string& digits) {
    std::vector<uint8_t> bytes(digits.begin(), digits.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
    return bytes;
}

// Plays a list of cycles and records what the stream handed over.
class Script : public reader::TagStreamEvents {
public:
    explicit Script(std::deque<TagCycle> cycles) : cycles_(std::move(cycles)) {}
    TagCycle beginCycle() override {
        // A script that has run out ends the stream, so a test need not list the final End.
        if (cycles_.empty()) return TagCycle::End;
        const TagCycle next = cycles_.front();
        cycles_.pop_front();
        return next;
    }
    void lineRead(std::span<const uint32_t> line,
                  const std::function<void()>& dropUnread) override {
        std::string text;
        for (uint32_t word : line) {
            // A zero word ends the text. The carriage return and line feed are kept, which is why
            // the expected lines carry them.
            if (word == 0) break;
            text.push_back(static_cast<char>(word));
        }
        seen.push_back(text);
        // Runs inside the stream's call, so whatever a test does here happens while the line is
        // being shown.
        if (onLine) onLine(dropUnread);
    }
    void noTag() override { seen.push_back("no tag"); }

    std::vector<std::string> seen;
    std::function<void(const std::function<void()>&)> onLine;

private:
    std::deque<TagCycle> cycles_;
};

TEST(TagStream, HandsOverEachLineAndEachSilentCycle) {
    FakeSerialPort port;
    port.queueTrickle(lineBytes(kEpc));
    port.queueTrickle(lineBytes(kEpcTid));
    // Two lines are queued for three reads, so the third read finds nothing and becomes "no tag".
    Script events({TagCycle::Read, TagCycle::Read, TagCycle::Read, TagCycle::End});

    const auto streamed = reader::streamTags(port, events);

    ASSERT_TRUE(streamed.ok());
    EXPECT_EQ(events.seen, (std::vector<std::string>{kEpc + "\r\n", kEpcTid + "\r\n", "no tag"}));
    // Each read waits the tag read time-out.
    EXPECT_EQ(port.timeoutsHit(), (std::vector<std::chrono::milliseconds>{5000ms}));
    EXPECT_EQ(port.readAndDropPendingInputCalls(), 1);
}

TEST(TagStream, WhatCameWhileALineWasShownIsDroppedOnce) {
    // If the page does nothing, the stream drops the three bytes afterwards and none remain. If
    // the page drops them itself, the stream must not drop again: the later '9' survives, leaving
    // one byte, and the count of drops is 1 either way.
    for (bool dropsItself : {false, true}) {
        FakeSerialPort port;
        port.queueTrickle(lineBytes(kEpc));
        Script events({TagCycle::Read});
        events.onLine = [&](const std::function<void()>& dropUnread) {
            port.queueInput({'3', '0', '0'});
            if (dropsItself) {
                dropUnread();
                EXPECT_EQ(port.pendingInput(), 0u);
                port.queueInput({'9'});  // after the page's drop: kept for the next cycle
            }
        };

        ASSERT_TRUE(reader::streamTags(port, events).ok());

        EXPECT_EQ(port.discardInputCalls(), 1) << dropsItself;
        EXPECT_EQ(port.pendingInput(), dropsItself ? 1u : 0u);
    }
}

TEST(TagStream, IdleCyclesReadNothing) {
    FakeSerialPort port;
    port.queueTrickle(lineBytes(kEpc));
    Script events({TagCycle::Idle, TagCycle::Idle, TagCycle::End});

    ASSERT_TRUE(reader::streamTags(port, events).ok());

    EXPECT_TRUE(events.seen.empty());
    // A line was waiting all along, so zero bytes read shows that idle cycles leave the port
    // alone.
    EXPECT_EQ(port.bytesRead(), 0u);
}

TEST(TagStream, ALostPortEndsTheStreamWithItsWords) {
    FakeSerialPort port;
    port.queueTrickle(lineBytes(kEpc));
    // 26 bytes are exactly the first line with its line end, so that line arrives whole and the
    // second read meets the loss.
    port.hangUpAfter(26);
    Script events({TagCycle::Read, TagCycle::Read, TagCycle::Read});

    const auto streamed = reader::streamTags(port, events);

    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.failure().kind, FailureKind::Aborted);
    EXPECT_EQ(streamed.failure().message, 1);
    EXPECT_FALSE(streamed.failure().portReason.empty());
    EXPECT_EQ(events.seen, (std::vector<std::string>{kEpc + "\r\n"}));
}

// The window closes its port to end a waiting read; without a stop that is a lost line.
TEST(TagStream, APortClosedUnderTheStreamIsALostLineUnlessAStopClosedIt) {
    for (bool stopped : {false, true}) {
        FakeSerialPort port;
        port.queueTrickle(lineBytes(kEpc));
        std::stop_source stop;
        Script events({TagCycle::Read, TagCycle::Read});
        events.onLine = [&](const std::function<void()>&) {
            // The stop is requested before the port closes, so the stream can already see it when
            // the read fails.
            if (stopped) stop.request_stop();
            port.close();
        };

        const auto streamed = reader::streamTags(port, events, stop.get_token());

        ASSERT_FALSE(streamed.ok()) << stopped;
        EXPECT_EQ(streamed.failure().kind,
                  stopped ? FailureKind::Interrupted : FailureKind::Aborted);
        // A wanted stop has nothing to report: message 0 and no port words. A lost line gives
        // message 1 and the port's reason.
        EXPECT_EQ(streamed.failure().message, stopped ? 0 : 1);
        EXPECT_EQ(streamed.failure().portReason.empty(), stopped);
    }
}

TEST(TagStream, AnExceptionOfTheCallerEndsTheStreamAndReachesIt) {
    FakeSerialPort port;
    struct Failing : Script {
        Failing() : Script({}) {}
        // Thrown from inside the stream's own call. It must come out unchanged and not be turned
        // into a Failure.
        TagCycle beginCycle() override { throw std::runtime_error("window closing"); }
    } events;

    EXPECT_THROW({ (void)reader::streamTags(port, events); }, std::runtime_error);
}

}  // namespace
}  // namespace reader_test
