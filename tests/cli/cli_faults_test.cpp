// SPDX-License-Identifier: Apache-2.0
// quellmark-cli under faults around the reader: signals that end it, a terminal given as the
// port, a trace that cannot be written, ports whose trace names collide, too few descriptors.

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_texts.h"
#include "tests/support/file_system_fixtures.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::contains;
using cli_test::lines;
using cli_test::readFile;
using cli_test::runCli;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A line's settings as a user of the line sees them.
struct LineSettings {
    termios settings{};
    int exclusive = 0;  // TIOCGEXCL
};

LineSettings settingsOf(const std::string& path) {
    LineSettings line;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return line;
    EXPECT_EQ(::tcgetattr(fd, &line.settings), 0);
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &line.exclusive), 0);
    ::close(fd);
    return line;
}

void expectSameSettings(const LineSettings& after, const LineSettings& before) {
    EXPECT_EQ(after.exclusive, 0) << "the line is still held exclusively";
    EXPECT_EQ(after.settings.c_iflag, before.settings.c_iflag);
    EXPECT_EQ(after.settings.c_oflag, before.settings.c_oflag);
    EXPECT_EQ(after.settings.c_lflag, before.settings.c_lflag);
    EXPECT_EQ(after.settings.c_cflag, before.settings.c_cflag);
    EXPECT_EQ(::cfgetospeed(&after.settings), ::cfgetospeed(&before.settings));
}

class CliFaults : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "quellmark-cli-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
    }
    void TearDown() override { fs::remove_all(dir_); }

    Args on(const std::vector<std::string>& ports, const Args& rest) const {
        Args args{"--baud", "115200", "--side-files", dir_.string(), "--lang", "1"};
        for (const auto& port : ports) {
            args.push_back("--port");
            args.push_back(port);
        }
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    fs::path dir_;
};

// The signals sent, one right after the other, while the tag stream runs. Two different ones,
// so that neither is merged into the other while it is pending: the second ends the program
// at once. A pseudo-terminal whose other side stays open (the simulator's) keeps whatever the
// program left on it.
struct SignalCase {
    const char* name;
    std::vector<int> signals;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

const SignalCase kSignalCases[] = {
    {"InterruptAlone", {SIGINT}},
    {"HangUpAlone", {SIGHUP}},
    {"InterruptThenTerminate", {SIGINT, SIGTERM}},
    {"TerminateThenInterrupt", {SIGTERM, SIGINT}},
    {"HangUpThenTerminate", {SIGHUP, SIGTERM}},
};

class CliSignals : public CliFaults, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliSignals, LeaveTheLineUnlockedWithTheSettingsItHadBefore) {
    SimulatedReaderOnPty sim;
    const LineSettings before = settingsOf(sim.path());
    const cli_test::CliProcess process = cli_test::startCli(on({sim.path()}, {"tags"}));
    ASSERT_GT(process.pid, 0);
    std::thread signaller([&] {
        sim.reader().waitFor([](const auto& r) { return r.countOf("Inventory") >= 1; },
                             quellmark::test::kSimWaitTimeout);
        for (const int signal : GetParam().signals) ::kill(process.pid, signal);
    });
    const CliRun run = cli_test::finishCli(process);
    signaller.join();
    ASSERT_GE(run.exitCode, 0) << "ended by the signal itself: " << run.err;

    expectSameSettings(settingsOf(sim.path()), before);
    // And the next run gets the line.
    const CliRun next = runCli(on({sim.path()}, {"identify"}));
    EXPECT_EQ(next.exitCode, 0) << next.err << next.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliSignals, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal named as the port (here a pseudo-terminal with a terminal's settings: echo, line
// editing) gets its settings back when the run ends, even though nothing answered.
TEST_F(CliFaults, ATerminalGivenAsThePortGetsItsSettingsBack) {
    int master = -1;
    int slave = -1;
    char name[64] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios terminal{};
    ASSERT_EQ(::tcgetattr(slave, &terminal), 0);
    terminal.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    terminal.c_oflag |= OPOST;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &terminal), 0);
    const LineSettings before = settingsOf(name);

    const CliRun run = runCli(on({name}, {"identify"}));
    EXPECT_EQ(run.exitCode, 1) << run.out;

    expectSameSettings(settingsOf(name), before);
    ::close(slave);
    ::close(master);
}

// Where the trace is asked to go, and what makes it fail.
enum class TracePlace { Fifo, Device, FullDisk };

struct TraceCase {
    const char* name;
    TracePlace place;
    const char* says;
};

void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}

