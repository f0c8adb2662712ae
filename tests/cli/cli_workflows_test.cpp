// SPDX-License-Identifier: Apache-2.0
// quellmark-cli's subcommands end to end: the executable against simulated readers on
// pseudo-terminals, one or several at once, with the test side files (message n of language 1
// reads "E<n> head,E<n> tail").

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/parameter_set.h"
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
using cli_test::message;
using cli_test::readFile;
using cli_test::runCli;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;

// The result column of the summary table's row of `port`.
std::string summaryResult(const std::string& out, const std::string& port) {
    for (const auto& line : lines(out)) {
        // The space after the port keeps /dev/pts/1 from matching the row of /dev/pts/10, and
        // skips result lines, where a colon follows the port.
        if (!line.starts_with(port + " ")) continue;
        std::istringstream words(line.substr(port.size()));
        std::string result;
        words >> result;
        return result;
    }
    // Differs from both "ok" and "failed", so a missing row fails the comparison with a readable
    // text.
    return "no row";
}

// Gives each test its own directory for side files, parameter sets, images and traces, and builds
// the argument lists that point the executable at it. Tests create their simulators themselves,
// because number and scenario differ.
class CliWorkflows : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "quellmark-cli-XXXXXX").string();
        // mkdtemp() replaces the XXXXXX in place, which is why it gets the string's own buffer.
        // dir_ is assigned after it succeeds: TearDown() runs even when this assertion fails, and
        // then removes an empty path, which deletes nothing.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        // The executable reads its message texts from these files, and the tests compare them with
        // message().
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The global options for `sims`, then `rest`.
    Args on(const std::vector<SimulatedReaderOnPty*>& sims, const Args& rest) const {
        // "--lang 1" has to agree with message(), which builds the expected texts for language 1.
        Args args{"--baud", "115200", "--side-files", dir_.string(), "--lang", "1"};
        for (auto* sim : sims) {
            args.push_back("--port");
            args.push_back(sim->path());
        }
        // `rest` may begin with further global options such as --json or --trace, so it follows
        // directly after the ports with the subcommand inside it.
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    fs::path file(const std::string& name) const { return dir_ / name; }

    // A parameter set as the window saves it.
    fs::path writeSet(const std::string& name, const parameter_set::SavedValues& values) const {
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a path cannot do.
        EXPECT_EQ(parameter_set::save(file(name), values), parameter_set::SaveResult::Saved);
        return file(name);
    }

    fs::path dir_;
};

