// SPDX-License-Identifier: Apache-2.0
// Low latency on open, against a played driver: its serial flags and the adapter's latency
// timer live in files of a temporary folder, so that a child ended by a signal can be checked.

#include "protocol/low_latency.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "protocol/held_lines.h"
#include "protocol/posix_serial_port.h"
#include "protocol/tracing_serial_port.h"
#include "tests/protocol/pty.h"

namespace {

using serial_test::Pty;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr int kLowLatencyFlag = 1 << 13;  // ASYNC_LOW_LATENCY, from the kernel's serial.h

enum class Driver {
    Accepts,         // takes the flag
    Refuses,         // no serial ioctls at all (a pseudo-terminal)
    FailsToSet,      // reads its flags, fails to set them
    IgnoresTheFlag,  // takes the call, keeps its flags
};

// The played driver: signal handlers call it, so plain globals and system calls only.
std::atomic<Driver> gDriver{Driver::Accepts};
// When false, playedWriteTimer fails with EACCES, whose system text "Permission denied" ends up in
// the port's open note.
std::atomic<bool> gTimerWritable{true};
// A fixed array, so that a signal handler can use the path without allocating. A forked child gets
// its own copy of the path but shares the file, so the parent sees what the child wrote there.
char gFlagsFile[256];

// Returns 0 with the number in `value`, or -1 with `value` untouched. An empty file counts as a
// failure, because read() then gives 0 bytes.
int readNumber(const char* path, int* value) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return -1;
    char text[16] = {};
    // One byte less than the zeroed buffer, so atoi always finds a terminating zero.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    *value = std::atoi(text);
    return 0;
}

// The file must exist already: without O_CREAT, a missing one gives -1 instead of being made. A
// short write is a failure too.
int writeNumber(const char* path, int value) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d\n", value);
    const int fd = ::open(path, O_WRONLY | O_TRUNC);
    if (fd < 0) return -1;
    const ssize_t n = ::write(fd, text, static_cast<size_t>(length));
    ::close(fd);
    return n == length ? 0 : -1;
}

int playedGetSerial(int, serial_struct* info) {
    if (gDriver == Driver::Refuses) {
        errno = ENOTTY;
        return -1;
    }
    *info = {};
    info->type = 4;
    return readNumber(gFlagsFile, &info->flags);
}

// Accepts alone reaches the file; the other modes leave the flags as they were.
int playedSetSerial(int, const serial_struct* info) {
    switch (gDriver.load()) {
        case Driver::Refuses:
            errno = ENOTTY;
            return -1;
        case Driver::FailsToSet:
            errno = EIO;
            return -1;
        // Success without any change: a caller can notice this only by reading the flags back, and
        // the IgnoresTheFlag case expects the port to do so.
        case Driver::IgnoresTheFlag:
            return 0;
        case Driver::Accepts:
            break;
    }
    return writeNumber(gFlagsFile, info->flags);
}

int playedWriteTimer(const char* path, int milliseconds) {
    if (!gTimerWritable) {
        errno = EACCES;
        return -1;
    }
    return writeNumber(path, milliseconds);
}

// A failed read fails the test but does not stop it; the -1 returned then matches none of the
// values expected here.
int fileNumber(const std::string& path) {
    int value = -1;
    EXPECT_EQ(readNumber(path.c_str(), &value), 0) << path;
    return value;
}

