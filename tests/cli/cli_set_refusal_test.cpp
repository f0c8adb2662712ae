// SPDX-License-Identifier: Apache-2.0
// A parameter set means one thing everywhere: a value the window's lists do not hold is refused
// by apply, provision and station before any port opens, a job with one is refused whole, the
// region lock judges the code that would be sent, and a job file is read only as a regular file.
// The executable against simulated readers on pseudo-terminals, with the test side files
// (message n of language 1 reads "E<n> head,E<n> tail").

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "data/parameter_set.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_texts.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::contains;
using cli_test::lines;
using cli_test::message;
using cli_test::runCli;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;

// Each test saves a parameter set or a job file in a temporary folder of its own, runs the
// executable against one or two simulated readers, and judges the run by its exit code, its
// messages and what the readers saw. Values that can be judged from the files alone must leave a
// reader's frame count at zero. Where the decision depends on the reader, such as its present
// region or its kind, the tests count only the writing frames and look at the reader's memory.
// Most sets start from usaSet() with one or more values changed.
constexpr uint8_t kTaiwanCode = 5;

// The default simulated reader's settings, as its page shows them (USA, group A).
parameter_set::SavedValues usaSet() {
    return {30, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"};
}

// Byte 4 of the parameter record is the region code, which the tests read back at address 0xF80F.
// The other settings stay as the default reader has them.
sim::ReaderScenario taiwanReader() {
    sim::ReaderScenario scenario;
    scenario.parameterRecord[4] = kTaiwanCode;
    return scenario;
}

class CliSetRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "quellmark-set-refusal-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so the string must be modifiable,
        // and dir_ is set only after it has succeeded.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the slot link one test
    // makes goes without touching the pseudo-terminal behind it.
    void TearDown() override { fs::remove_all(dir_); }

    // The global options come first, then one --port for each simulator in the order given, then
    // the subcommand with its own words. The simulators are borrowed and must outlive the run.
    Args on(const std::vector<SimulatedReaderOnPty*>& sims, const Args& rest) const {
        Args args{"--baud", "115200", "--side-files", dir_.string(), "--lang", "1"};
        for (auto* sim : sims) {
            args.push_back("--port");
            args.push_back(sim->path());
        }
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    fs::path writeSet(const std::string& name, const parameter_set::SavedValues& values) const {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // stand in a function that returns one. After a failed save the test goes on with the
        // path.
        EXPECT_EQ(parameter_set::save(dir_ / name, values), parameter_set::SaveResult::Saved);
        return dir_ / name;
    }

    // Binary mode keeps line ends and a byte order mark as given. The temporary stream closes at
    // the end of its statement, so the text is on disk before the tool starts. A second call with
    // the same name replaces the first job.
    fs::path writeJob(const std::string& text, const std::string& name = "job.ini") const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    // Only builds the path. The file is left for the tool to create, which lets a test take its
    // absence as proof that no store was opened.
    std::string records() const { return (dir_ / "records.sqlite").string(); }

    fs::path dir_;
};

// One value that must be refused: `change` spoils an otherwise good set, and `refusal` starts with
// the line number in the set file. It is looked for as a part of the message, so a case may give
// just its beginning.
struct BadSet {
    std::string name;
    std::function<void(parameter_set::SavedValues&)> change;
    std::string refusal;  // after "set.ini:"
};

// GoogleTest finds this overload by argument lookup and shows the case's name in its output;
// without it a struct like this is printed as raw bytes.
void PrintTo(const BadSet& c, std::ostream* os) {
    *os << c.name;
}

// Must stay above kBadSets, which joins it into its texts: objects at namespace scope are
// initialized in the order of their definition within a file.
const std::string kRegions =
    "allowed: Europe, Japan, USA, China, Korea, Taiwan, Indonesia, Malaysia, Singapore, "
    "SouthAfrica, Brav, Australia, NewZealand, India, Vietnam, Quorin";

// The three misspellings of Europe require an exact match, with neither case nor a trailing space
// forgiven. The numeric cases sit just outside their limits: 35 for a top of 34, 48 and 91 around
// 49 to 90, byte offset 10 for a top of 9.
const BadSet kBadSets[] = {
    {"UnknownRegion", [](auto& s) { s.region = "Atlantis"; },
     "4: region \"Atlantis\" (key 地區) is not allowed; " + kRegions},
    {"EuropeInLowerCase", [](auto& s) { s.region = "europe"; },
     "4: region \"europe\" (key 地區) is not allowed; " + kRegions},
    {"EuropeInCapitals", [](auto& s) { s.region = "EUROPE"; }, "4: region \"EUROPE\""},
    {"EuropeWithASpace", [](auto& s) { s.region = "Europe "; }, "4: region \"Europe \""},
    {"ThirdGroupOfATwoGroupRegion", [](auto& s) { s.group = "C"; },
     "5: group \"C\" (key 頻率組別) is not allowed; allowed: A, B for USA"},
    {"UnknownRs485Text", [](auto& s) { s.rs485 = "EPC TID"; },
     "8: RS485 \"EPC TID\" (key RS485) is not allowed; allowed: EPC+TID, EPC, TID, Not output"},
    {"UnknownWiegandText", [](auto& s) { s.wiegand = "EPC/WG42"; }, "7: Wiegand \"EPC/WG42\""},
    {"ByteOffsetBeyondTheFormat", [](auto& s) { s.byteOffset = "10"; },
     "9: Wiegand byte offset \"10\" (key Byte) is not allowed; allowed: 0, 1, 2, 3, 4, 5, 6, 7, "
     "8, 9 for EPC/WG26"},
    {"PowerAboveTheBar", [](auto& s) { s.power = 35; },
     "2: power \"35\" (key 功率) is not allowed; allowed: 0 to 34"},
    {"SensitivityBelowTheBar", [](auto& s) { s.sensitivity = 48; },
     "3: sensitivity \"48\" (key 靈敏度) is not allowed; allowed: 49 to 90"},
    {"SensitivityAboveTheBar", [](auto& s) { s.sensitivity = 91; }, "3: sensitivity \"91\""},
};

class CliBadSet : public CliSetRefusal, public ::testing::WithParamInterface<BadSet> {};

// The confirmation flag is given so that a missing confirmation cannot be what stops the run; the
// value alone must.
TEST_P(CliBadSet, IsRefusedByApplyBeforeAnyPortOpensEvenWithEveryFlag) {
    auto values = usaSet();
    GetParam().change(values);
    const std::string set = writeSet("set.ini", values).string();
    SimulatedReaderOnPty usa;
    SimulatedReaderOnPty taiwan(taiwanReader());
    const CliRun run =
        runCli(on({&usa, &taiwan}, {"apply", set, "--confirm-region-change", "--no-match"}));
    EXPECT_EQ(run.exitCode, 1);
    // Two ports but one line: the set is judged once for the whole run, not once for each reader.
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(contains(run.err, "quellmark-cli: " + set + ":" + GetParam().refusal)) << run.err;
    EXPECT_TRUE(contains(run.err, "; nothing was written")) << run.err;
    EXPECT_EQ(usa.reader().frameCount(), 0u);
    EXPECT_EQ(taiwan.reader().frameCount(), 0u);
    EXPECT_EQ(run.out, "") << "no port ran";
}

TEST_P(CliBadSet, RefusesTheWholeJobOfProvisionAndStationNamingTheJobsLine) {
    auto values = usaSet();
    GetParam().change(values);
    const std::string set = writeSet("set.ini", values).string();
    // The parameters line is the job's third, since the comment line counts, hence ":3:" in the
    // message. The job names set.ini relative to itself, while the message must give the full
    // path. region_change = unlock keeps the region rules from being the reason for the refusal.
    const fs::path job =
        writeJob("[job]\n; the dock doors\nparameters = set.ini\nregion_change = unlock\n");
    SimulatedReaderOnPty sim;
    const fs::path slot = dir_ / "slot-1";
    fs::create_symlink(sim.path(), slot);
    const Args provision = on({&sim}, {"provision", job.string(), "--records", records()});
    // Built by hand because station takes its readers by --slot, where on() would add --port. The
    // slot is a link to the same simulator provision uses.
    const Args station = {"--baud",     "115200", "--side-files", dir_.string(), "station",
                          job.string(), "--slot", slot.string(),  "--records",   records()};
    for (const Args& args : {provision, station}) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 1) << args[4];
        EXPECT_TRUE(contains(run.err, job.string() + ":3: " + set + ":" + GetParam().refusal))
            << run.err;
        EXPECT_TRUE(contains(run.err, "; no reader was touched")) << run.err;
    }
    // Checked after the loop, so the one simulator and the one records path answer for both
    // subcommands.
    EXPECT_EQ(sim.reader().frameCount(), 0u);
    EXPECT_FALSE(fs::exists(records())) << "no receipt, not even a store";
}