const TraceCase kTraceCases[] = {
    // A FIFO nobody reads: its open would wait for ever.
    {"FifoWithoutReader", TracePlace::Fifo, ": cannot be created: not a regular file"},
    {"DeviceThatIsAlwaysFull", TracePlace::Device, ": cannot be created: not a regular file"},
    {"FullDisk", TracePlace::FullDisk, ": writing failed: No space left on device"},
};

class CliTrace : public CliFaults, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(CliTrace, ThatCannotBeWrittenFailsTheRunAndSaysWhyOnce) {
    const TraceCase& c = GetParam();
    file_system_fixtures::SmallTmpfs disk(64 * 1024);
    fs::path trace;
    switch (c.place) {
        case TracePlace::Fifo:
            trace = dir_ / "trace.fifo";
            ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
            break;
        case TracePlace::Device:
            trace = "/dev/full";
            break;
        case TracePlace::FullDisk:
            if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
            disk.fill();
            trace = disk.path() / "trace.log";
            break;
    }
    SimulatedReaderOnPty sim;
    for (const bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment ? "QUELLMARK_TRACE" : "--trace");
        if (fromEnvironment) {
            ASSERT_EQ(setenv("QUELLMARK_TRACE", trace.c_str(), 1), 0);
        }
        const Args extra = fromEnvironment ? Args{} : Args{"--trace", trace.string()};
        Args args = on({sim.path()}, extra);
        args.push_back("identify");
        const CliRun run = runCli(args);
        unsetenv("QUELLMARK_TRACE");
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(countOf(run.err, "trace file " + trace.string() + c.says), 1u) << run.err;
        EXPECT_TRUE(contains(run.out, "failed")) << run.out;
        EXPECT_FALSE(contains(run.out, " ok ")) << run.out;
    }
    if (c.place == TracePlace::Fifo) {
        EXPECT_EQ(fs::status(trace).type(), fs::file_type::fifo);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTrace, ::testing::ValuesIn(kTraceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "x/y" and "x-y" both give the trace name "…x-y": each port still gets a file of its own.
TEST_F(CliFaults, TwoPortsWhoseTraceNamesCollideGetAFileEach) {
    SimulatedReaderOnPty first;
    SimulatedReaderOnPty second;
    fs::create_directories(dir_ / "x");
    const fs::path slashed = dir_ / "x" / "y";
    const fs::path dashed = dir_ / "x-y";
    fs::create_symlink(first.path(), slashed);
    fs::create_symlink(second.path(), dashed);
    fs::create_directories(dir_ / "traces");
    const fs::path trace = dir_ / "traces" / "trace.log";

    const CliRun run =
        runCli(on({slashed.string(), dashed.string()}, {"--trace", trace.string(), "identify"}));
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;

    std::vector<std::string> opened;
    for (const auto& entry : fs::directory_iterator(dir_ / "traces")) {
        const std::string text = readFile(entry.path());
        for (const auto& line : lines(text)) {
            if (const size_t at = line.find(" -- open "); at != std::string::npos) {
                opened.push_back(line.substr(at + 9));
            }
        }
    }
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{dashed.string() + " 115200 baud",
                                                slashed.string() + " 115200 baud"}));
}

// With descriptors running out part-way, a port that cannot be opened says so first, in the
// system's words; no other failure stands in for it.
TEST_F(CliFaults, PortsOpenedWithTooFewDescriptorsSayTooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
    // UBSan's check of a vtable opens a pipe to probe the memory; without descriptors it
    // reports every virtual call as wrong and ends the program.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    std::vector<std::unique_ptr<SimulatedReaderOnPty>> sims;
    std::vector<std::string> ports;
    for (int k = 0; k < 6; ++k) {
        sims.push_back(std::make_unique<SimulatedReaderOnPty>());
        ports.push_back(sims.back()->path());
    }
    Args args{"prlimit", "--nofile=12:12", QUELLMARK_CLI_PATH};
    for (const auto& word : on(ports, {"identify"})) args.push_back(word);
    const CliRun run = cli_test::runProgram("/usr/bin/prlimit", args);
    ASSERT_EQ(run.exitCode, 1) << "some ports must fail: " << run.out << run.err;
    size_t failed = 0;
    for (const auto& line : lines(run.err)) {
        ++failed;
        EXPECT_TRUE(line.starts_with("quellmark-cli: Cannot open serial port /dev/")) << line;
        EXPECT_TRUE(contains(line, ": Too many open files.")) << line;
    }
    EXPECT_GT(failed, 0u) << run.err;
}

}  // namespace
