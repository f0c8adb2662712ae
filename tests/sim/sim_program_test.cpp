// SPDX-License-Identifier: Apache-2.0
// quellmark-sim as a program: its first line, its link, its exit codes, its report on exit.

#include <gtest/gtest.h>

#include <chrono>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/posix_serial_port.h"
#include "protocol/rfid.h"

// POSIX leaves the declaration of environ to the program; start() passes it on so that the child
// runs in the test's own environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A pid of -1 means that no program runs. Each test asserts a pid above 0 before it goes on, since
// kill(-1, ...) would signal every process the user may signal.
struct Running {
    pid_t pid = -1;
    int out = -1;  // stdout and stderr of the program
};

// Spawns the program with its output on a pipe and returns the read end. The caller owns both
// fields: it closes out and reaps pid through exitCode().
Running start(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{QUELLMARK_SIM_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of `all`, which must stay unchanged and alive until the
    // spawn; the null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go into one pipe, so a test reads errors and normal output in the order they
    // were written.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    Running running;
    // posix_spawn returns the error number itself, and it takes argv[0] as a path without
    // searching PATH.
    if (posix_spawn(&running.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        running.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The test's copy of the write end has to go, or readAll() would never see end of file after
    // the program has ended.
    close(pipeFds[1]);
    running.out = pipeFds[0];
    return running;
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe; what follows
// stays for the next readLine() or readAll(). It blocks until a line is complete, and at end of
// file returns what it has, perhaps nothing.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// Returns at end of file, which comes once the program has closed its output, so on a program that
// keeps running this blocks.
std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// Waits for the program to end and reaps it, so call it once for each start. Death by a signal
// gives -1, which no real exit code (0 to 255) can be mistaken for.
int exitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimProgram, RefusesAnUnknownFlagWithExitCode2AndOneLine) {
    Running sim = start({"--model", "3", "--frobnicate"});
    ASSERT_GT(sim.pid, 0);
    // Output is drained before the wait: a program blocked on a full pipe would never exit, and
    // waitpid() would hang.
    const std::string text = readAll(sim.out);
    close(sim.out);
    EXPECT_EQ(exitCode(sim.pid), 2);
    EXPECT_EQ(text, "quellmark-sim: unknown option --frobnicate\n");
}

// None of these may block the start or fill the memory: each is one line and exit code 2.
TEST(SimProgram, RefusesScenarioAndTagFilesThatAreNoRegularFileOfAtMostAMegabyte) {
    // mkdtemp() writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/quellmark-sim-files-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    const std::string fifo = folder + "/fifo";
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang; /dev/zero below
    // is the opposite case, input that never ends.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = folder + "/big";
    // 1024 * 1024 + 1 is 1048577 bytes, one past the limit. The temporary stream is closed at the
    // end of the statement, so the file is complete before the program starts.
    std::ofstream(big) << std::string(1024 * 1024 + 1, '#');
    const struct {
        std::string path;
        std::string why;
    } files[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {folder, "not a regular file"},
        {big, "too large"},
        {folder + "/missing", "cannot be opened"},
    };
    // Two options with five paths each give ten runs, and the expected line is put together from
    // the option, the path and the reason.
    for (const std::string option : {"--tags", "--scenario"}) {
        for (const auto& file : files) {
            Running sim = start({option, file.path});
            ASSERT_GT(sim.pid, 0);
            const std::string text = readAll(sim.out);
            close(sim.out);
            EXPECT_EQ(exitCode(sim.pid), 2) << option << " " << file.path;
            EXPECT_EQ(text, "quellmark-sim: " + option + ": cannot read \"" + file.path +
                                "\": " + file.why + "\n");
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(SimProgram, HelpExitsWith0) {
    Running sim = start({"--help"});
    ASSERT_GT(sim.pid, 0);
    const std::string text = readAll(sim.out);
    close(sim.out);
    EXPECT_EQ(exitCode(sim.pid), 0);
    // Only one flag is looked for, so the rest of the help can be reworded without breaking the
    // test.
    EXPECT_NE(text.find("--never-silent"), std::string::npos);
}

TEST(SimProgram, PrintsTheSlavePathFirstMakesTheLinkServesAndStopsOnSigterm) {
    char dir[] = "/tmp/quellmark-sim-program-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/reader";
    Running sim = start({"--model", "170", "--firmware-version", "16", "--link", link});
    ASSERT_GT(sim.pid, 0);
    // This line is also the signal that the program is ready: the link is checked right after it,
    // without any waiting.
    const std::string path = readLine(sim.out);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    char target[256] = {};
    // readlink() adds no terminating zero; the zeroed array and the one byte held back supply it.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << "no link before the path";
    EXPECT_EQ(std::string(target), path);

    PosixSerialPort port(link);
    port.setBaudRate(115200);
    port.open();
    int32_t flag = 0;
    std::vector<uint32_t> data(30, 0);
    rfid::write::Read_Version(port, flag, data, 500ms);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(data[0], 170u);
    EXPECT_EQ(data[1], 16u);
    port.close();

    kill(sim.pid, SIGTERM);
    // Exit code 0 shows that SIGTERM was handled, since dying from the signal would give -1.
    EXPECT_EQ(exitCode(sim.pid), 0);
    close(sim.out);
    // lstat() looks at the link itself. stat() would follow it and also fail on a link left behind
    // whose terminal is gone.
    struct stat info {};
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link is removed on exit";
    rmdir(dir);
}

TEST(SimProgram, ReportsTheFirmwareAndTheTurnaroundsItSawAndWritesTheImageOnExit) {
    char dir[] = "/tmp/quellmark-sim-program-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string imagePath = std::string(dir) + "/image.bin";
    Running sim = start({"--image-out", imagePath});
    ASSERT_GT(sim.pid, 0);
    const std::string path = readLine(sim.out);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    PosixSerialPort port(path);
    port.setBaudRate(115200);
    port.open();
    int32_t flag = 0;
    // These four bytes come back in the report as "00 01 7F FF", and the single three-byte block
    // below as "1 block, 3 image bytes".
    rfid::write::Update_erase(port, flag, 0x00, 0x01, 0x7F, 0xFF);
    EXPECT_EQ(flag, 1);
    const uint8_t block[] = {0x0A, 0x0B, 0x0C};
    rfid::write::Update_data(port, flag, block, 3);
    EXPECT_EQ(flag, 1);
    port.close();

    kill(sim.pid, SIGTERM);
    EXPECT_EQ(exitCode(sim.pid), 0);
    // The program has already exited here, so its report had to fit into the pipe's buffer; a much
    // longer one would block the program and hang the wait above.
    const std::string rest = readAll(sim.out);
    close(sim.out);
    // Compares the first line with its newline. Without a newline, npos + 1 wraps to 0 and the
    // empty result fails the comparison.
    EXPECT_EQ(rest.substr(0, rest.find('\n') + 1),
              "quellmark-sim: firmware: 1 erase (00 01 7F FF), 1 block, 3 image bytes, "
              "complete\n");
    // The leading newline requires the text to start a line after the first. The median itself
    // varies from run to run and is left out.
    EXPECT_NE(rest.find("\nquellmark-sim: turnaround before Update_data: 1 exchange, median "),
              std::string::npos)
        << rest;
    FILE* file = std::fopen(imagePath.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The buffer is larger than the three bytes expected, so that an image that is too long shows
    // up in the count.
    uint8_t written[16] = {};
    EXPECT_EQ(std::fread(written, 1, sizeof written, file), 3u);
    std::fclose(file);
    EXPECT_EQ(std::vector<uint8_t>(written, written + 3), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));
    std::remove(imagePath.c_str());
    rmdir(dir);
}

}  // namespace

namespace {

// A bench whose adapter stays: the pseudo-terminal stays, readers are put on and taken off it.
TEST(SimProgram, SignalsTakeTheReaderOffTheLineAndPutAFreshOneOn) {
    char dir[] = "/tmp/quellmark-sim-program-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string next = std::string(dir) + "/next.txt";
    std::ofstream(next) << "model=170\nfirmware-version=16\n";
    Running sim = start({"--off-line", "--power", "9"});
    ASSERT_GT(sim.pid, 0);
    const std::string path = readLine(sim.out);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    PosixSerialPort port(path);
    port.setBaudRate(115200);
    port.open();
    // Returns the first data word, the model, and resets the flag first so that an earlier result
    // cannot pass for this one.
    const auto version = [&port](int32_t& flag) {
        std::vector<uint32_t> data(30, 0);
        flag = 0;
        rfid::write::Read_Version(port, flag, data, 500ms);
        return data[0];
    };
    // Gives -1 when the read fails, so a missing answer cannot look like a power setting.
    const auto power = [&port]() {
        std::vector<uint32_t> data(30, 0);
        int32_t flag = 0;
        rfid::write::Read_Parameter(port, flag, data, 500ms);
        return flag == 1 ? static_cast<int>(data[0]) : -1;
    };
    int32_t flag = 0;
    version(flag);
    EXPECT_EQ(flag, 5) << "no reader on the line: a time-out";

    // Each line on standard error says the change is made; read it before asking.
    kill(sim.pid, SIGUSR1);
    EXPECT_NE(readLine(sim.out).find("a fresh reader is on the line"), std::string::npos);
    EXPECT_EQ(version(flag), 19u);
    EXPECT_EQ(power(), 9) << "the start's scenario";
    int32_t set = 0;
    // Moves the power away from the scenario's 9, so that reading 9 again later proves the reader
    // was replaced and not just reconnected.
    rfid::write::Set_Power(port, 30, set, 500ms);
    ASSERT_EQ(set, 1);

    kill(sim.pid, SIGUSR2);
    EXPECT_NE(readLine(sim.out).find("off the line"), std::string::npos);
    version(flag);
    EXPECT_EQ(flag, 5);
    kill(sim.pid, SIGUSR1);
    // Signals are handled asynchronously; asking before this line has arrived could reach the line
    // while it still has no reader.
    readLine(sim.out);
    EXPECT_EQ(power(), 9) << "a fresh reader, not the one written to";
    port.close();
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(exitCode(sim.pid), 0);
    close(sim.out);

    // --next-scenario: each fresh reader read from the file as it is then.
    sim = start({"--next-scenario", next});
    ASSERT_GT(sim.pid, 0);
    PosixSerialPort second(readLine(sim.out));
    second.setBaudRate(115200);
    second.open();
    std::vector<uint32_t> data(30, 0);
    kill(sim.pid, SIGUSR1);
    readLine(sim.out);
    // The flag still holds 5 from the time-out above, so a 1 has to come from this read.
    rfid::write::Read_Version(second, flag, data, 500ms);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(data[0], 170u);
    EXPECT_EQ(data[1], 16u);
    second.close();
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(exitCode(sim.pid), 0);
    close(sim.out);
    std::filesystem::remove_all(dir);
}

}  // namespace