// GoogleTest accepts only letters, digits and underscores in these names and they must be unique,
// so a new case's `name` has to keep to that.
INSTANTIATE_TEST_SUITE_P(ValuesTheWindowsListsDoNotHold, CliBadSet, ::testing::ValuesIn(kBadSets),
                         [](const auto& info) { return info.param.name; });

TEST_F(CliSetRefusal, EveryRefusedValueOfOneSetIsNamedOnItsLine) {
    auto values = usaSet();
    values.power = 99;
    values.region = "europe";
    values.rs485 = "none";
    const std::string set = writeSet("set.ini", values).string();
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on({&sim}, {"apply", set}));
    EXPECT_EQ(run.exitCode, 1);
    // The first refusal is searched without a leading "; " and the later two with it, so the three
    // must be joined in one message in file order. npos is the largest value, so a missing text
    // fails one of the comparisons or the last check.
    const std::size_t power = run.err.find(set + ":2: power \"99\"");
    const std::size_t region = run.err.find("; " + set + ":4: region \"europe\"");
    const std::size_t rs485 = run.err.find("; " + set + ":8: RS485 \"none\"");
    EXPECT_NE(power, std::string::npos) << run.err;
    EXPECT_LT(power, region) << run.err;
    EXPECT_LT(region, rs485) << run.err;
    EXPECT_NE(rs485, std::string::npos) << run.err;
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