// The pseudo-terminal is real and carries real bytes; only the serial flags and the latency timer
// are played, through `calls`. A test prepares the files and globals, opens a port with `calls`,
// and then compares the files and the port's open notes.
class LowLatency : public testing::Test {
protected:
    void SetUp() override {
        folder = serial_test::makeTempDir();
        const std::string flags = folder + "/flags";
        std::snprintf(gFlagsFile, sizeof gFlagsFile, "%s", flags.c_str());
        writeNumber(flags, 0x40);  // some flag of the driver's own, to be kept
        // The globals outlive a test, so a mode set by the test before must be undone here.
        gDriver = Driver::Accepts;
        gTimerWritable = true;
        // Reading the timer is the system's own call, as a plain file serves it well enough;
        // writing is played so that gTimerWritable can refuse it.
        calls = {playedGetSerial, playedSetSerial, low_latency::systemCalls().readTimer,
                 playedWriteTimer, folder.c_str()};
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Unlike the free function of the same name, this one creates the file. Inside the fixture and
    // its tests it hides the free one, so an unqualified writeNumber means this.
    static void writeNumber(const std::string& path, int value) {
        std::ofstream(path) << value << "\n";
    }
    // The adapter's timer file for the pty, as the system shows one (`ms` in it).
    std::string addTimer(int ms) {
        // Links are resolved and the last part of the path kept: /dev/pts/5 gives "5", and the
        // timer is then `folder`/5/latency_timer.
        const std::string tty = std::filesystem::canonical(pty.slavePath()).filename().string();
        std::filesystem::create_directories(folder + "/" + tty);
        const std::string path = folder + "/" + tty + "/latency_timer";
        writeNumber(path, ms);
        return path;
    }
    int flags() const { return fileNumber(gFlagsFile); }

    Pty pty;
    std::string folder;
    low_latency::Calls calls{};
};

struct DriverCase {
    const char* name;
    Driver driver;
    const char* note;
    // What the flags file holds between open() and close(): 0x40 | 1 << 13 = 0x2040 if the driver
    // took the flag, else the 0x40 from SetUp.
    int flagsWhileOpen;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const DriverCase& c, std::ostream* os) {
    *os << c.name;
}

const DriverCase kDriverCases[] = {
    {"Accepts", Driver::Accepts, "low latency: on", 0x40 | kLowLatencyFlag},
    {"Refuses", Driver::Refuses, "low latency: not offered by this line", 0x40},
    {"FailsToSet", Driver::FailsToSet, "low latency: not offered by this line", 0x40},
    {"IgnoresTheFlag", Driver::IgnoresTheFlag, "low latency: not offered by this line", 0x40},
};

class LowLatencyDriver : public LowLatency, public testing::WithParamInterface<DriverCase> {};

// Whatever the driver does, the line opens and is usable, the trace says which case it was
// once, and close() leaves the driver's flags as they were.
TEST_P(LowLatencyDriver, OpensTheLineSaysOnceAndGivesTheFlagsBack) {
    gDriver = GetParam().driver;
    std::ostringstream* text = nullptr;
    auto trace = std::make_unique<std::ostringstream>();
    // The port takes over the stream, so its address is kept before the move. It may be used only
    // while `port` lives.
    text = trace.get();
    TracingSerialPort port(std::make_unique<PosixSerialPort>(pty.slavePath(), calls),
                           std::move(trace));
    port.setBaudRate(115200);
    ASSERT_NO_THROW(port.open());
    EXPECT_EQ(flags(), GetParam().flagsWhileOpen);
    EXPECT_THAT(port.openNotes(), ElementsAre(GetParam().note));
    const uint8_t probe[] = {0xFA};
    port.write(probe);
    EXPECT_THAT(pty.read(1, std::chrono::milliseconds{1000}), ElementsAre(0xFA));
    port.close();
    EXPECT_EQ(flags(), 0x40);
    const std::string lines = text->str();
    EXPECT_THAT(lines, testing::HasSubstr(" -- " + std::string(GetParam().note) + "\n"));
    // The first and the last match are the same one, so the words occur once; the check before has
    // ruled out that they are missing.
    EXPECT_EQ(lines.find("low latency"), lines.rfind("low latency")) << lines;
}

INSTANTIATE_TEST_SUITE_P(Cases, LowLatencyDriver, testing::ValuesIn(kDriverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// close() has to put back what open() found. Clearing the bit on close would pass the other tests,
// which start from 0x40, but fail this one.
TEST_F(LowLatency, AFlagAlreadyOnIsLeftOn) {
    writeNumber(gFlagsFile, kLowLatencyFlag);
    PosixSerialPort port(pty.slavePath(), calls);
    port.open();
    EXPECT_THAT(port.openNotes(), ElementsAre("low latency: on"));
    port.close();
    EXPECT_EQ(flags(), kLowLatencyFlag);
}

TEST_F(LowLatency, TheTimerIsSetTo1MsAndGivenBackOnClose) {
    const std::string timer = addTimer(16);
    PosixSerialPort port(pty.slavePath(), calls);
    port.open();
    EXPECT_EQ(fileNumber(timer), 1);
    EXPECT_THAT(port.openNotes(),
                ElementsAre("low latency: on", "latency timer: 1 ms (was 16 ms)"));
    // latencyTimer reports the value in force at the time of the call: 1 while the port is open,
    // 16 after close().
    EXPECT_EQ(low_latency::latencyTimer(pty.slavePath(), calls), 1);
    port.close();
    EXPECT_EQ(fileNumber(timer), 16);
    EXPECT_EQ(low_latency::latencyTimer(pty.slavePath(), calls), 16);
}

// The flag and the timer are independent: a refused timer neither fails open() nor keeps the flag
// from being set.
TEST_F(LowLatency, ATimerThatCannotBeWrittenIsUsedAsItIs) {
    const std::string timer = addTimer(16);
    gTimerWritable = false;
    PosixSerialPort port(pty.slavePath(), calls);
    ASSERT_NO_THROW(port.open());
    EXPECT_THAT(port.openNotes(),
                ElementsAre("low latency: on",
                            "latency timer: 16 ms, cannot be set (Permission denied): used as "
                            "it is"));
    port.close();
    EXPECT_EQ(fileNumber(timer), 16);
    EXPECT_EQ(flags(), 0x40);
}

// The pty has no timer file because addTimer was not called; the second check goes through the
// default calls instead of the played ones.
TEST_F(LowLatency, ALineWithoutTimerHasNoneToShow) {
    EXPECT_EQ(low_latency::latencyTimer(pty.slavePath(), calls), std::nullopt);
    EXPECT_EQ(low_latency::latencyTimer("/dev/null"), std::nullopt);
}

// The signal handler's give-back, in this process and in a program ended by the signal.
TEST_F(LowLatency, ReleasingOnASignalGivesBothBack) {
    const std::string timer = addTimer(16);
    PosixSerialPort port(pty.slavePath(), calls);
    port.open();
    ASSERT_EQ(flags(), 0x40 | kLowLatencyFlag);
    // Called directly, with the port still open. The files are checked before the port's
    // destructor runs, so what they show is the work of releaseAll alone.
    held_lines::releaseAll();
    EXPECT_EQ(flags(), 0x40);
    EXPECT_EQ(fileNumber(timer), 16);
}

class LowLatencySignal : public LowLatency, public testing::WithParamInterface<int> {};

TEST_P(LowLatencySignal, AProgramEndedByTheSignalGivesBothBack) {
    const std::string timer = addTimer(16);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The port is opened in the child, so the parent holds no line and can change neither file
        // back by itself.
        PosixSerialPort port(pty.slavePath(), calls);
        port.setBaudRate(115200);
        port.open();
        // A failed EXPECT in the child would not reach the parent, so an exit code tells it: the
        // parent then reports "exited with 3". _exit also skips the destructors, which could give
        // the line back.
        if (flags() != (0x40 | kLowLatencyFlag) || fileNumber(timer) != 1) ::_exit(3);
        held_lines::releaseOnFatalSignals();
        ::raise(GetParam());
        ::_exit(0);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The handler must still let the signal end the program: one that gave the settings back and
    // then exited normally would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(flags(), 0x40);
    EXPECT_EQ(fileNumber(timer), 16);
}

// sigabbrev_np, a GNU extension, gives "INT", "TERM" and "HUP", which are valid as test names.
INSTANTIATE_TEST_SUITE_P(Signals, LowLatencySignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The kernel's own calls on a pseudo-terminal, which has no serial flags.
TEST(LowLatencyOnAPty, APseudoTerminalIsNotOfferedIt) {
    Pty pty;
    // Without a second argument the port uses the system's calls, so this checks that the Refuses
    // mode behaves as a real pseudo-terminal does.
    PosixSerialPort port(pty.slavePath());
    port.open();
    EXPECT_THAT(port.openNotes(), ElementsAre("low latency: not offered by this line"));
}

}  // namespace
