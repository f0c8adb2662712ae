// SPDX-License-Identifier: Apache-2.0
// The fake port's own promises, which the protocol and workflow tests rely on.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/support/fake_serial_port.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

TEST(FakeSerialPort, HandsOutOneQueuedReplyPerWriteInOrder) {
    FakeSerialPort port;
    port.queueReplyPerWrite({0x01});
    port.queueReplyPerWrite({0x02, 0x03});
    const uint8_t frame[] = {0xAA};
    // A reply queued per write stays hidden until a write releases it, so this read finds nothing.
    EXPECT_THROW(port.readByte(0ms), SerialTimeoutError);
    port.write(frame);
    EXPECT_EQ(port.readByte(0ms), 0x01);
    EXPECT_THROW(port.readByte(0ms), SerialTimeoutError);
    port.write(frame);
    // The first of these two writes releases {0x02, 0x03}. The second finds the queue empty and
    // adds nothing, so the third read below times out.
    port.write(frame);
    EXPECT_EQ(port.readByte(0ms), 0x02);
    EXPECT_EQ(port.readByte(0ms), 0x03);
    EXPECT_THROW(port.readByte(0ms), SerialTimeoutError);
    EXPECT_EQ(port.writes().size(), 3u);
    // written() joins the bytes of all frames, while writes() keeps them apart.
    EXPECT_EQ(port.written(), (Bytes{0xAA, 0xAA, 0xAA}));
}

TEST(FakeSerialPort, RecordsTheTimeOutInForceAtEachTimeOut) {
    FakeSerialPort port;
    EXPECT_THROW(port.readByte(500ms), SerialTimeoutError);
    EXPECT_THROW(port.readByte(5000ms), SerialTimeoutError);
    EXPECT_EQ(port.timeoutsHit(), (std::vector<std::chrono::milliseconds>{500ms, 5000ms}));
}

TEST(FakeSerialPort, RecordsTheTimeOutOfEveryReadWhetherItFoundAByteOrNot) {
    FakeSerialPort port;
    port.queueInput({0x01});
    // Before the first read there is no time-out to report, not a zero one.
    EXPECT_EQ(port.lastReadTimeout(), std::nullopt);
    EXPECT_EQ(port.readByte(1000ms), 0x01);
    EXPECT_THROW(port.readByte(500ms), SerialTimeoutError);
    EXPECT_EQ(port.readTimeouts(), (std::vector<std::chrono::milliseconds>{1000ms, 500ms}));
    EXPECT_EQ(port.lastReadTimeout(), 500ms);
    // The 1000ms read found its byte, so only the 500ms one counts as a time-out that was hit.
    EXPECT_EQ(port.timeoutsHit(), std::vector<std::chrono::milliseconds>{500ms});
    port.clearRecord();
    EXPECT_TRUE(port.readTimeouts().empty());
}

TEST(FakeSerialPort, HangsUpAfterTheGivenNumberOfBytes) {
    FakeSerialPort port;
    port.queueInput({1, 2, 3, 4});
    port.hangUpAfter(2);
    EXPECT_EQ(port.readByte(0ms), 1);
    EXPECT_EQ(port.readByte(0ms), 2);
    // Bytes 3 and 4 are still queued, yet the hang-up wins over them.
    EXPECT_THROW(port.readByte(0ms), SerialPortError);
    const uint8_t frame[] = {0xAA};
    EXPECT_THROW(port.write(frame), SerialPortError);
}

TEST(FakeSerialPort, HangUpScriptedBeforeOpenSurvivesItAndEndsWithTheNextOpen) {
    FakeSerialPort port;
    port.queueInput({1, 2, 3});
    port.hangUpAfter(1);
    port.open();
    EXPECT_EQ(port.readByte(0ms), 1);
    EXPECT_THROW(port.readByte(0ms), SerialPortError);
    // The first open() left the scripted hang-up in force. This one comes after it has happened
    // and lifts it, and bytes 2 and 3 are still there to read.
    port.open();
    EXPECT_EQ(port.readByte(0ms), 2);
    EXPECT_EQ(port.readByte(0ms), 3);
}