// The window's own lists take these; the window would write them just the same.
TEST_F(CliSetRefusal, ASetOfTheWindowsValuesStillApplies) {
    auto values = usaSet();
    values.power = 34;
    values.wiegand = "TID/WG66";
    values.byteOffset = "4";
    values.bitOffset = "0";
    values.rs485 = "Not output";
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on({&sim}, {"apply", writeSet("set.ini", values).string()}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sim.reader().memory(0xF80B, 1), std::vector<uint8_t>{34});
    // "Not output" (0) + TID/WG66 (0x0B), offset 4 x 8.
    EXPECT_EQ(sim.reader().memory(0xF811, 2), (std::vector<uint8_t>{0x0B, 32}));
}

// An area.ini entry with a group count is matched by the write's name lookup as its whole text
// ("Atlantis,2"), which the page's name ("Atlantis") never equals: the lookup gives code 0,
// Europe. The name passes the list; the code must not pass the lock.
TEST_F(CliSetRefusal, RegionLockJudgesTheCodeThatWouldBeSentNotTheName) {
    std::string areaIni = cli_test::readFile(dir_ / "area.ini");
    const std::string last = "(Quorin,1)";
    const std::size_t at = areaIni.find(last);
    // Without this stop a missing entry would go unnoticed: npos plus the 10 characters of `last`
    // wraps round to 9, and the new entry would land inside the file's beginning.
    ASSERT_NE(at, std::string::npos);
    areaIni.insert(at + last.size(), "(Atlantis,2)");
    std::ofstream(dir_ / "area.ini", std::ios::binary | std::ios::trunc) << areaIni;
    auto values = usaSet();
    values.region = "Atlantis";
    const std::string set = writeSet("atlantis.ini", values).string();

    SimulatedReaderOnPty usa;
    SimulatedReaderOnPty taiwan(taiwanReader());
    // Confirmation is given but --unlock-region is not, so the lock alone is left to stop the code
    // 0 that would go to readers holding 2 and 5.
    const CliRun locked =
        runCli(on({&usa, &taiwan}, {"apply", set, "--confirm-region-change", "--no-match"}));
    EXPECT_EQ(locked.exitCode, 1) << locked.out << locked.err;
    EXPECT_TRUE(contains(locked.err + locked.out, message(33) + " (give --unlock-region"))
        << locked.out << locked.err;
    // Power is counted as well as the region's frames: a locked region must hold back the whole
    // set, not just its own part. Other frames are not counted, so the tool is free to question
    // the reader first.
    for (SimulatedReaderOnPty* sim : {&usa, &taiwan}) {
        EXPECT_EQ(sim->reader().countOf("Set_Power"), 0u);
        EXPECT_EQ(sim->reader().countOf("Set_Group_Area"), 0u);
        EXPECT_EQ(sim->reader().countOf("Set_Freq"), 0u);
    }
    EXPECT_EQ(usa.reader().memory(0xF80F, 1), std::vector<uint8_t>{2});
    EXPECT_EQ(taiwan.reader().memory(0xF80F, 1), std::vector<uint8_t>{kTaiwanCode});

    // Unlocked, the same set does what it says to the code: the Europe plan and region 0.
    const CliRun unlocked = runCli(
        on({&usa}, {"apply", set, "--confirm-region-change", "--unlock-region", "--no-match"}));
    EXPECT_EQ(unlocked.exitCode, 0) << unlocked.out << unlocked.err;
    EXPECT_EQ(usa.reader().memory(0xF80F, 1), std::vector<uint8_t>{0});
}

