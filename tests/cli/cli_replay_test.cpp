// SPDX-License-Identifier: Apache-2.0
// A trace recorded from the simulated reader, played back as the reader: quellmark-cli run
// again against the replay comes to the same result and sends the same bytes; quellmark-sim
// --replay says where a client leaves the trace; a damaged trace is named at its line.

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/trace_file.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_texts.h"
#include "tests/firmware/test_images.h"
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

// What went over the line, without the times: "tx FA", "rx 01 02", one entry a burst.
std::vector<std::string> traffic(const trace_file::Trace& trace) {
    std::vector<std::string> bursts;
    for (const auto& session : trace.sessions) {
        for (const auto& line : session.lines) {
            if (line.kind == trace_file::Line::Kind::Event) continue;
            std::string text = line.kind == trace_file::Line::Kind::ToReader ? "tx" : "rx";
            for (const uint8_t b : line.bytes) text += " " + std::to_string(b);
            bursts.push_back(text);
        }
    }
    return bursts;
}

// The frames written only: the replay's answers may be cut into other bursts.
std::vector<std::string> framesSent(const trace_file::Trace& trace) {
    std::vector<std::string> frames;
    for (const auto& burst : traffic(trace)) {
        if (burst.starts_with("tx")) frames.push_back(burst);
    }
    return frames;
}

// Every byte read, joined: the same answers whatever their bursts.
std::string bytesRead(const trace_file::Trace& trace) {
    std::string all;
    for (const auto& burst : traffic(trace)) {
        if (burst.starts_with("rx")) all += burst.substr(2);
    }
    return all;
}

// Standard output with the port's name as PORT, spaces collapsed (the summary table pads to
// the name), and the times left out (the summary row's, a tag line's).
std::vector<std::string> resultLines(const std::string& out, const std::string& port) {
    std::vector<std::string> kept;
    for (std::string line : lines(out)) {
        for (size_t at; (at = line.find(port)) != std::string::npos;) {
            line.replace(at, port.size(), "PORT");
        }
        std::string collapsed;
        for (const char c : line) {
            if (c != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed += c;
        }
        // A tag line's seconds since the stream began: "PORT: 0.050 EPC ...".
        if (collapsed.starts_with("PORT: ")) {
            const size_t end = collapsed.find(' ', 6);
            const std::string word = collapsed.substr(6, end == std::string::npos ? 0 : end - 6);
            if (!word.empty() && word.find_first_not_of("0123456789.") == std::string::npos) {
                collapsed.erase(6, word.size() + 1);
            }
        }
        if (collapsed.starts_with("PORT ok") || collapsed.starts_with("PORT failed")) {
            collapsed = collapsed.substr(0, collapsed.find(' ', 5));
        }
        kept.push_back(collapsed);
    }
    return kept;
}

class CliReplay : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "quellmark-replay-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
    }
    void TearDown() override { fs::remove_all(dir_); }

    Args on(const std::string& port, const std::string& trace, const Args& rest) const {
        Args args{"--baud", "115200", "--side-files", dir_.string(), "--lang",
                  "1",      "--port", port,           "--trace",     trace};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    static trace_file::Trace readTrace(const std::string& path) {
        const trace_file::Reading reading = trace_file::read(readFile(path));
        EXPECT_TRUE(reading.trace) << path << ":" << reading.line << ": " << reading.error;
        return reading.trace.value_or(trace_file::Trace{});
    }

    fs::path dir_;
};

struct WorkflowCase {
    std::string name;
    // The subcommand's words, given the test's folder (for the files it takes).
    std::function<Args(const fs::path&)> args;
    // The run ends with the reader reporting tags again: how much of that the tool read before
    // it closed the line depends on the machine's load, so only the frames are compared.
    bool endsReporting = false;
};

void PrintTo(const WorkflowCase& c, std::ostream* os) {
    *os << c.name;
}

fs::path writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