TEST(FakeSerialPort, InjectedFaultsHappenOnce) {
    FakeSerialPort port;
    port.queueInput({7});
    port.failNextRead("fake: read failed");
    // The fault comes before the queued byte and does not use it up, so the next read still gets
    // 7.
    EXPECT_THROW(port.readByte(0ms), SerialPortError);
    EXPECT_EQ(port.readByte(0ms), 7);
    port.failNextWrite("fake: write failed");
    const uint8_t frame[] = {0xAA};
    EXPECT_THROW(port.write(frame), SerialPortError);
    EXPECT_NO_THROW(port.write(frame));
    // The write that failed is not recorded; only the one that went through is.
    EXPECT_EQ(port.writes().size(), 1u);
}

TEST(FakeSerialPort, ClosedOrInterruptedReadsEndAsInterrupted) {
    FakeSerialPort port;
    port.queueInput({7});
    port.interrupt();
    EXPECT_THROW(port.readByte(0ms), SerialInterruptedError);
    port.clearInterrupt();
    port.close();
    EXPECT_FALSE(port.isOpen());
    // Byte 7 is waiting all along: neither the interrupt nor the close hands it out or drops it,
    // and the read after open() gets it.
    EXPECT_THROW(port.readByte(0ms), SerialInterruptedError);
    port.open();
    EXPECT_EQ(port.readByte(0ms), 7);
}

TEST(FakeSerialPort, RefusesToOpenAtANonPositiveBaudRateLikeTheRealPort) {
    FakeSerialPort port;
    // The other tests read without opening, so a new fake is usable at once. Closing it first
    // makes the isOpen() checks below depend on open() alone.
    port.close();
    port.setBaudRate(0);
    EXPECT_THROW(port.open(), SerialPortError);
    EXPECT_FALSE(port.isOpen());
    port.setBaudRate(9600);
    port.failNextOpen("fake: busy");
    EXPECT_THROW(port.open(), SerialPortError);
    port.open();
    EXPECT_TRUE(port.isOpen());
    // Refused opens count as well: one for rate 0, one for the injected fault, one that succeeds.
    EXPECT_EQ(port.openCalls(), 3);
}

TEST(FakeSerialPort, DiscardingDropsReceivedBytesButNotTheTrickleStillToCome) {
    FakeSerialPort port;
    port.queueInput({1, 2});
    port.queueTrickle({3});
    // Bytes 1 and 2 count as received and go. Byte 3 was queued as a trickle, which counts as not
    // yet arrived, so the next read returns it.
    port.discardInput();
    EXPECT_EQ(port.readByte(0ms), 3);
    port.queueInput({4});
    port.readAndDropPendingInput();
    // By now the trickle is used up and 4 was dropped, so nothing is left to read.
    EXPECT_THROW(port.readByte(0ms), SerialTimeoutError);
    port.discardOutput();
    EXPECT_EQ(port.discardInputCalls(), 1);
    EXPECT_EQ(port.readAndDropPendingInputCalls(), 1);
    EXPECT_EQ(port.discardOutputCalls(), 1);
}

TEST(FakeSerialPort, WriteHandlerMayAnswerThroughThePort) {
    FakeSerialPort port;
    // The handler gets the port itself and may queue input while write() is still running: frame
    // byte 0x41 is answered with 0x42.
    port.setWriteHandler([](FakeSerialPort& p, std::span<const uint8_t> frame) {
        p.queueInput({static_cast<uint8_t>(frame[0] + 1)});
    });
    const uint8_t frame[] = {0x41};
    port.write(frame);
    EXPECT_EQ(port.readByte(0ms), 0x42);
}

}  // namespace
