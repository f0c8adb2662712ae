// SPDX-License-Identifier: Apache-2.0
// PosixSerialPort on real pseudo-terminals: the test holds the master side.

#include "protocol/posix_serial_port.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <thread>
#include <type_traits>

#include "protocol/held_lines.h"
#include "tests/protocol/pty.h"
#include "tests/support/file_system_fixtures.h"

namespace {

using namespace std::chrono_literals;
using serial_test::Pty;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// How soon close()/interrupt() must end a call blocked in another thread, measured from the
// call to the moment the blocked call has returned.
constexpr auto kWakeLimit = 50ms;
// Far longer than the limits the tests set, so a read that ends within those limits was ended by
// the event under test and not by its own time-out.
constexpr auto kLongTimeout = 10s;

std::vector<uint8_t> allByteValues() {
    std::vector<uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// What the message of the exception thrown by `action` says; fails when it throws nothing
// or something other than SerialPortError.
std::string portErrorText(const std::function<void()>& action) {
    // SerialInterruptedError and SerialLineLostError are caught here too, because both derive from
    // SerialPortError. A SerialTimeoutError does not and passes through to the caller.
    try {
        action();
    } catch (const SerialPortError& error) {
        return error.what();
    }
    // This failure does not end the test; the empty text returned then fails the caller's
    // substring checks as well.
    ADD_FAILURE() << "no SerialPortError";
    return {};
}

// The slave's settings, read through the master (termios requests on a master act on its slave).
termios2 lineSettings(const Pty& pty) {
    // termios2 holds the speeds as plain numbers, so a rate without a B constant can be compared
    // too. It comes from asm/termbits.h, which clashes with termios.h, so that header must not be
    // included here.
    termios2 tio{};
    EXPECT_EQ(::ioctl(pty.master(), TCGETS2, &tio), 0);
    return tio;
}

// Gives each test a fresh pseudo-terminal with the port already open on its slave at 115200 baud.
// Tests play the device by reading and writing `pty`, and use `port` as the program would.
class PosixSerialPortOnPty : public testing::Test {
protected:
    // What the tests' reads wait unless they say otherwise.
    static constexpr std::chrono::milliseconds kReadTimeout{1000};

    void SetUp() override {
        port.setBaudRate(115200);
        port.open();
    }

    // Starts `call` on a thread and returns once that thread is blocked in it.
    std::future<void> startBlocked(std::function<void()> call) {
        std::promise<pid_t> started;
        auto tid = started.get_future();
        // The thread reports its id first and then makes the call, so the wait below knows which
        // thread to look at. The call is moved in because it must outlive this function.
        auto done = std::async(std::launch::async, [&started, call = std::move(call)] {
            started.set_value(serial_test::currentThreadId());
            call();
        });
        // Without this wait, a close or hang-up might come before the call has begun, and the test
        // would check a different case.
        serial_test::waitUntilBlockedInPoll(tid.get());
        // A future from std::async waits for its thread when destroyed, so a test that leaves
        // early still does not destroy the port under a running call.
        return done;
    }

    // Declared before the port, which takes its path from it; the port is then also destroyed
    // first, while the master is still open.
    Pty pty;
    PosixSerialPort port{pty.slavePath()};
};

TEST_F(PosixSerialPortOnPty, ReadWaitsTheReadTimeoutThenThrowsATimeoutThatIsNotAPortError) {
    // Callers may catch SerialPortError to handle a broken port; a time-out must not end up there.
    static_assert(!std::is_base_of_v<SerialPortError, SerialTimeoutError>);
    const auto start = Clock::now();
    bool timedOut = false;
    try {
        port.readByte(200ms);
    } catch (const SerialPortError& error) {
        FAIL() << "port error instead of a time-out: " << error.what();
    } catch (const SerialTimeoutError&) {
        timedOut = true;
    }
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(timedOut);
    // The lower limit leaves 10ms for clock and timer rounding, the upper one leaves room for a
    // busy machine.
    EXPECT_GE(elapsed, 190ms);
    EXPECT_LT(elapsed, 1000ms);

    // A time-out is not a failure of the port: the next byte is read as usual.
    EXPECT_TRUE(port.isOpen());
    pty.write(std::vector<uint8_t>{0x42});
    EXPECT_EQ(port.readByte(200ms), 0x42);
}

// Line-control and flow-control characters (CR, LF, XON, XOFF, ^C, NUL, 0xFF among them)
// must pass untouched.
TEST_F(PosixSerialPortOnPty, AllByteValuesPassUnchangedInBothDirections) {
    const std::vector<uint8_t> bytes = allByteValues();

    // This direction would show output processing, such as LF turned into CR LF.
    port.write(bytes);
    EXPECT_EQ(pty.read(bytes.size(), 2s), bytes);

    // This direction would show input processing: CR turned into LF, XON and XOFF swallowed, or ^C
    // taken as a signal.
    pty.write(bytes);
    std::vector<uint8_t> received;
    for (size_t k = 0; k < bytes.size(); ++k) {
        received.push_back(port.readByte(kReadTimeout));
    }
    EXPECT_EQ(received, bytes);

    EXPECT_THROW(port.readByte(100ms), SerialTimeoutError) << "more bytes came than were sent";
}

TEST_F(PosixSerialPortOnPty, LineIsRaw8N1WithoutFlowControl) {
    // The test above shows the effect of these settings; this one names the flag that is wrong. It
    // also covers parity, stop bits and hardware flow control, which a pseudo-terminal does not
    // act out.
    const termios2 tio = lineSettings(pty);
    // CSIZE is a field of several bits, so it is masked and compared as a whole rather than tested
    // as a flag.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CLOCAL makes the line ignore the modem's carrier signal, and CREAD turns the receiver on.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

// Does not use the fixture above, because that opens its port at 115200 before the test body could
// choose a rate.
class BaudRateOnPty : public testing::TestWithParam<int32_t> {};

TEST_P(BaudRateOnPty, PortOpensAtThatExactRate) {
    Pty pty;
    PosixSerialPort port(pty.slavePath());
    port.setBaudRate(GetParam());
    ASSERT_NO_THROW(port.open());
    const termios2 tio = lineSettings(pty);
    EXPECT_EQ(tio.c_ospeed, static_cast<speed_t>(GetParam()));
    EXPECT_EQ(tio.c_ispeed, static_cast<speed_t>(GetParam()));
}

// The last three rates have no B constant, so the port has to hand the kernel the number itself.
INSTANTIATE_TEST_SUITE_P(StandardAndOtherRates, BaudRateOnPty,
                         testing::Values(1200, 9600, 19200, 38400, 57600, 115200, 230400, 921600,
                                         250000, 12345, 100000));

TEST_F(PosixSerialPortOnPty, BaudRateChangedWhileOpenIsAppliedAtOnce) {
    port.setBaudRate(12345);
    // Read through the master without reopening the port, so the setter itself must have changed
    // the line.
    EXPECT_EQ(lineSettings(pty).c_ospeed, 12345u);
    port.setBaudRate(9600);
    EXPECT_EQ(lineSettings(pty).c_ospeed, 9600u);
}

TEST_F(PosixSerialPortOnPty, NonPositiveBaudRateWhileOpenIsRefusedAndTheLineKeepsItsRate) {
    const std::string text = portErrorText([&] { port.setBaudRate(0); });
    EXPECT_THAT(text, HasSubstr("baud rate 0"));
    EXPECT_TRUE(port.isOpen());
    // Still the rate from SetUp: the value is checked before the line is touched.
    EXPECT_EQ(lineSettings(pty).c_ospeed, 115200u);
}

class NonPositiveBaudRate : public testing::TestWithParam<int32_t> {};

TEST_P(NonPositiveBaudRate, IsRefusedByOpenWithNothingOpened) {
    Pty pty;
    PosixSerialPort port(pty.slavePath());
    port.setBaudRate(GetParam());
    // Counted once the Pty exists, so its own descriptors do not show up as a difference.
    const int descriptorsBefore = serial_test::openDescriptorCount();

    const std::string text = portErrorText([&] { port.open(); });

    EXPECT_THAT(text, HasSubstr(pty.slavePath()));
    EXPECT_THAT(text, HasSubstr("baud rate " + std::to_string(GetParam())));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(serial_test::openDescriptorCount(), descriptorsBefore);
    // The line was not taken: another port opens it.
    PosixSerialPort other(pty.slavePath());
    // An exclusive mode left behind by the refused open would make this one fail as busy.
    EXPECT_NO_THROW(other.open());
}

TEST_P(NonPositiveBaudRate, IsReportedBeforeThePortIsLookedFor) {
    // The path does not exist, so a port that looked for the device first would report it missing
    // instead of naming the baud rate.
    PosixSerialPort port("/dev/quellmark-no-such-port");
    port.setBaudRate(GetParam());
    EXPECT_THAT(portErrorText([&] { port.open(); }), HasSubstr("baud rate"));
}

// INT32_MIN has no positive counterpart, so a check that negated the rate would overflow on it.
INSTANTIATE_TEST_SUITE_P(ZeroAndBelow, NonPositiveBaudRate, testing::Values(0, -1, INT32_MIN));

enum class Ender { Close, Interrupt };

void PrintTo(Ender ender, std::ostream* os) {
    *os << (ender == Ender::Close ? "close()" : "interrupt()");
}

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class BlockedReadEnder : public PosixSerialPortOnPty, public testing::WithParamInterface<Ender> {};

TEST_P(BlockedReadEnder, EndsAWatchOfAnIdleLineWithin50Ms) {
    // Set by the blocked thread as soon as its call returns, so the time this thread needs to wake
    // and join is not counted. It is atomic because two threads use it.
    std::atomic<Clock::time_point> endedAt{};
    auto watcher = startBlocked([&] {
        // Watching takes no time-out, so on an idle line only a close, an interrupt or the loss of
        // the line ends it.
        EXPECT_THROW(port.waitForLineLoss(), SerialInterruptedError);
        endedAt = Clock::now();
    });

    const auto calledAt = Clock::now();
    if (GetParam() == Ender::Close) {
        port.close();
    } else {
        port.interrupt();
    }
    // Joins the thread, so endedAt is set before it is read below.
    watcher.get();
    EXPECT_LT(endedAt.load() - calledAt, kWakeLimit);
}

TEST_P(BlockedReadEnder, EndsAReadBlockedInAnotherThreadWithin50Ms) {
    std::atomic<Clock::time_point> endedAt{};
    auto reader = startBlocked([&] {
        // Both enders must give the same exception: to the reader, a close from another thread is
        // an interrupt and not a failure of the line.
        EXPECT_THROW(port.readByte(kLongTimeout), SerialInterruptedError);
        endedAt = Clock::now();
    });

    const auto calledAt = Clock::now();
    if (GetParam() == Ender::Close) {
        port.close();
    } else {
        port.interrupt();
    }
    reader.get();
    EXPECT_LT(endedAt.load() - calledAt, kWakeLimit);
}

INSTANTIATE_TEST_SUITE_P(CloseAndInterrupt, BlockedReadEnder,
                         testing::Values(Ender::Close, Ender::Interrupt), [](const auto& info) {
                             // The texts of PrintTo contain parentheses, which are not allowed in
                             // a test name, so the names are given again without them.
                             return info.param == Ender::Close ? "Close" : "Interrupt";
                         });

TEST_F(PosixSerialPortOnPty, InterruptStaysUntilClearedAndLeavesWritesAlone) {
    // The bytes are sent before the interrupt, so the reads below throw although there is input to
    // return.
    pty.write(std::vector<uint8_t>{0x11, 0x22});
    port.interrupt();
    EXPECT_THROW(port.readByte(kReadTimeout), SerialInterruptedError);
    EXPECT_THROW(port.readByte(kReadTimeout), SerialInterruptedError)
        << "the interrupt must be sticky";

    const std::vector<uint8_t> frame{0xFA, 0xF8, 0x00, 0x11, 0x00, 0x05,
                                     0xFF, 0x1B, 0x00, 0x43, 0x5F};
    // Sent while the interrupt is still set: it applies to reads only, and a frame must still go
    // out.
    port.write(frame);
    EXPECT_EQ(pty.read(frame.size(), 2s), frame);

    port.clearInterrupt();
    // Nothing was lost in the two reads that threw; both bytes come in order once the interrupt is
    // cleared.
    EXPECT_EQ(port.readByte(kReadTimeout), 0x11);
    EXPECT_EQ(port.readByte(kReadTimeout), 0x22);
}

TEST_F(PosixSerialPortOnPty, InterruptBeforeOpenHoldsForTheOpenedPort) {
    port.close();
    // The interrupt belongs to the port object and not to the opened line, so it can be set while
    // the port is closed and open() does not clear it.
    port.interrupt();
    port.open();
    pty.write(std::vector<uint8_t>{0x33});
    EXPECT_THROW(port.readByte(kReadTimeout), SerialInterruptedError);
    port.clearInterrupt();
    EXPECT_EQ(port.readByte(kReadTimeout), 0x33);
}

TEST_F(PosixSerialPortOnPty, CloseEndsAWriteBlockedOnAFullLineWithin50Ms) {
    // Nobody reads the master: the write fills the line and waits for room.
    const std::vector<uint8_t> big(1 << 20, 0x55);
    std::atomic<Clock::time_point> endedAt{};
    auto writer = startBlocked([&] {
        // Only part of the megabyte fits on the line. The caller learns of the cut by the
        // exception and not by a short write.
        EXPECT_THROW(port.write(big), SerialInterruptedError);
        endedAt = Clock::now();
    });
    const auto calledAt = Clock::now();
    port.close();
    writer.get();
    EXPECT_LT(endedAt.load() - calledAt, kWakeLimit);
}

TEST_F(PosixSerialPortOnPty, LargeWriteArrivesWholeAndInOrderWhileTheOtherSideReadsSlowly) {
    // Far more than the line buffers, so write() has to send it in pieces and wait for room in
    // between.
    std::vector<uint8_t> big(256 * 1024);
    for (size_t k = 0; k < big.size(); ++k) {
        // Adding k / 256 makes each block of 256 differ from the one before: byte 0 is 0, byte 256
        // is 1792 + 1, which is 1 in eight bits. A block lost or sent twice then shows up.
        big[k] = static_cast<uint8_t>(k * 7 + k / 256);
    }
    // The reader has to run beside the write; with nobody taking bytes, write() would wait for
    // room forever.
    auto received = std::async(std::launch::async, [&] { return pty.read(big.size(), 20s); });
    port.write(big);
    EXPECT_EQ(received.get(), big);
}

// Frames from the protocol's tables: Read_Parameter, and an update block of 250 bytes.
class FrameBeforeDiscardOutput : public PosixSerialPortOnPty,
                                 public testing::WithParamInterface<size_t> {};

TEST_P(FrameBeforeDiscardOutput, ArrivesWhole) {
    std::vector<uint8_t> frame;
    // Size 15 picks the real frame; the other sizes only need a filler of that length.
    if (GetParam() == 15) {
        frame = {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F,
                 0x00, 0xF8, 0x0B, 0x00, 0x0A, 0x05, 0x16};
    } else {
        frame.assign(GetParam(), 0xA5);
    }
    port.write(frame);
    // Called as soon as write() returns, when bytes may still be on their way. A frame that
    // write() has accepted must not be cut short by it.
    port.discardOutput();
    EXPECT_EQ(pty.read(frame.size(), 2s), frame);
}

INSTANTIATE_TEST_SUITE_P(ShortAndLongFrames, FrameBeforeDiscardOutput,
                         testing::Values(size_t{15}, size_t{259}, size_t{3000}));

enum class InputDrop { DiscardInput, ReadAndDropPendingInput };

void PrintTo(InputDrop drop, std::ostream* os) {
    *os << (drop == InputDrop::DiscardInput ? "discardInput()" : "readAndDropPendingInput()");
}

class PendingInputDrop : public PosixSerialPortOnPty,
                         public testing::WithParamInterface<InputDrop> {};

TEST_P(PendingInputDrop, LeavesNothingOfWhatCameBefore) {
    // More than 255 bytes, so the values wrap: 1 to 255, then 0, then 1 again.
    std::vector<uint8_t> noise(300);
    std::iota(noise.begin(), noise.end(), uint8_t{1});
    pty.write(noise);
    // Besides showing that the noise is there, this read may pull more of it into the port's own
    // buffer, so both that buffer and the line must be emptied.
    EXPECT_EQ(port.readByte(kReadTimeout), 1) << "the noise has arrived";

    const auto start = Clock::now();
    if (GetParam() == InputDrop::DiscardInput) {
        port.discardInput();
    } else {
        port.readAndDropPendingInput();
    }
    EXPECT_LT(Clock::now() - start, 500ms) << "it must not wait for more input";

    pty.write(std::vector<uint8_t>{0xC3});
    // Any noise left over would come out before 0xC3, and bytes arriving late would break the
    // time-out check that follows.
    EXPECT_EQ(port.readByte(kReadTimeout), 0xC3);
    EXPECT_THROW(port.readByte(100ms), SerialTimeoutError);
}

TEST_P(PendingInputDrop, ReturnsAtOnceWhenNothingIsPending) {
    // An idle line is the case in which a drop that reads until nothing comes could wait too long.
    const auto start = Clock::now();
    if (GetParam() == InputDrop::DiscardInput) {
        port.discardInput();
    } else {
        port.readAndDropPendingInput();
    }
    EXPECT_LT(Clock::now() - start, 500ms);
}

INSTANTIATE_TEST_SUITE_P(BothWays, PendingInputDrop,
                         testing::Values(InputDrop::DiscardInput,
                                         InputDrop::ReadAndDropPendingInput),
                         [](const auto& info) {
                             return info.param == InputDrop::DiscardInput
                                        ? "DiscardInput"
                                        : "ReadAndDropPendingInput";
                         });

// One read takes a whole burst: after its first byte the rest waits in the port's read-ahead,
// where every way of dropping input or ending reads must find it as well.
struct ReadAheadCase {
    const char* name;
    // Runs when 0x11 has been read and 0x22 and 0x33 are still unread.
    std::function<void(PosixSerialPort&)> action;
    bool readsInterrupted;      // reads throw SerialInterruptedError until clearInterrupt()
    std::vector<uint8_t> next;  // the bytes read after the action (0xC3 was written after it)
};

TEST_F(PosixSerialPortOnPty, BytesReadAheadAreDroppedKeptOrHeldBackLikeTheLinesOwnQueue) {
    const ReadAheadCase cases[] = {
        {"discardInput", [](PosixSerialPort& p) { p.discardInput(); }, false, {0xC3}},
        {"readAndDropPendingInput",
         [](PosixSerialPort& p) { p.readAndDropPendingInput(); },
         false,
         {0xC3}},
        {"close and open",
         [](PosixSerialPort& p) {
             p.close();
             // Opening again starts with an empty read-ahead; bytes from before the close must not
             // appear as input of the new session.
             p.open();
         },
         false,
         {0xC3}},
        {"interrupt", [](PosixSerialPort& p) { p.interrupt(); }, true, {0x22, 0x33, 0xC3}},
        {"nothing: later bytes queue behind them",
         [](PosixSerialPort&) {},
         false,
         {0x22, 0x33, 0xC3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty.write(std::vector<uint8_t>{0x11, 0x22, 0x33});
        // An ASSERT, because a wrong first byte means the cases are out of step and the rest would
        // tell nothing.
        ASSERT_EQ(port.readByte(1000ms), 0x11);
        c.action(port);
        // Sent after the action, so it must arrive in every case. Whether 0x22 and 0x33 come
        // before it shows what the action did to the read-ahead.
        pty.write(std::vector<uint8_t>{0xC3});
        if (c.readsInterrupted) {
            EXPECT_THROW(port.readByte(1000ms), SerialInterruptedError);
            port.clearInterrupt();
        }
        for (const uint8_t expected : c.next) EXPECT_EQ(port.readByte(1000ms), expected);
        // This also leaves the line empty for the next case, which uses the same port.
        EXPECT_THROW(port.readByte(50ms), SerialTimeoutError) << "nothing more";
    }
}

TEST_F(PosixSerialPortOnPty, HangUpOfTheOtherSideMakesABlockedReadThrowAPortErrorPromptly) {
    std::atomic<Clock::time_point> endedAt{};
    std::string text;
    auto reader = startBlocked([&] {
        try {
            port.readByte(kLongTimeout);
            ADD_FAILURE() << "read a byte from a hung-up line";
        } catch (const SerialInterruptedError& error) {
            // Caught ahead of SerialPortError, its base class, which would otherwise hide the
            // difference.
            ADD_FAILURE() << "a hang-up is not an interrupt: " << error.what();
        } catch (const SerialPortError& error) {
            text = error.what();
        } catch (const SerialTimeoutError&) {
            ADD_FAILURE() << "a hang-up is not a time-out";
        }
        // Reached whichever way the read ends, so the time check below has a value to work with.
        endedAt = Clock::now();
    });
    const auto calledAt = Clock::now();
    // Closing the last descriptor of a master hangs up its slave, the nearest thing to pulling out
    // an adapter.
    pty.closeMaster();
    reader.get();
    EXPECT_LT(endedAt.load() - calledAt, 1s);
    EXPECT_THAT(text, HasSubstr(pty.slavePath()));
    EXPECT_THAT(text, HasSubstr("was lost (adapter unplugged?)"));

    // Every later use fails at once too, never waits or spins.
    const auto again = Clock::now();
    // With a time-out of 10s and a limit of 1s for both calls, a read that waited at all would be
    // noticed.
    EXPECT_THROW(port.readByte(kLongTimeout), SerialPortError);
    EXPECT_THROW(port.write(std::vector<uint8_t>{0x01}), SerialPortError);
    EXPECT_LT(Clock::now() - again, 1s);
    port.close();
    EXPECT_FALSE(port.isOpen());
}

// How the line goes away: under a call that waits on it, or before a call that uses it.
struct LostLineCase {
    const char* name;
    // Decides whether the master is closed while `call` waits in another thread, or before `call`
    // is made.
    bool whileBlocked;
    std::function<void(PosixSerialPort&)> call;
};

// Reading, writing, dropping input and watching must each notice the loss themselves, so each has
// its own row. A new method that uses the line needs one too.
const LostLineCase kLostLineCases[] = {
    {"MidRead", true, [](PosixSerialPort& p) { p.readByte(kLongTimeout); }},
    // More than the pty buffers, so the write waits for room when the line goes.
    {"MidWrite", true, [](PosixSerialPort& p) { p.write(std::vector<uint8_t>(1 << 20, 0x55)); }},
    {"BeforeRead", false, [](PosixSerialPort& p) { p.readByte(kLongTimeout); }},
    {"BeforeWrite", false, [](PosixSerialPort& p) { p.write(std::vector<uint8_t>{0x01}); }},
    {"BeforeDroppingPendingInput", false, [](PosixSerialPort& p) { p.readAndDropPendingInput(); }},
    // The window's worker watches an idle line this way.
    {"WhileWatchingAnIdleLine", true, [](PosixSerialPort& p) { p.waitForLineLoss(); }},
    {"BeforeWatchingAnIdleLine", false, [](PosixSerialPort& p) { p.waitForLineLoss(); }},
};

void PrintTo(const LostLineCase& c, std::ostream* os) {
    *os << c.name;
}

class LostLine : public testing::TestWithParam<LostLineCase> {};

TEST_P(LostLine, ClosesThePortAndSaysTheLineWasLost) {
    const LostLineCase& c = GetParam();
    // Taken before the Pty exists. By the end the master is closed and the port has given up its
    // own descriptors, so the count must be back to this value.
    const int descriptorsBefore = serial_test::openDescriptorCount();
    Pty pty;
    PosixSerialPort port(pty.slavePath());
    port.open();
    std::string text;
    // The same attempt serves both branches. It stores the text for the checks below, which run
    // only after the call has ended.
    const auto attempt = [&] {
        try {
            c.call(port);
            ADD_FAILURE() << "the call went through on a lost line";
        } catch (const SerialLineLostError& error) {
            text = error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not a lost line: " << error.what();
        }
    };
    // Done by hand rather than with startBlocked, which belongs to the fixture; here each case
    // needs a Pty made after the descriptors are counted.
    if (c.whileBlocked) {
        std::promise<pid_t> started;
        auto tid = started.get_future();
        auto done = std::async(std::launch::async, [&] {
            started.set_value(serial_test::currentThreadId());
            attempt();
        });
        serial_test::waitUntilBlockedInPoll(tid.get());
        pty.closeMaster();
        done.get();
    } else {
        pty.closeMaster();
        attempt();
    }
    EXPECT_THAT(text, HasSubstr("the line to serial port " + pty.slavePath() +
                                " was lost (adapter unplugged?)"));
    // Nobody has called close() yet: the call that noticed the loss closed the port itself.
    EXPECT_FALSE(port.isOpen());
    // Closed: later calls are told why at once, and the descriptors are released.
    EXPECT_THROW(port.readByte(kLongTimeout), SerialLineLostError);
    // A write reports the loss that an earlier call found, so the reason is kept after the
    // descriptors are gone.
    EXPECT_THAT(portErrorText([&] { port.write(std::vector<uint8_t>{0x01}); }),
                HasSubstr("was lost (adapter unplugged?)"));
    EXPECT_THROW(port.readAndDropPendingInput(), SerialLineLostError);
    EXPECT_EQ(serial_test::openDescriptorCount(), descriptorsBefore);
    // Closing on purpose forgets it: the port is then just closed.
    port.close();
    // A lost port and a closed one are different states: close() turns the first into the second,
    // and the message changes from "was lost" to "is not open".
    EXPECT_THAT(portErrorText([&] { port.readByte(kLongTimeout); }), HasSubstr("is not open"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LostLine, testing::ValuesIn(kLostLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// How a port gives its line back: closed, or by a signal handler while it is still open.
struct GivingBackCase {
    const char* name;
    // Has to give the line back while the master stays open, since a hang-up would hide what was
    // left on it.
    std::function<void(PosixSerialPort&)> giveBack;
};

void PrintTo(const GivingBackCase& c, std::ostream* os) {
    *os << c.name;
}

// The second way ignores the port it is given: releaseAll() finds the held lines by itself, as a
// signal handler must, having no port object to hand.
const GivingBackCase kGivingBackCases[] = {
    {"Close", [](PosixSerialPort& p) { p.close(); }},
    {"ReleaseOnASignal", [](PosixSerialPort&) { held_lines::releaseAll(); }},
};

class GivingBack : public testing::TestWithParam<GivingBackCase> {};

// A pseudo-terminal whose other side stays open keeps what a port leaves on it: a terminal's
// settings (echo, line editing) must come back, and the exclusive mode must go.
TEST_P(GivingBack, LeavesTheLineWithTheSettingsItHadAndNotExclusive) {
    Pty pty;
    // Sets up the line like a login terminal, with flags that a raw port has to turn off, so that
    // restoring them is a visible change.
    termios2 terminal = lineSettings(pty);
    terminal.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    terminal.c_oflag |= OPOST;
    terminal.c_iflag |= ICRNL;
    ASSERT_EQ(::ioctl(pty.master(), TCSETS2, &terminal), 0);
    // Read back rather than copied from `terminal`, so the comparison uses what the kernel really
    // holds.
    const termios2 before = lineSettings(pty);
    PosixSerialPort port(pty.slavePath());
    port.setBaudRate(115200);
    port.open();
    // Shows that opening did change the line; otherwise the equal settings below would prove
    // nothing.
    ASSERT_EQ(lineSettings(pty).c_lflag & ECHO, 0u);

    GetParam().giveBack(port);

    const termios2 after = lineSettings(pty);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    // The speed is restored too, not only the flags: the port had set 115200.
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
    // A second descriptor is needed to ask about exclusive mode. Opening alone is no proof,
    // because root may open a line in exclusive use.
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Starts at -1, so an ioctl that stored nothing cannot pass for "not exclusive".
    int exclusive = -1;
    EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
}

INSTANTIATE_TEST_SUITE_P(Cases, GivingBack, testing::ValuesIn(kGivingBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

class EndingSignal : public testing::TestWithParam<int> {};

// A program that takes no signal itself (the window) installs the handler: the signal still
// ends it, as it would have, and the line it held is given back first.
TEST_P(EndingSignal, EndsTheProgramAfterGivingItsLineBack) {
    Pty pty;
    const termios2 before = lineSettings(pty);
    // The signal ends the process that gets it, so a child takes it while the parent keeps the
    // master open and looks at the line afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The port's destructor does not run when a signal ends the child, so giving the line back
        // rests on the handler installed below.
        PosixSerialPort port(pty.slavePath());
        port.setBaudRate(115200);
        port.open();
        held_lines::releaseOnFatalSignals();
        ::raise(GetParam());
        ::_exit(0);  // not reached: the signal ends the child
    }
    int status = 0;
    // The child must be gone before the settings are read, or they might still be those of its
    // open port.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The parent must see a death by signal and not an ordinary exit, since shells and service
    // managers tell the two apart.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    const termios2 after = lineSettings(pty);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
    // The other side stayed open throughout, so only the handler can have freed the line.
    PosixSerialPort next(pty.slavePath());
    // Fails as busy if the child's exclusive mode is still on the line.
    EXPECT_NO_THROW(next.open());
}

// sigabbrev_np gives INT, TERM and HUP, which fit into a test name; it is a GNU extension.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(PosixSerialPortOnPty, ClosingAClosedPortIsHarmless) {
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_NO_THROW(port.close());
    // A port made without a path has never held a descriptor, so close() has nothing to release
    // and must accept that.
    PosixSerialPort neverOpened;
    EXPECT_NO_THROW(neverOpened.close());
    EXPECT_FALSE(neverOpened.isOpen());
}

TEST_F(PosixSerialPortOnPty, UseOfAClosedPortThrowsAPortError) {
    port.close();
    // A time-out would not do here: callers take it for a silent device and may simply try again.
    EXPECT_THROW(port.readByte(kReadTimeout), SerialPortError);
    EXPECT_THROW(port.write(std::vector<uint8_t>{0x01}), SerialPortError);
    EXPECT_THROW(port.discardInput(), SerialPortError);
    EXPECT_THROW(port.discardOutput(), SerialPortError);
    EXPECT_THROW(port.readAndDropPendingInput(), SerialPortError);
}

// The other side stays open across the closes, so the exclusive mode would persist unless
// the port releases it.
TEST_F(PosixSerialPortOnPty, PortReopensAfterCloseWhileTheOtherSideStaysOpen) {
    // Several rounds, so that something left behind by one close, such as the exclusive mode or a
    // descriptor, is met by the next open.
    for (int round = 0; round < 3; ++round) {
        port.close();
        ASSERT_NO_THROW(port.open()) << "round " << round;
    }
    pty.write(std::vector<uint8_t>{0x7E});
    EXPECT_EQ(port.readByte(kReadTimeout), 0x7E);
    // Constructing a port does not touch the line, so this can happen while `port` still holds it;
    // only open() needs it free.
    PosixSerialPort other(pty.slavePath());
    port.close();
    EXPECT_NO_THROW(other.open()) << "the line must be free after close";
}

TEST_F(PosixSerialPortOnPty, OpeningAnOpenPortThrowsAndKeepsItOpen) {
    // A second open() must be refused before it replaces the descriptor in use, as the byte read
    // below shows.
    EXPECT_THAT(portErrorText([&] { port.open(); }), HasSubstr("already open"));
    EXPECT_TRUE(port.isOpen());
    pty.write(std::vector<uint8_t>{0x01});
    EXPECT_EQ(port.readByte(kReadTimeout), 0x01);
}

TEST_F(PosixSerialPortOnPty, SecondPortOnTheSameLineIsToldAnotherProgramHoldsIt) {
    PosixSerialPort second(pty.slavePath());
    const std::string text = portErrorText([&] { second.open(); });
    EXPECT_THAT(text, HasSubstr(pty.slavePath()));
    // The system's reason stands in the text beside the advice, so a report from a user still
    // shows the actual error.
    EXPECT_THAT(text, HasSubstr(std::strerror(EBUSY)));
    EXPECT_THAT(text, HasSubstr("Another program holds the port"));
    EXPECT_FALSE(second.isOpen());

    // The holder is undisturbed.
    pty.write(std::vector<uint8_t>{0x5A});
    // The refused open must not have changed the line's settings, released the exclusive mode or
    // taken input meant for the holder.
    EXPECT_EQ(port.readByte(kReadTimeout), 0x5A);
}

TEST(PosixSerialPortOpen, LineInExclusiveUseByAnotherProgramIsReportedBusy) {
    Pty pty;
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // program.
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Exclusive mode does not stop root from opening the line, so when the tests run as root the
    // port has to notice the mode by other means than a failed open.
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);

    PosixSerialPort port(pty.slavePath());
    EXPECT_THAT(portErrorText([&] { port.open(); }), HasSubstr("Another program holds the port"));

    ::ioctl(other, TIOCNXCL);
    ::close(other);
    // The same object opens once the line is free, so the failed attempt has left no state in it.
    EXPECT_NO_THROW(port.open());
}

TEST(PosixSerialPortOpen, MissingPortIsReportedAsUnpluggedOrRenamed) {
    const std::string dir = serial_test::makeTempDir();
    // A new, empty directory makes sure the file is missing, whatever adapters the machine has.
    const std::string path = dir + "/ttyUSB9";
    PosixSerialPort port(path);
    const std::string text = portErrorText([&] { port.open(); });
    EXPECT_THAT(text, HasSubstr(path));
    EXPECT_THAT(text, HasSubstr(std::strerror(ENOENT)));
    EXPECT_THAT(text, HasSubstr("unplugged"));
    EXPECT_THAT(text, HasSubstr("renamed"));
    EXPECT_FALSE(port.isOpen());
    std::filesystem::remove_all(dir);
}

TEST(PosixSerialPortOpen, FileThatIsNotATerminalIsReportedAsNoSerialPort) {
    const std::string dir = serial_test::makeTempDir();
    // A plain file can be opened without error, so the port finds out only when it treats it as a
    // terminal.
    const std::string path = dir + "/plain-file";
    { std::ofstream(path) << "x"; }
    PosixSerialPort port(path);
    const std::string text = portErrorText([&] { port.open(); });
    EXPECT_THAT(text, HasSubstr(path));
    EXPECT_THAT(text, HasSubstr("not a serial port"));
    EXPECT_FALSE(port.isOpen());
    std::filesystem::remove_all(dir);
}

// The text of opening `path` as a user for whom permission bits count; none when root cannot
// drop its rights here.
std::optional<std::string> openTextAsUnprivilegedUser(const std::string& path) {
    // Root passes every permission check, so a test running as root would open the port in spite
    // of its mode.
    return file_system_fixtures::asUnprivilegedUser([&]() -> std::string {
        PosixSerialPort port(path);
        try {
            port.open();
            // Returned as text, so that an open which succeeds by mistake shows up in the failed
            // checks of the caller.
            return "opened";
        } catch (const SerialPortError& error) {
            return error.what();
        }
    });
}

TEST(PosixSerialPortOpen, PortWithoutPermissionNamesTheGroupToJoinAndTheNewLogin) {
    Pty pty;
    // Mode 0 refuses the owner as well, so the test works when the same user owns the
    // pseudo-terminal.
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
    // As root the line can be given to dialout, as serial adapters usually are.
    const group* dialout = ::getgrnam("dialout");
    // Each condition guards the next: only root may give the file to a group it is not in, and the
    // group must exist before its id is used. An owner of -1 leaves the user unchanged.
    const bool ownedByDialout =
        ::geteuid() == 0 && dialout != nullptr &&
        ::chown(pty.slavePath().c_str(), static_cast<uid_t>(-1), dialout->gr_gid) == 0;

    const std::optional<std::string> opened = openTextAsUnprivilegedUser(pty.slavePath());
    // Skipped rather than passed, so the report shows that the real open was not tried.
    if (!opened) {
        GTEST_SKIP() << "running as root without a way to drop privileges; the text itself is "
                        "covered by the describeOpenFailure table";
    }
    const std::string& text = *opened;
    EXPECT_THAT(text, HasSubstr(pty.slavePath()));
    EXPECT_THAT(text, HasSubstr(std::strerror(EACCES)));
    // Without the change of group the owner depends on the system, so only the part of the
    // sentence before the group's name is checked.
    EXPECT_THAT(text,
                HasSubstr(ownedByDialout ? "group that owns it (dialout)" : "group that owns"));
    EXPECT_THAT(text, HasSubstr("sudo usermod -aG "));
    EXPECT_THAT(text, HasSubstr("new login"));
}

TEST(DeviceGroupName, NamesTheGroupOwningTheFile) {
    const std::string dir = serial_test::makeTempDir();
    const std::string path = dir + "/device";
    { std::ofstream(path) << "x"; }
    std::string expected;
    const group* dialout = ::getgrnam("dialout");
    // Root can set a known group. Other users cannot, so for them the expected name is that of the
    // group a new file normally gets, the process's own.
    if (::geteuid() == 0 && dialout != nullptr) {
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), dialout->gr_gid), 0);
        expected = "dialout";
    } else {
        expected = ::getgrgid(::getegid())->gr_name;
    }
    EXPECT_EQ(deviceGroupName(path), expected);
    // A file that cannot be examined gives an empty name, which describeOpenFailure takes as an
    // unknown owner.
    EXPECT_EQ(deviceGroupName(dir + "/missing"), "");
    std::filesystem::remove_all(dir);
}

// Callers read one at a time, but a slip must not duplicate or lose bytes.
TEST_F(PosixSerialPortOnPty, TwoReadersRacingTakeEveryByteExactlyOnce) {
    constexpr size_t kCount = 20000;
    std::vector<uint8_t> sent(kCount);
    for (size_t k = 0; k < kCount; ++k) {
        sent[k] = static_cast<uint8_t>(k);
    }
    const auto drain = [&] {
        // Counts per value rather than order, because which reader gets which byte is up to the
        // scheduler.
        std::vector<size_t> seen(256);
        try {
            for (;;) {
                // Each reader stops after 300ms without a byte, so the gaps in the input must stay
                // shorter than that.
                ++seen[port.readByte(300ms)];
            }
        } catch (const SerialTimeoutError&) {
        }
        return seen;
    };
    // Both readers start before the bytes are sent, so they compete from the beginning and also
    // make room on the line for the rest.
    auto first = std::async(std::launch::async, drain);
    auto second = std::async(std::launch::async, drain);
    pty.write(sent);
    const std::vector<size_t> a = first.get();
    const std::vector<size_t> b = second.get();
    for (size_t value = 0; value < 256; ++value) {
        // 20000 is 78 * 256 + 32, so values 0 to 31 must be seen 79 times and the others 78 times.
        // A higher sum means a byte was given out twice, a lower one that it was lost.
        EXPECT_EQ(a[value] + b[value], kCount / 256 + (value < kCount % 256 ? 1 : 0))
            << "byte value " << value;
    }
}

// Watching the replies (ReplyWait::Watch): after a few exchanges whose replies came about
// kReplyDelay after their frames, the port sleeps until shortly before the next reply is due
// and then looks at the line without sleeping. Whatever phase a wait is in, the byte that
// comes is read, and a close, an interrupt or the read time-out ends it as promptly as when
// sleeping.
constexpr auto kReplyDelay = 2ms;

// Starts each test with a port that has already learnt the delay, so the next read after a write
// goes through the phases described above.
class WatchingPort : public PosixSerialPortOnPty {
protected:
    void SetUp() override {
        // The base class opens the port first; the exchanges that teach the delay need it open.
        PosixSerialPortOnPty::SetUp();
        port.setReplyWait(ReplyWait::Watch);
        teachReplyDelay();
    }

    // Reopens the port (which forgets what it learnt, a paused watch too) and teaches it
    // kReplyDelay.
    void reopenAndTeach() {
        port.close();
        port.open();
        teachReplyDelay();
    }

    // The port is told nothing directly: it measures the time from its write to the reply. Here
    // the test plays a device that answers about 2ms after it has received the frame.
    void teachReplyDelay() {
        for (uint8_t k = 0; k < 4; ++k) {
            port.write(std::vector<uint8_t>{k});
            // Waits until the frame has arrived, so the delay starts from there. It also removes
            // the frame, so the next round does not read it again.
            ASSERT_EQ(pty.read(1, 1s), std::vector<uint8_t>{k});
            std::this_thread::sleep_for(kReplyDelay);
            // The top bit sets replies apart from frames: frame 0x02 is answered with 0x82, so an
            // echoed frame cannot pass for a reply.
            pty.write(std::vector<uint8_t>{static_cast<uint8_t>(0x80 | k)});
            ASSERT_EQ(port.readByte(1000ms), 0x80 | k);
        }
    }
};

// What ends the wait. For TimeOut the test does nothing and lets the read run out.
enum class WaitEnd { Reply, Close, Interrupt, TimeOut };

struct WatchPhaseCase {
    const char* name;
    // When the event happens, counted from the write; for TimeOut it is the length of the read's
    // own time-out.
    std::chrono::microseconds after;  // the frame's write
    WaitEnd end;
};

TEST_F(WatchingPort, AWaitInAnyPhaseEndsWithTheReplyACloseAnInterruptOrItsTimeOut) {
    using std::chrono::microseconds;
    // The phases, for a reply expected kReplyDelay after the write: asleep before the window,
    // watching in it, asleep again after it.
    const std::vector<WatchPhaseCase> cases = {
        {"reply while asleep before the watch", 300us, WaitEnd::Reply},
        {"reply while watching", kReplyDelay, WaitEnd::Reply},
        {"reply once the watch is over", kReplyDelay + 5ms, WaitEnd::Reply},
        {"interrupt before the watch", 300us, WaitEnd::Interrupt},
        {"interrupt while watching", kReplyDelay, WaitEnd::Interrupt},
        {"interrupt after the watch", kReplyDelay + 5ms, WaitEnd::Interrupt},
        {"time-out while watching", kReplyDelay, WaitEnd::TimeOut},
        {"time-out after the watch", kReplyDelay + 5ms, WaitEnd::TimeOut},
        {"close while watching", kReplyDelay, WaitEnd::Close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before teaching: an interrupt left by the previous case would make the
        // teaching reads throw.
        port.clearInterrupt();
        // Each case needs a fresh start, since an odd reply time in one case would change what the
        // port expects in the next, and the Close case leaves the port closed.
        reopenAndTeach();
        const bool timeOut = c.end == WaitEnd::TimeOut;
        // Whole milliseconds; the wait starts just after the write.
        port.write(std::vector<uint8_t>{0x01});
        const auto written = Clock::now();
        // Takes the frame off the line, so the next case's teaching does not read it in place of
        // its own.
        ASSERT_EQ(pty.read(1, 1s).size(), 1u);
        // Every way of ending becomes a text, so the thread makes no checks itself and a wrong
        // ending is shown by name.
        auto reader = std::async(std::launch::async, [&]() -> std::string {
            try {
                // readByte takes whole milliseconds, so the delay is rounded up: the TimeOut cases
                // wait 2ms and 7ms. The other cases wait long enough for the event to come first.
                return "byte " + std::to_string(port.readByte(
                                     timeOut ? std::chrono::ceil<std::chrono::milliseconds>(c.after)
                                             : kLongTimeout));
            } catch (const SerialTimeoutError&) {
                return "time-out";
            } catch (const SerialInterruptedError&) {
                return "interrupted";
            } catch (const SerialPortError&) {
                return "closed";  // a close that came before the read began
            }
        });
        // Sleeps until a fixed moment, so the time spent on reading the frame and starting the
        // thread does not push the event into a later phase.
        std::this_thread::sleep_until(written + c.after);
        // The clock starts just before the event. For a time-out it starts about when the read
        // should run out.
        const auto endedAt = Clock::now();
        switch (c.end) {
            case WaitEnd::Reply:
                pty.write(std::vector<uint8_t>{0x5A});
                break;
            case WaitEnd::Close:
                port.close();
                break;
            case WaitEnd::Interrupt:
                port.interrupt();
                break;
            case WaitEnd::TimeOut:
                break;
        }
        ASSERT_EQ(reader.wait_for(kLongTimeout), std::future_status::ready);
        const std::string outcome = reader.get();
        switch (c.end) {
            case WaitEnd::Reply:
                // 0x5A is 90 in decimal.
                EXPECT_EQ(outcome, "byte 90");
                break;
            case WaitEnd::Close:
                EXPECT_THAT(outcome, testing::AnyOf("interrupted", "closed"));
                break;
            case WaitEnd::Interrupt:
                EXPECT_EQ(outcome, "interrupted");
                break;
            case WaitEnd::TimeOut:
                EXPECT_EQ(outcome, "time-out");
                break;
        }
        // One limit for all phases: the wait must end as promptly while watching as while asleep.
        EXPECT_LT(Clock::now() - endedAt, kWakeLimit);
    }
}

TEST_F(WatchingPort, SleepingAgainLeavesNothingOfTheWatchBehind) {
    // Changed after the delay was learnt, so this checks that the port stops using it and not
    // merely that it never had it.
    port.setReplyWait(ReplyWait::Sleep);
    port.write(std::vector<uint8_t>{0x01});
    const auto start = Clock::now();
    EXPECT_THROW(port.readByte(100ms), SerialTimeoutError);
    // No reply comes, so the read must last its full time-out; 5ms are allowed for rounding.
    // Ending early would mean the watch still shapes the wait.
    EXPECT_GE(Clock::now() - start, 95ms);
    pty.write(std::vector<uint8_t>{0x33});
    // The port still reads normally after the time-out.
    EXPECT_EQ(port.readByte(100ms), 0x33);
}

// Close racing an active reader on every round: the reader must always end with a port error,
// never use a released descriptor (the sanitizer build watches) or hang.
TEST(PosixSerialPortRace, CloseRacingABusyReaderAlwaysEndsItCleanly) {
    Pty pty;
    PosixSerialPort port(pty.slavePath());
    const std::vector<uint8_t> chunk(64, 0x99);
    for (int round = 0; round < 50; ++round) {
        // The same object is opened again in every round, so anything the race leaves behind in it
        // is carried into the next one.
        port.open();
        auto reader = std::async(std::launch::async, [&] {
            try {
                for (;;) {
                    // After the 64 bytes the reader blocks here, so the close can meet it while it
                    // takes bytes or while it waits.
                    port.readByte(kLongTimeout);
                }
            } catch (const SerialPortError&) {
                // Covers both outcomes of the race: a read that was interrupted, and one that
                // began after the port was closed. A time-out would go to the handler below and
                // fail the round.
                return true;
            } catch (...) {
                return false;
            }
        });
        pty.write(chunk);
        // Gives the reader a chance to run without fixing how far it gets, so the close falls at
        // different points from round to round.
        std::this_thread::yield();
        port.close();
        // Shorter than the read's own 10s, so a reader that missed the close fails here and is not
        // saved by its time-out.
        ASSERT_EQ(reader.wait_for(5s), std::future_status::ready) << "round " << round;
        EXPECT_TRUE(reader.get()) << "round " << round;
    }
}

}  // namespace