const WorkflowCase kWorkflows[] = {
    {"Connect", [](const fs::path&) { return Args{"identify"}; }},
    {"Read", [](const fs::path&) { return Args{"read"}; }},
    {"Write",
     [](const fs::path& dir) {
         std::ofstream(dir / "set.ini") << "[Setting]\r\nPower=25\r\nSensitivity=70\r\n"
                                           "Area=USA\r\nGroup=A\r\nDelay=0.5\r\nWG=EPC/WG26\r\n"
                                           "RS485=EPC+TID\r\nByte=1\r\nBit=0\r\n";
         return Args{"apply", (dir / "set.ini").string()};
     },
     true},
    {"Firmware",
     [](const fs::path& dir) {
         return Args{
             "firmware",
             writeBytes(dir / "image.bin", firmware_test::makeImage(2009, 19, 49)).string()};
     }},
};

class CliReplayWorkflow : public CliReplay, public ::testing::WithParamInterface<WorkflowCase> {};

TEST_P(CliReplayWorkflow, ReplaysToTheSameResultWithTheSameFrames) {
    const Args words = GetParam().args(dir_);
    const std::string recorded = file("recorded.log");
    std::vector<std::string> firstResult;
    {
        SimulatedReaderOnPty sim;
        const CliRun first = runCli(on(sim.path(), recorded, words));
        ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
        firstResult = resultLines(first.out, sim.path());
    }
    const trace_file::Trace original = readTrace(recorded);
    ASSERT_FALSE(original.sessions.empty());

    SimulatedReaderOnPty replaying;
    replaying.reader().replay(sim::TraceReplay(original, false));
    const std::string again = file("again.log");
    const CliRun second = runCli(on(replaying.path(), again, words));
    EXPECT_EQ(second.exitCode, 0) << second.err << second.out;
    EXPECT_EQ(resultLines(second.out, replaying.path()), firstResult);
    EXPECT_EQ(replaying.reader().replayDifference(), "");
    const trace_file::Trace replayed = readTrace(again);
    EXPECT_EQ(framesSent(replayed), framesSent(original));
    if (!GetParam().endsReporting) {
        EXPECT_EQ(bytesRead(replayed), bytesRead(original));
    }
}

INSTANTIATE_TEST_SUITE_P(Workflows, CliReplayWorkflow, ::testing::ValuesIn(kWorkflows),
                         [](const auto& info) { return info.param.name; });

// A tag stream: the tool drops what it has not read after each line it shows, so which of
// the recorded lines it reads whole in the replay depends on the machine's load. Three lines
// are recorded and one is asked for, so that one dropped line still leaves one to read; it is
// one of the recorded stream's.
TEST_F(CliReplay, ATagStreamReplaysWithItsDelaysToALineOfTheRecordedStream) {
    const std::string recorded = file("recorded.log");
    std::vector<std::string> recordedLines;
    {
        SimulatedReaderOnPty sim;
        const CliRun first = runCli(on(sim.path(), recorded, {"tags", "--count", "3"}));
        ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
        recordedLines = resultLines(first.out, sim.path());
    }
    SimulatedReaderOnPty replaying;
    replaying.reader().replay(sim::TraceReplay(readTrace(recorded), true));
    const CliRun second = runCli(
        on(replaying.path(), file("again.log"), {"tags", "--count", "1", "--duration", "60"}));
    EXPECT_EQ(second.exitCode, 0) << second.err << second.out;
    const auto replayed = resultLines(second.out, replaying.path());
    ASSERT_FALSE(replayed.empty()) << second.out;
    EXPECT_TRUE(replayed.front().starts_with("PORT: EPC ")) << second.out;
    EXPECT_NE(std::find(recordedLines.begin(), recordedLines.end(), replayed.front()),
              recordedLines.end())
        << replayed.front();
}

// quellmark-sim as a process; stop() ends it with SIGTERM and returns what it said.
class SimProgram {
public:
    explicit SimProgram(Args options) {
        Args words{QUELLMARK_SIM_PROGRAM};
        words.insert(words.end(), options.begin(), options.end());
        process_ = cli_test::startProgram(QUELLMARK_SIM_PROGRAM, words);
        // The first line is the path of the line it serves.
        char c = 0;
        while (::read(process_.out, &c, 1) == 1 && c != '\n') path_ += c;
    }
    ~SimProgram() {
        if (process_.pid > 0) stop();
    }
    const std::string& path() const { return path_; }
    CliRun stop() {
        ::kill(process_.pid, SIGTERM);
        CliRun run = cli_test::finishCli(process_);
        process_.pid = -1;
        return run;
    }

private:
    cli_test::CliProcess process_;
    std::string path_;
};