// The settings of the default simulated reader, as its page shows them.
parameter_set::SavedValues defaultReaderSet() {
    // Has to match the simulator's defaults exactly. The save test compares a file with it, and
    // the apply tests change single fields of it so that the rest stays as the reader has it.
    return {30, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"};
}

// The parts in `output` are searched for one by one, so their order in a row does not matter.
struct MainPathCase {
    std::string name;
    Args args;
    std::vector<std::string> output;  // parts of standard output
};

void PrintTo(const MainPathCase& c, std::ostream* os) {
    *os << c.name;
}

// message() is called here while the table is initialised, before a test directory exists, so its
// texts cannot depend on dir_.
const MainPathCase kMainPaths[] = {
    {"Identify",
     {"identify"},
     {"model R260 (19), firmware 3.0, new-style, RS485 address 1, region USA, group A, supported"}},
    {"Read",
     {"read"},
     {"model R260, firmware 3.0\n",
      "power 30, sensitivity -75, interval 0.5 s, region USA, group A, Wiegand EPC/WG26, RS485 "
      "EPC+TID, offset 1/0",
      "1,0,1,3,300", "8,2,1,1,2,4,3"}},
    {"MatchValues", {"match-values"}, {": 01.", ": 02."}},
    {"FullMatching", {"match"}, {"matching", message(39) + " ("}},
    {"SingleChannelMatching", {"match", "--channels", "1,5,9"}, {message(39) + " ("}},
    {"SingleFrequencyMatching", {"match", "--frequency", "902750"}, {message(39) + " ("}},
    // Which of the simulator's two tags comes first depends on when the stream begins.
    {"TagsUpToACount", {"tags", "--count", "2"}, {" TID E2801105200074", "2 tag lines"}},
    {"TagsAsJsonLines",
     {"tags", "--count", "1", "--format", "jsonl"},
     {"\"epc\": \"", "\", \"tid\": \"E2801105200074"}},
};

// Adds the parameter through WithParamInterface because CliWorkflows already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class CliMainPath : public CliWorkflows, public ::testing::WithParamInterface<MainPathCase> {};

TEST_P(CliMainPath, RunsOnOneAndOnSeveralReadersAndExitsZero) {
    const MainPathCase& c = GetParam();
    SimulatedReaderOnPty one;
    SimulatedReaderOnPty two;
    // The first reader takes part in both rounds, so a subcommand also has to leave it in a state
    // in which the same subcommand works again.
    for (const auto& sims : {std::vector<SimulatedReaderOnPty*>{&one},
                             std::vector<SimulatedReaderOnPty*>{&one, &two}}) {
        const CliRun run = runCli(on(sims, c.args));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Looks for the prefix of an error line instead of demanding an empty standard error, so
        // other text there is accepted.
        EXPECT_FALSE(contains(run.err, "quellmark-cli:")) << run.err;
        for (auto* sim : sims) {
            for (const auto& part : c.output) {
                EXPECT_TRUE(contains(run.out, part)) << part << "\n" << run.out;
            }
            EXPECT_TRUE(contains(run.out, sim->path())) << run.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Subcommands, CliMainPath, ::testing::ValuesIn(kMainPaths),
                         [](const auto& info) { return info.param.name; });

// The reader does answer, so identify still describes it on standard output; the refusal shows in
// the exit code and on standard error.
TEST_F(CliWorkflows, ReaderTheConnectWouldRefuseFailsWithMessage57) {
    sim::ReaderScenario scenario;
    scenario.model = 170;
    scenario.version = 15;
    SimulatedReaderOnPty sim(scenario);
    const CliRun run = runCli(on({&sim}, {"identify"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.out, "not supported")) << run.out;
    EXPECT_TRUE(contains(run.err, sim.path() + ": " + message(57))) << run.err;
}

TEST_F(CliWorkflows, ReadSaveWritesTheWindowsParameterSetThatApplyTakesBack) {
    SimulatedReaderOnPty sim;
    const fs::path saved = file("reader.ini");
    const CliRun read = runCli(on({&sim}, {"read", "--save", saved.string()}));
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // An exact comparison with the format the window's own save code produces, so a change of
    // spacing or order fails here too.
    EXPECT_EQ(readFile(saved), parameter_set::format(defaultReaderSet()));

    // The file holds the region and group the reader already has, so apply needs no
    // --confirm-region-change.
    const CliRun apply = runCli(on({&sim}, {"apply", saved.string()}));
    EXPECT_EQ(apply.exitCode, 0) << apply.err;
    EXPECT_TRUE(contains(apply.out, "read back: every written value matches")) << apply.out;
    EXPECT_EQ(sim.reader().countOf("Set_Power"), 1u);
    EXPECT_EQ(sim.reader().countOf("Set_Group_Area"), 1u);
}

TEST_F(CliWorkflows, ApplyWritesTheSetsValuesAndTheOptionsGiven) {
    SimulatedReaderOnPty sim;
    auto values = defaultReaderSet();
    values.power = 20;
    values.interval = "1";
    const CliRun run = runCli(
        on({&sim}, {"apply", writeSet("set.ini", values).string(), "--gen2", "8,2,1,1,2,4,5"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sim.reader().memory(0xF80B, 1), std::vector<uint8_t>{20});
    // The interval "1" is 1000 ms, stored high byte first as 0x03, 0xE8.
    EXPECT_EQ(sim.reader().memory(0xF80D, 2), (std::vector<uint8_t>{0x03, 0xE8}));
    EXPECT_EQ(sim.reader().countOf("Set_Gen2"), 1u);
}

// One simulator serves the three runs, so the order matters: the refused run has to leave group A
// in place, the confirmed run moves the reader to B, and the last run moves it back.
TEST_F(CliWorkflows, RegionChangeNeedsConfirmingAndThenRunsTheMatching) {
    SimulatedReaderOnPty sim;
    auto values = defaultReaderSet();
    values.group = "B";
    const std::string set = writeSet("group-b.ini", values).string();

    const CliRun refused = runCli(on({&sim}, {"apply", set}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, message(35))) << refused.err;
    // Shows that the question comes before the first write: a refusal must not leave the reader
    // with half of the set.
    EXPECT_EQ(sim.reader().countOf("Set_Power"), 0u) << "nothing written after the No";

    const CliRun confirmed = runCli(on({&sim}, {"apply", set, "--confirm-region-change"}));
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
    EXPECT_EQ(sim.reader().matchings(), 1u);
    // Group B is index 1, counted from A as 0.
    EXPECT_EQ(sim.reader().memory(0xF814, 1), std::vector<uint8_t>{1});

    // The reader is in group B now, so returning to A is a change again and needs confirming as
    // well. With --no-match the count of matchings stays at the 1 of the run before.
    values.group = "A";
    const CliRun withoutMatch =
        runCli(on({&sim}, {"apply", writeSet("group-a.ini", values).string(),
                           "--confirm-region-change", "--no-match"}));
    EXPECT_EQ(withoutMatch.exitCode, 0) << withoutMatch.err;
    EXPECT_EQ(sim.reader().matchings(), 1u);
}

struct RefusalCase {
    std::string name;
    // A function and not a list, because the paths lie in a directory that exists only while the
    // test runs.
    std::function<Args(const fs::path& dir)> args;  // the subcommand and its options
    std::string cause;                              // part of the one line on standard error
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Writes a set that is valid except for its interval, so the refusal can be traced to that text.
fs::path setWithInterval(const fs::path& dir, const std::string& interval) {
    auto values = defaultReaderSet();
    values.interval = interval;
    const fs::path path = dir / "bad.ini";
    parameter_set::save(path, values);
    return path;
}

fs::path image(const fs::path& dir, std::vector<uint8_t> bytes) {
    const fs::path path = dir / "image.bin";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Opening it truncates, so a second call in the same test replaces the
    // first image.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// What the reader assembles of an image: the bytes between the seven header bytes and the CRC.
std::vector<uint8_t> dataOf(const std::vector<uint8_t>& image) {
    // Needs at least 9 bytes, 7 of header and 2 of CRC; with fewer the two iterators would cross.
    return {image.begin() + 7, image.end() - 2};
}

// The rows fail on the file alone: it is missing, holds an interval that is no number, or, with 3
// bytes, is shorter than header and CRC together.
const RefusalCase kRefusals[] = {
    {"MissingParameterSet",
     [](const fs::path& dir) {
         return Args{"apply", (dir / "none.ini").string()};
     },
     "none.ini: cannot be read (cannot be opened); nothing was written"},
    {"IntervalTheReaderCannotTake",
     [](const fs::path& dir) {
         return Args{"apply", setWithInterval(dir, "soon").string()};
     },
     "interval \"soon\""},
    {"MissingImage",
     [](const fs::path& dir) {
         return Args{"firmware", (dir / "none.bin").string()};
     },
     message(49)},
    {"ImageTooShort",
     [](const fs::path& dir) {
         return Args{"firmware", image(dir, {1, 2, 3}).string()};
     },
     message(50)},
};

class CliRefusal : public CliWorkflows, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CliRefusal, IsOneLineExitOneAndNothingReachesTheReader) {
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on({&sim}, GetParam().args(dir_)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(contains(run.err, GetParam().cause)) << run.err;
    // The file has to be checked before the first command goes out, since even a harmless read
    // would count as a frame.
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BadInput, CliRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.name; });

TEST_F(CliWorkflows, FirmwareUpdateSendsTheImageAndARefusedImageSendsNoErase) {
    SimulatedReaderOnPty sim;
    // The simulator reports model 19, version 48, so 49 is an update and, further down, 48 is the
    // version already installed.
    const auto newer = firmware_test::makeImage(2009, 19, 49);
    const CliRun run = runCli(on({&sim}, {"firmware", image(dir_, newer).string()}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, message(12))) << run.out;
    EXPECT_EQ(sim.reader().firmware().image, dataOf(newer));

    // A second simulator, because the first has been through an update and its count of erases no
    // longer starts at zero.
    SimulatedReaderOnPty other;
    auto damaged = newer;
    // Flips one bit behind the seven header bytes, so the data no longer agrees with the CRC at
    // the end.
    damaged[100] ^= 1;
    const CliRun refused = runCli(on({&other}, {"firmware", image(dir_, damaged).string()}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, message(18))) << refused.err;
    // The erase is what counts: once it is sent the old firmware is gone, so a bad image has to be
    // refused before it.
    EXPECT_EQ(other.reader().countOf("Update_erase"), 0u);

    // An image of the installed version is intact but needs a decision. Without --force the run
    // ends with message 14 and no erase; with it the same reader takes the image.
    const auto same = firmware_test::makeImage(2009, 19, 48);
    const CliRun asked = runCli(on({&other}, {"firmware", image(dir_, same).string()}));
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_TRUE(contains(asked.err, message(14))) << asked.err;
    EXPECT_EQ(other.reader().countOf("Update_erase"), 0u);
    const CliRun forced = runCli(on({&other}, {"firmware", image(dir_, same).string(), "--force"}));
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(other.reader().firmware().image, dataOf(same));
}

TEST_F(CliWorkflows, FirmwareWithJsonGivesProgressObjectsAndCtrlCStopsAfterTheBlockInFlight) {
    sim::ReaderScenario slow;
    // Slows the transfer so that the signal arrives in the middle of it: 80 blocks at 20 ms each
    // take at least 1.6 s.
    slow.delays["Update_data"] = std::chrono::milliseconds{20};
    SimulatedReaderOnPty sim(slow);
    const auto bytes = firmware_test::makeImage(20'009, 19, 49);
    const std::string path = image(dir_, bytes).string();
    const cli_test::CliProcess process =
        cli_test::startCli(on({&sim}, {"--json", "firmware", path}));
    // Has to come before the thread starts. kill() with a pid of 0 or -1 would signal this test's
    // own process group or far more, and returning with a joinable thread would terminate the
    // program.
    ASSERT_GT(process.pid, 0);
    // Waits on its own thread because finishCli() occupies this one until the child ends. Three
    // blocks received prove that the transfer is under way before the signal goes out.
    std::thread interrupt([&] {
        sim.reader().waitFor([](const auto& r) { return r.countOf("Update_data") >= 3; },
                             quellmark::test::kSimWaitTimeout);
        ::kill(process.pid, SIGINT);
    });
    const CliRun run = cli_test::finishCli(process);
    // Joined before the first check that can leave the test early.
    interrupt.join();
    // An interrupted update is a failure, unlike an interrupted tag stream, which ends with 0.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, message(13))) << run.err;
    EXPECT_TRUE(contains(run.out, "\"progress\": {\"done\": ")) << run.out;
    const sim::FirmwareTransfer transfer = sim.reader().firmware();
    // Guards back() below, which is undefined on an empty vector.
    ASSERT_FALSE(transfer.blockSizes.empty());
    EXPECT_LT(transfer.blockSizes.size(), 80u) << "stopped early";
    EXPECT_LT(transfer.blockSizes.back(), 250u) << "the closing block ends it";
}

TEST_F(CliWorkflows, LongMatchingReportsHowLongItHasRunAsProgress) {
    sim::ReaderScenario slow;
    // Longer than two seconds, so a report at one second is certain to fall within the matching.
    // Its total is 0 because nobody knows beforehand how long a matching takes.
    slow.matchDuration = std::chrono::milliseconds{2500};
    SimulatedReaderOnPty sim(slow);
    const CliRun run = runCli(on({&sim}, {"--json", "match"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(
        contains(run.out, "{\"port\": \"" + sim.path() +
                              "\", \"progress\": {\"done\": 1, \"total\": 0, \"unit\": \"s\""))
        << run.out;
    EXPECT_TRUE(contains(run.out, "\"matched\": true")) << run.out;
}

TEST_F(CliWorkflows, CtrlCEndsTheTagStreamCleanly) {
    SimulatedReaderOnPty sim;
    // Without --count the stream has no end of its own, so the signal is what finishes the run.
    const cli_test::CliProcess process = cli_test::startCli(on({&sim}, {"tags"}));
    ASSERT_GT(process.pid, 0);
    std::thread interrupt([&] {
        // Waits for bytes from the reader and not for a fixed time, so the signal cannot arrive
        // before the stream has begun.
        sim.reader().waitFor([](const auto& r) { return r.bytesSent() > 200; },
                             quellmark::test::kSimWaitTimeout);
        ::kill(process.pid, SIGINT);
    });
    const CliRun run = cli_test::finishCli(process);
    interrupt.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, " tag lines\n")) << run.out;
    EXPECT_EQ(summaryResult(run.out, sim.path()), "ok") << run.out;
}

TEST_F(CliWorkflows, ReaderThatStopsAnsweringHalfWayLeavesTheOthersUnaffected) {
    SimulatedReaderOnPty good;
    sim::ReaderScenario silent;
    // The fault applies to Read_Parameter alone, so this reader still answers the commands before
    // it and fails in the middle of the work.
    silent.faults["Read_Parameter"] = sim::ReplyFault{};
    SimulatedReaderOnPty halfWay(silent);
    SimulatedReaderOnPty alsoGood;
    // The failing reader stands between two good ones, which shows that neither an earlier nor a
    // later port suffers from it. One failure is still enough for exit code 1.
    const CliRun run = runCli(on({&good, &halfWay, &alsoGood}, {"read"}));
    EXPECT_EQ(run.exitCode, 1);
    const auto errors = lines(run.err);
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_TRUE(contains(errors[0], halfWay.path() + ": " + message(29))) << errors[0];
    EXPECT_TRUE(contains(run.out, good.path() + ": power 30")) << run.out;
    EXPECT_TRUE(contains(run.out, alsoGood.path() + ": power 30")) << run.out;
    EXPECT_EQ(summaryResult(run.out, halfWay.path()), "failed") << run.out;
    EXPECT_EQ(summaryResult(run.out, good.path()), "ok") << run.out;
    EXPECT_EQ(summaryResult(run.out, alsoGood.path()), "ok") << run.out;
}

TEST_F(CliWorkflows, PortThatCannotBeOpenedIsOneLineNamingItAndItsCause) {
    SimulatedReaderOnPty good;
    // Written out because on() takes simulators only. The bad port comes first, so the good one
    // has to be handled after a failure.
    const CliRun run = runCli({"--port", "/dev/quellmark-no-such-port", "--port", good.path(),
                               "--baud", "115200", "--side-files", dir_.string(), "identify"});
    EXPECT_EQ(run.exitCode, 1);
    const auto errors = lines(run.err);
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_TRUE(contains(errors[0], "/dev/quellmark-no-such-port")) << errors[0];
    EXPECT_TRUE(contains(errors[0], "No such file or directory")) << errors[0];
    EXPECT_TRUE(contains(run.out, good.path() + ": model R260")) << run.out;
}

TEST_F(CliWorkflows, JsonGivesOneObjectPerPortPerResultAndTheEnding) {
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on({&sim}, {"--json", "identify"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto printed = lines(run.out);
    ASSERT_EQ(printed.size(), 2u) << run.out;
    // Compared as a whole, so field names, their order and the spacing are fixed for programs that
    // read this output. The ending below is compared up to "seconds", whose value changes from run
    // to run.
    EXPECT_EQ(printed[0], "{\"port\": \"" + sim.path() +
                              "\", \"model\": 19, \"model_name\": \"R260\", \"version\": 48, "
                              "\"version_text\": \"3.0\", \"kind\": \"new-style\", \"address\": 1, "
                              "\"region\": 2, \"region_name\": \"USA\", \"group\": \"A\", "
                              "\"supported\": true}");
    EXPECT_TRUE(printed[1].starts_with("{\"port\": \"" + sim.path() +
                                       "\", \"result\": \"ok\", \"seconds\": "))
        << printed[1];
}

TEST_F(CliWorkflows, TraceHoldsTheExchangeOfEachPortInItsOwnFile) {
    SimulatedReaderOnPty one;
    SimulatedReaderOnPty two;
    const fs::path trace = file("trace.log");
    const CliRun run = runCli(on({&one, &two}, {"--trace", trace.string(), "raw", "Reader_stop",
                                                "--", "raw", "Read_Parameter"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (auto* sim : {&one, &two}) {
        // Drops "/dev/" and turns the remaining slashes into dashes: with /dev/pts/3 the file
        // asked for as trace.log becomes trace.pts-3.log.
        std::string name = sim->path().substr(5);
        std::replace(name.begin(), name.end(), '/', '-');
        const std::string text = readFile(file("trace." + name + ".log"));
        EXPECT_TRUE(contains(text, " -- open " + sim->path() + " 115200 baud\n")) << text;
        EXPECT_TRUE(
            contains(text, " tx FA F8 00 13 00 09 FF 1F 00 F8 0B 00 0A 05 16  Read_Parameter\n"))
            << text;
        // The reply carries the default settings: 1E is power 30, B5 is 181 for sensitivity -75,
        // and 01 F4 is 500 ms. The match stops before the end of the line, so the remaining bytes
        // are not compared.
        EXPECT_TRUE(contains(text, " rx FA F8 00 13 00 0D 1E B5 01 F4 02 AA 61 08 FF 00 01 "))
            << text;
        EXPECT_TRUE(contains(text, "  Read_Parameter status 1\n")) << text;
    }
}

TEST_F(CliWorkflows, PortsListsWhatTheSystemListsAndNeedsNoPort) {
    const CliRun run = runCli({"ports"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Something has to be printed even on a machine that has no serial port. The JSON form may
    // then be empty, so its fields are checked on the lines there are.
    EXPECT_FALSE(run.out.empty());
    const CliRun json = runCli({"--json", "ports"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    for (const auto& line : lines(json.out)) {
        EXPECT_TRUE(line.starts_with("{\"port\": \"")) << line;
        EXPECT_TRUE(contains(line, "\"vendor_id\": ")) << line;
        EXPECT_TRUE(contains(line, "\"driver\": ")) << line;
    }
}

TEST_F(CliWorkflows, TraceFileFromTheEnvironment) {
    SimulatedReaderOnPty sim;
    const fs::path trace = file("env-trace.log");
    // Set before runCli() because the child takes its environment from this process.
    ASSERT_EQ(setenv("QUELLMARK_TRACE", trace.c_str(), 1), 0);
    const CliRun run = runCli(on({&sim}, {"raw", "Read_ID"}));
    // Removed before the checks, so that a failing one cannot leave it set for the tests that run
    // later in this process.
    unsetenv("QUELLMARK_TRACE");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With a single port the trace goes to exactly the path given, without a port name inserted.
    EXPECT_TRUE(contains(readFile(trace), " tx FA F8 00 11 00 05 FF 1B 00 43 5F  Read_ID\n"));
}

}  // namespace