// No region flag is given, so exit code 0 shows that none was needed. --no-match is absent too, so
// the zero matchings come from the unchanged code and not from an option.
TEST_F(CliSetRefusal, ChangeIsAskedByTheCodeSoAnUnchangedCodeNeedsNoConfirmation) {
    // Europe to Europe on a Europe reader: no question, no lock, nothing to confirm.
    sim::ReaderScenario europe;
    europe.parameterRecord[4] = 0;
    SimulatedReaderOnPty sim(europe);
    auto values = usaSet();
    values.region = "Europe";
    const CliRun run = runCli(on({&sim}, {"apply", writeSet("eu.ini", values).string()}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(sim.reader().matchings(), 0u);
}

// WG34 is a known choice, so the refusal comes from the reader's kind and its text names the
// reader instead of a line of the file. That is why only writing frames must be absent here.
TEST_F(CliSetRefusal, AWiegandChoiceOfTheOtherKindOfReaderIsRefusedBeforeAnythingIsWritten) {
    auto values = usaSet();
    values.wiegand = "WG34";  // an old-style reader's; the default reader is new-style
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on({&sim}, {"apply", writeSet("old.ini", values).string()}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.out + run.err,
                         "Wiegand \"WG34\" is not a choice of this new-style reader; allowed: "
                         "EPC/WG26, EPC/WG34, EPC/WG66, TID/WG26, TID/WG34, TID/WG66, Not output"))
        << run.out << run.err;
    EXPECT_EQ(sim.reader().countOf("Set_Power"), 0u);
    EXPECT_EQ(sim.reader().countOf("Set_Output"), 0u);
}

// A round trip on one simulator: what read saves, apply must take back unchanged, including the
// empty RS485 value. The output settings then go out once, as Set_Output_29.
TEST_F(CliSetRefusal, AnOldStyleReadersOwnSetWithoutRs485AppliesBackToIt) {
    sim::ReaderScenario oldStyle;
    oldStyle.model = 3;
    oldStyle.version = 41;
    oldStyle.parameterRecord[6] = 255;  // WG34
    SimulatedReaderOnPty sim(oldStyle);
    const std::string set = (dir_ / "old.ini").string();
    const CliRun read = runCli(on({&sim}, {"read", "--save", set}));
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const auto values = parameter_set::readValues(cli_test::readFile(set));
    // Fatal, because the indexed checks below would read past the end of a shorter list.
    ASSERT_EQ(values.size(), 9u);
    EXPECT_EQ(values[5], "WG34");
    EXPECT_EQ(values[6], "") << "an old-style reader has no RS485 choice";
    const CliRun run = runCli(on({&sim}, {"apply", set}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(sim.reader().countOf("Set_Output_29"), 1u);
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here, so the
// file's type has to be found out without such an open. /dev/null would otherwise read as an empty
// job, and the third path is a directory.
TEST_F(CliSetRefusal, AJobFileThatIsAFifoOrADeviceIsRefusedAtOnce) {
    writeSet("set.ini", usaSet());
    const fs::path fifo = dir_ / "job.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SimulatedReaderOnPty sim;
    for (const std::string& job : {fifo.string(), std::string("/dev/null"), dir_.string()}) {
        const CliRun run = runCli(on({&sim}, {"provision", job, "--records", records()}));
        EXPECT_EQ(run.exitCode, 1) << job;
        EXPECT_TRUE(contains(run.err, job + ": cannot be read (not a regular file); no reader was "
                                            "touched"))
            << run.err;
    }
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

TEST_F(CliSetRefusal, ABadLineOfTheJobIsNamedInTheJobsOwnForm) {
    writeSet("set.ini", usaSet());
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"[job]\nparameters = set.ini\ngen2 = -1,-1,-1,-1,-1,-1,-1\n",
         ":3: \"gen2\" Link_Freq -1 is not one of 0, 6, 8, 9, 12, 15; no reader was touched"},
        {"[job]\nparameters = set.ini\nwiegand_report = 1,0,1,3,99999\n",
         ":3: \"wiegand_report\" send_time 99999 is not one of 0 to 300 in steps of 50"},
        {"[job]\nparameters = set.ini\nbatch = a\n\nbatch = b\n",
         ":5: \"batch\" is given twice (first on line 3)"},
    };
    SimulatedReaderOnPty sim;
    for (const Case& c : cases) {
        const fs::path job = writeJob(c.text);
        const CliRun run = runCli(on({&sim}, {"provision", job.string(), "--records", records()}));
        EXPECT_EQ(run.exitCode, 1) << c.text;
        EXPECT_TRUE(contains(run.err, job.string() + c.error)) << run.err;
    }
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

TEST_F(CliSetRefusal, AJobWithAByteOrderMarkAndCommentsAfterItsValuesRuns) {
    writeSet("set.ini", usaSet());
    // A hex escape takes in every hex digit that follows, so the mark's last byte ends only
    // because ";" is not one; a letter such as "a" there would change the byte. Comments come
    // after values with both ";" and "#".
    const fs::path job = writeJob(
        "\xEF\xBB\xBF; written by an editor that marks UTF-8\r\n"
        "[job]\r\n"
        "parameters = set.ini        ; the set\r\n"
        "gen2 = 6,1,0,0,2,4,0        # as apply --gen2\r\n"
        "wiegand_report = 1,1,2,5,250 ; as apply --wiegand-report\r\n"
        "batch = order 4711          ; a label\r\n");
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on({&sim}, {"provision", job.string(), "--records", records()}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // One frame each shows that both lists were read in full and sent, with the trailing comments
    // kept out of their last numbers.
    EXPECT_EQ(sim.reader().countOf("Set_Gen2"), 1u);
    EXPECT_EQ(sim.reader().countOf("Set_472_WG"), 1u);
}

}  // namespace