TEST_F(CliReplay, TheReplayingSimulatorAnswersTheCliAsTheReaderDid) {
    const std::string trace = file("read.log");
    {
        SimulatedReaderOnPty sim;
        ASSERT_EQ(runCli(on(sim.path(), trace, {"read"})).exitCode, 0);
    }
    SimProgram sim({"--replay", trace, "--replay-timing"});
    ASSERT_FALSE(sim.path().empty());
    const CliRun run = runCli(on(sim.path(), file("again.log"), {"read"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "power 30, sensitivity -75")) << run.out;
    const CliRun said = sim.stop();
    EXPECT_FALSE(contains(said.err, "replay: trace line")) << said.err;
    const auto frames = framesSent(readTrace(trace)).size();
    EXPECT_TRUE(contains(said.err, "quellmark-sim: replay: " + std::to_string(frames) + " of " +
                                       std::to_string(frames) + " frames of the trace answered\n"))
        << said.err;
}

// identify's trace, then read: the frames agree up to identify's Read_Status, where read asks
// for the version.
TEST_F(CliReplay, AClientThatLeavesTheTraceIsToldWhereAndGetsNoMoreAnswers) {
    const std::string trace = file("identify.log");
    {
        SimulatedReaderOnPty sim;
        ASSERT_EQ(runCli(on(sim.path(), trace, {"identify"})).exitCode, 0);
    }
    size_t expectedLine = 0;
    for (const auto& session : readTrace(trace).sessions) {
        for (const auto& line : session.lines) {
            // The frame where read and identify part.
            if (expectedLine == 0 && line.kind == trace_file::Line::Kind::ToReader &&
                line.text == "Read_Status") {
                expectedLine = line.number;
            }
        }
    }
    ASSERT_GT(expectedLine, 0u) << readFile(trace);
    SimProgram sim({"--replay", trace});
    const CliRun run = runCli(on(sim.path(), file("again.log"), {"read"}));
    EXPECT_EQ(run.exitCode, 1);
    const CliRun said = sim.stop();
    EXPECT_TRUE(contains(said.err, "quellmark-sim: replay: trace line " +
                                       std::to_string(expectedLine) +
                                       ": expected FA F8 00 13 00 09 FF 1F 00 F9 FE 00 02 FA 08, "
                                       "received FA F8 00 06 00 05 FF 05 00 B1 E6; "
                                       "no more answers\n"))
        << said.err;
}

TEST_F(CliReplay, ATraceOfAnotherBaudRateIsNotAnswered) {
    const std::string trace = file("identify.log");
    {
        SimulatedReaderOnPty sim;
        ASSERT_EQ(runCli(on(sim.path(), trace, {"identify"})).exitCode, 0);
    }
    SimProgram sim({"--replay", trace});
    Args args = on(sim.path(), file("again.log"), {"identify"});
    args[1] = "9600";
    EXPECT_EQ(runCli(args).exitCode, 1);
    const CliRun said = sim.stop();
    EXPECT_TRUE(contains(said.err,
                         "replay: trace line 1: recorded at 115200 baud, the line is "
                         "at 9600 baud; no more answers"))
        << said.err;
}

// What a customer's mail does to a trace: cut short, a byte changed by hand, or another file.
struct DamageCase {
    std::string name;
    std::function<std::string(const std::string&)> damage;
    std::function<size_t(const std::string&)> line;  // the line that must be named
    std::string says;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// The number of the first line of `text` that contains `part`.
size_t lineWith(const std::string& text, const std::string& part) {
    const auto all = lines(text);
    for (size_t k = 0; k < all.size(); ++k) {
        if (contains(all[k], part)) return k + 1;
    }
    return 0;
}

const DamageCase kDamages[] = {
    {"Truncated", [](const std::string& t) { return t.substr(0, t.size() - 5); },
     [](const std::string& t) { return lines(t).size(); },
     "truncated: the last line has no line end"},
    {"AReplyByteChanged",
     [](const std::string& t) {
         std::string edited = t;
         const size_t at = edited.find(" Read_Version status 1");
         // `at` is the second space before the note: the CRC's last digit is two before.
         edited[at - 2] = edited[at - 2] == '0' ? '1' : '0';
         return edited;
     },
     [](const std::string& t) { return lineWith(t, "Read_Version status 1"); },
     "the note \"Read_Version status 1\" does not fit its bytes (edited by hand?)"},
    {"AFrameByteChanged",
     [](const std::string& t) {
         std::string edited = t;
         const size_t at = edited.find("FF 1B 00 43 5F  Read_ID");
         edited.replace(at, 2, "FE");
         return edited;
     },
     [](const std::string& t) { return lineWith(t, "FF 1B 00 43 5F  Read_ID"); },
     "the note \"Read_ID\" does not fit its bytes (edited by hand?)"},
    {"NotATrace", [](const std::string&) { return std::string("[Setting]\nPower=30\n"); },
     [](const std::string&) { return size_t{1}; }, "not a trace: no time stamp"},
};

class CliReplayDamage : public CliReplay, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(CliReplayDamage, IsRefusedNamingItsLine) {
    const std::string trace = file("identify.log");
    {
        SimulatedReaderOnPty sim;
        ASSERT_EQ(runCli(on(sim.path(), trace, {"identify"})).exitCode, 0);
    }
    const std::string original = readFile(trace);
    const size_t line = GetParam().line(original);
    ASSERT_GT(line, 0u);
    const std::string damaged = file("damaged.log");
    std::ofstream(damaged, std::ios::binary) << GetParam().damage(original);
    const std::string named = damaged + ":" + std::to_string(line) + ": " + GetParam().says;

    const CliRun simRun =
        cli_test::runProgram(QUELLMARK_SIM_PROGRAM, {QUELLMARK_SIM_PROGRAM, "--replay", damaged});
    EXPECT_EQ(simRun.exitCode, 2);
    EXPECT_EQ(simRun.err, "quellmark-sim: --replay " + named + "\n");
    const CliRun check = runCli({"trace", "check", damaged});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.err, "quellmark-cli: " + named + "\n");
}

INSTANTIATE_TEST_SUITE_P(Damages, CliReplayDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

TEST_F(CliReplay, TraceCheckPrintsTheExchangesAndNamesTheFirstWrongFrame) {
    const std::string trace = file("identify.log");
    {
        SimulatedReaderOnPty sim;
        ASSERT_EQ(runCli(on(sim.path(), trace, {"identify"})).exitCode, 0);
    }
    const CliRun sound = runCli({"trace", "check", trace});
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_TRUE(contains(sound.out, trace + ": line 1: open ")) << sound.out;
    EXPECT_TRUE(contains(sound.out, " ms  Reader_stop: no reply\n")) << sound.out;
    EXPECT_TRUE(contains(sound.out, " ms  Read_ID: status 1 after ")) << sound.out;
    EXPECT_TRUE(contains(sound.out, "exchanges, every frame sound\n")) << sound.out;

    // The reader cut its answer to Read_Version short, and the trace says so.
    SimulatedReaderOnPty shortReply;
    shortReply.reader().setFault("Read_Version", {sim::ReplyFault::Kind::ShortReply, 5, -1});
    const std::string cut = file("cut.log");
    runCli(on(shortReply.path(), cut, {"identify"}));
    const std::string text = readFile(cut);
    size_t line = 0;
    for (const auto& l : lines(text)) {
        ++line;
        if (contains(l, "  Read_Version")) break;
    }
    const CliRun wrong = runCli({"trace", "check", cut});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(contains(wrong.out, cut + ": first wrong frame: line " + std::to_string(line + 1) +
                                        ": the reply to Read_Version has 5 bytes, 12 expected\n"))
        << wrong.out << text;
}

}  // namespace
