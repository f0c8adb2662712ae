// SPDX-License-Identifier: Apache-2.0
// quellmark-cli ends each workflow as the window does, reads back every value it wrote, and
// refuses what the window refuses: the executable against simulated readers on
// pseudo-terminals, with the test side files (message n of language 1 reads
// "E<n> head,E<n> tail", shown on one line as "E<n> head, E<n> tail").

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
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
using cli_test::runCli;
using quellmark::test::kSimWaitTimeout;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;
using Mode = sim::ReaderCore::Mode;

// Creates or truncates the file and writes the bytes unchanged. The temporary stream is destroyed
// at the end of the statement, so the file is flushed and closed before a test hands its path to
// the program.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Gives each test its own temporary folder, holding the side files the program needs plus whatever
// sets and images the test adds. googletest builds a new fixture object for each test and each
// parameter, so no file carries over from one case to the next.
class CliParity : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string. The name
        // it leaves in dir is that of the new folder.
        std::string dir = (fs::temp_directory_path() / "quellmark-parity-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
    }
    // googletest calls this even after a fatal failure in SetUp. dir_ is then still empty, and
    // removing an empty path removes nothing.
    void TearDown() override { fs::remove_all(dir_); }

    // Puts the common options in front of the subcommand and its own arguments. --lang 1 fixes the
    // message language, which the tests rely on when they compare with message(n), whatever the
    // locale of the machine is.
    Args on(SimulatedReaderOnPty& sim, const Args& rest) const {
        Args args{"--baud", "115200", "--side-files", dir_.string(),
                  "--lang", "1",      "--port",       sim.path()};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
    // Saves the values in the test's folder and returns the path as a command-line argument.
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    std::string set(const std::string& name, const parameter_set::SavedValues& values) const {
        EXPECT_EQ(parameter_set::save(dir_ / name, values), parameter_set::SaveResult::Saved);
        return (dir_ / name).string();
    }

    fs::path dir_;
};

// The default simulated reader's settings as its page shows them.
parameter_set::SavedValues readerSet() {
    // Applying this set as it stands asks for no region or group change, so tests alter just the
    // fields they are about. The power of 30 and group A are also what the reader falls back on in
    // the read-back mismatches further down.
    return {30, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"};
}

// The reader after the command line ended: reporting tags once Inventory was its last frame.
bool endsReporting(SimulatedReaderOnPty& sim) {
    // Waits because the program may have exited before the simulated reader has handled its last
    // frame. The last command is looked at only once the reader is in Reporting mode; on a timeout
    // the result is false without that look.
    return sim.reader().waitForMode(Mode::Reporting, kSimWaitTimeout) &&
           sim.reader().commands().back() == "Inventory";
}

struct EndingCase {
    std::string name;
    std::string group;  // the reader's is A
    Args flags;
    // True if the last frame must be Inventory and the reader must reach Reporting mode.
    bool reporting;
    // How many matchings the simulated reader must have counted by the end of the run.
    uint64_t matchings;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. It makes failure output show the case name.
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

// The ending depends on two things: whether the group differs from the reader's A, and whether
// matching is allowed. An unchanged group gives no matching and ends reporting, with or without
// verification. Group B gives one matching and then reporting, but with --no-match neither of
// them.
const EndingCase kEndings[] = {
    {"WriteWithoutChange", "A", {}, true, 0},
    {"WriteWithoutChangeUnverified", "A", {"--no-verify"}, true, 0},
    {"ChangeConfirmedThenMatched", "B", {"--confirm-region-change"}, true, 1},
    {"ChangeConfirmedWithoutMatching", "B", {"--confirm-region-change", "--no-match"}, false, 0},
};

// Adds the parameter through WithParamInterface, since CliParity is a plain fixture that the
// TEST_F tests use as well.
class ApplyEnding : public CliParity, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ApplyEnding, LeavesTheReaderAsTheWindowsWriteLeavesIt) {
    const EndingCase& c = GetParam();
    SimulatedReaderOnPty sim;
    auto values = readerSet();
    values.group = c.group;
    // The set file comes first and the case's flags after it, so a case with no flags runs a plain
    // apply.
    Args args{"apply", set("set.ini", values)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const CliRun run = runCli(on(sim, args));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sim.reader().matchings(), c.matchings);
    if (c.reporting) {
        EXPECT_TRUE(endsReporting(sim)) << sim.reader().commands().back();
    } else {
        EXPECT_NE(sim.reader().commands().back(), "Inventory");
        EXPECT_NE(sim.reader().mode(), Mode::Reporting);
    }
}

// The lambda makes the case name part of the test name. googletest accepts only letters, digits
// and underscores there, and each name must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyEnding, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return info.param.name; });

// Asks for the help without a port or side files, so the text must be available with no reader
// present.
TEST_F(CliParity, ApplyHelpSaysWhatNoMatchLeaves) {
    const CliRun run = runCli({"apply", "--help"});
    EXPECT_TRUE(contains(run.out, "left silent")) << run.out;
}

struct UnkeptCase {
    std::string name;
    // Commands whose values the simulated reader does not keep, handed to the scenario as
    // unkeptSettings.
    std::vector<std::string> unkept;
    std::string named;  // the mismatch as the error line names it
};

void PrintTo(const UnkeptCase& c, std::ostream* os) {
    *os << c.name;
}

// Each text pairs the value the test writes with the one the reader still has. For the power, the
// test writes 20 and the reader stays at 30; for the group, B is written as 1 and A is read back
// as 0. Of the seven Gen2 options just the last differs, 5 against 3. The Wiegand case checks the
// written half alone.
const UnkeptCase kUnkept[] = {
    {"Power", {"Set_Power"}, "power: wrote 20, read back 30"},
    {"FrequencyPlan", {"Set_Freq"}, "frequency 1: wrote 902750, read back 0"},
    {"RegionAndGroup", {"Set_Group_Area"}, "group: wrote 1, read back 0"},
    {"Gen2Options", {"Set_Gen2"}, "Gen2 options: wrote 8,2,1,1,2,4,5, read back 8,2,1,1,2,4,3"},
    {"WiegandReportOptions", {"Set_472_WG"}, "Wiegand report options: wrote 0,0,1,3,300"},
};

class UnkeptValue : public CliParity, public ::testing::WithParamInterface<UnkeptCase> {};

// All cases run the same command line, which writes every kind of setting in the table. What
// differs is the setting the reader drops, so a wrong name in the error cannot come from the
// arguments.
TEST_P(UnkeptValue, FailsThePortNamingTheSettingAndBothValues) {
    sim::ReaderScenario scenario;
    scenario.unkeptSettings = GetParam().unkept;
    SimulatedReaderOnPty sim(scenario);
    // Puts zeros where the reader would otherwise hold earlier contents. The FrequencyPlan case
    // depends on a known old value, as its expected text says that frequency 1 was read back as 0.
    sim.reader().writeMemory(0xF900, std::vector<uint8_t>(258, 0));
    auto values = readerSet();
    values.power = 20;
    values.group = "B";
    // Group B differs from the reader's group, so the run needs --confirm-region-change to get as
    // far as writing. --no-match leaves the matching out, which plays no part in the comparison.
    const CliRun run =
        runCli(on(sim, {"apply", set("set.ini", values), "--confirm-region-change", "--no-match",
                        "--gen2", "8,2,1,1,2,4,5", "--wiegand-report", "0,0,1,3,300"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "read back differs from what was written: ")) << run.err;
    EXPECT_TRUE(contains(run.err, GetParam().named)) << run.err;
    // A mismatch must not be reported on one stream while the other claims success.
    EXPECT_FALSE(contains(run.out, "every written value matches")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnkeptValue, ::testing::ValuesIn(kUnkept),
                         [](const auto& info) { return info.param.name; });

TEST_F(CliParity, ReadBackComparesThePlanTheReaderKeeps) {
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on(sim, {"apply", set("set.ini", readerSet())}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "read back: every written value matches")) << run.out;
    // The success line alone would not show that frequencies took part. These counts prove that
    // the plan was sent and that reader data was read in the same run.
    EXPECT_GT(sim.reader().countOf("Set_Freq"), 0u);
    EXPECT_GT(sim.reader().countOf("Read_Reader_data"), 0u);
}

TEST_F(CliParity, RefusedSettingNamesTheCommandAndItsStatus) {
    sim::ReaderScenario scenario;
    // Refuses this one command only, so the error has to name Set_Delay and not simply the whole
    // apply.
    scenario.faults["Set_Delay"] = sim::ReplyFault{sim::ReplyFault::Kind::Refuse};
    SimulatedReaderOnPty sim(scenario);
    const CliRun run = runCli(on(sim, {"apply", set("set.ini", readerSet())}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "Set_Delay refused (status 2): " + message(29))) << run.err;
}

// Runs the same apply twice on one reader. The first run lacks --unlock-region and must leave the
// region alone, so the second starts from Europe again and shows that the flag is what makes the
// difference.
TEST_F(CliParity, RegionChangeFromEuropeNeedsUnlockRegion) {
    sim::ReaderScenario scenario;
    scenario.parameterRecord[4] = 0;  // Europe
    SimulatedReaderOnPty sim(scenario);
    const std::string usa = set("usa.ini", readerSet());
    const CliRun locked = runCli(on(sim, {"apply", usa, "--confirm-region-change"}));
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_TRUE(contains(locked.err, message(33) + " (give --unlock-region")) << locked.err;
    // No Set_Power frame means the refusal came before the settings were written, so the reader is
    // not left half changed.
    EXPECT_EQ(sim.reader().countOf("Set_Power"), 0u);

    const CliRun unlocked =
        runCli(on(sim, {"apply", usa, "--confirm-region-change", "--unlock-region"}));
    EXPECT_EQ(unlocked.exitCode, 0) << unlocked.err;
    // The region byte at 0xF80F now holds 2, the value for USA, where the record started with 0
    // for Europe.
    EXPECT_EQ(sim.reader().memory(0xF80F, 1), std::vector<uint8_t>{2});
}

TEST_F(CliParity, RecoverErasesAndTransfersWhateverTheErasedReaderAnswers) {
    SimulatedReaderOnPty sim;  // model 19, which still identifies after the erase
    // The image is made for model 11 while the reader is model 19, so a run that compared the two
    // after the erase would have grounds to stop. With --recover the transfer has to go on.
    const auto otherModel = firmware_test::makeImage(2009, 11, 49);
    writeBytes(dir_ / "image.bin", otherModel);
    const CliRun run = runCli(on(sim, {"firmware", (dir_ / "image.bin").string(), "--recover"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, message(12) + " (recovery transfer)")) << run.out;
    const sim::FirmwareTransfer transfer = sim.reader().firmware();
    // The reader must receive the file without its first 7 and last 2 bytes, so those 9 bytes are
    // not part of what is transferred.
    EXPECT_EQ(transfer.image, std::vector<uint8_t>(otherModel.begin() + 7, otherModel.end() - 2));
    EXPECT_TRUE(transfer.complete);
    EXPECT_EQ(sim.reader().countOf("Read_ID"), 0u) << "no identification between the two";

    // A second, untouched reader keeps the counts of the refused run apart from those of the
    // successful one.
    SimulatedReaderOnPty other;
    auto damaged = otherModel;
    // Flips a single bit in the middle and leaves the length and the start of the file as they
    // were, so only a check over the contents can notice it.
    damaged[100] ^= 1;
    writeBytes(dir_ / "damaged.bin", damaged);
    const CliRun refused =
        runCli(on(other, {"firmware", (dir_ / "damaged.bin").string(), "--recover"}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, message(18))) << refused.err;
    EXPECT_EQ(other.reader().countOf("Update_erase"), 0u) << "refused before the erase";
}

// The exact counts guard against a workflow that identifies the reader when it opens the port and
// then again before matching. The run must still end with the reader reporting.
TEST_F(CliParity, MatchIdentifiesTheReaderOnce) {
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on(sim, {"match"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sim.reader().countOf("Read_ID"), 1u);
    EXPECT_EQ(sim.reader().countOf("Read_Parameter"), 1u);
    EXPECT_TRUE(endsReporting(sim));
}

struct TagModeCase {
    std::string name;
    // The high four bits select what is shown: 2 the TID, 4 the EPC and 6 both. In 0x23, for
    // example, 2 selects the TID and 3 is the code that goes with TID/WG26.
    uint8_t outputFormat;  // RS485 bits 4..7 and the Wiegand code
    std::string line;      // what the reader reports
    Args flags;
    // Starts with the space that follows the time, because the test cuts the line right after the
    // last digit of the time.
    std::string shown;  // the text line after the port and time
};

void PrintTo(const TagModeCase& c, std::ostream* os) {
    *os << c.name;
}

// WG26 uses the last three bytes, 1B 2C 3D: 0x1B is 27 and 0x2C3D is 11325, giving 00027:11325.
// ABA prints the same bytes as one number, 0x1B2C3D = 1780797, padded to ten digits. Offset 12
// skips 12 bits, the three hex digits C3D, and WG34 takes the 32 bits before them, 8000A1B2:
// 0x8000 is 32768 and 0xA1B2 is 41394. In the last case the first 24 digits are the EPC and the
// other 24 the TID.
const TagModeCase kTagModes[] = {
    // The worked example of the card numbers: TID E2003412013AF8000A1B2C3D at offset 0.
    {"TidOnly",
     0x23,
     "E2003412013AF8000A1B2C3D",
     {"--wiegand", "TID/WG26"},
     " TID E2003412013AF8000A1B2C3D card 00027:11325"},
    {"TidOnlyAba",
     0x23,
     "E2003412013AF8000A1B2C3D",
     {"--wiegand", "TID/WG26", "--display", "ABA"},
     " TID E2003412013AF8000A1B2C3D card 0001780797"},
    {"TidOnlyOffset12",
     0x27,
     "E2003412013AF8000A1B2C3D",
     {"--wiegand", "TID/WG34", "--offset", "12"},
     " TID E2003412013AF8000A1B2C3D card 32768:41394"},
    {"EpcOnly",
     0x41,
     "E2003412013AF8000A1B2C3D",
     {"--wiegand", "EPC/WG26"},
     " EPC E2003412013AF8000A1B2C3D card 00027:11325"},
    // The EPC's number of mode EPC+TID, and none for the TID: only the part that exists.
    {"BothWithEpcNumber",
     0x61,
     "E2003412013AF8000A1B2C3D300833B2DDD9014000000001",
     {"--wiegand", "EPC/WG26"},
     " EPC E2003412013AF8000A1B2C3D TID 300833B2DDD9014000000001 card 00027:11325"},
};

class TagMode : public CliParity, public ::testing::WithParamInterface<TagModeCase> {};

TEST_P(TagMode, FollowsTheReadersRs485Output) {
    const TagModeCase& c = GetParam();
    sim::ReaderScenario scenario;
    // The reader's own output format, and not a flag, decides whether a line is taken as TID, EPC
    // or both. The --wiegand flag affects the card number.
    scenario.parameterRecord[6] = c.outputFormat;
    scenario.tags.lines = {c.line};
    SimulatedReaderOnPty sim(scenario);
    Args args{"tags", "--count", "1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const CliRun run = runCli(on(sim, args));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto printed = lines(run.out);
    ASSERT_FALSE(printed.empty());
    // "PORT: SECONDS" and then what the line shows.
    const std::string& line = printed.front();
    const std::string head = sim.path() + ": ";
    ASSERT_TRUE(line.starts_with(head)) << line;
    // Skips the digits and the dot of the time, which changes from run to run. From "PORT: 0.12
    // TID E200" the part kept is " TID E200", with its leading space.
    const auto shown = line.find_first_not_of("0123456789.", head.size());
    ASSERT_NE(shown, std::string::npos) << line;
    EXPECT_EQ(line.substr(shown), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, TagMode, ::testing::ValuesIn(kTagModes),
                         [](const auto& info) { return info.param.name; });

TEST_F(CliParity, TagsCsvStartsWithItsHeaderLine) {
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on(sim, {"tags", "--count", "1", "--format", "csv"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto printed = lines(run.out);
    // One header and one tag, as --count 1 ends the run after the first. lines() counts only text
    // closed by a line break, so the tag line must be complete too.
    ASSERT_EQ(printed.size(), 2u) << run.out;
    EXPECT_EQ(printed[0], "port,time,epc,tid,card_epc,card_tid");
    EXPECT_TRUE(printed[1].starts_with(sim.path() + ",")) << printed[1];
}

struct ChoiceCase {
    std::string name;
    Args args;
    // A part of the message is enough, as it is the list of permitted choices that has to appear.
    std::string named;  // part of the usage error
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

// Covers text outside ASCII, text of 100,000 characters and a choice in the wrong case. The last
// one shows that the comparison is case-sensitive: "ABA" is accepted and "aba" is not.
const ChoiceCase kChoices[] = {
    {"WiegandNotAChoice",
     {"tags", "--wiegand", "\xF0\x9F\x98\x80"},
     "--wiegand takes one of \"EPC/WG26\", "},
    {"DisplayTooLong",
     {"tags", "--display", std::string(100'000, 'x')},
     "--display takes one of \"WG 5:5\", \"ABA\""},
    {"DisplayOtherCase", {"tags", "--display", "aba"}, "--display takes one of"},
};

class TagChoice : public CliParity, public ::testing::WithParamInterface<ChoiceCase> {};

// Exit code 2 marks a usage error, where a run that fails later gives 1.
TEST_P(TagChoice, OtherThanThePagesChoicesIsAUsageErrorNamingThem) {
    SimulatedReaderOnPty sim;
    const CliRun run = runCli(on(sim, GetParam().args));
    EXPECT_EQ(run.exitCode, 2);
    // Failure output is cut to 300 characters, since an error that did repeat the argument could
    // be over 100,000 long.
    ASSERT_EQ(lines(run.err).size(), 1u) << run.err.substr(0, 300);
    EXPECT_TRUE(contains(run.err, GetParam().named)) << run.err.substr(0, 300);
    EXPECT_LT(run.err.size(), 400u) << "the refused text is not repeated";
    // The arguments must be checked before the port is used, so not one frame may have arrived.
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TagChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return info.param.name; });

struct SideFileCase {
    std::string name;
    // Turns the good area.bin from SetUp into the unusable one. It returns void, which the ASSERT
    // macro inside one of the lambdas requires.
    std::function<void(const fs::path& areaBin)> spoil;
    std::string reason;
};

void PrintTo(const SideFileCase& c, std::ostream* os) {
    *os << c.name;
}

// The first two would not fail by themselves when read: opening a FIFO blocks until a writer
// comes, and /dev/zero never ends. The program therefore has to look at the file type before it
// reads. The larger file is made by resizing, which needs no data to be written.
const SideFileCase kSideFiles[] = {
    {"Fifo",
     [](const fs::path& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
     },
     "area.bin: not a regular file"},
    {"LinkToDevZero",
     [](const fs::path& f) {
         fs::remove(f);
         fs::create_symlink("/dev/zero", f);
     },
     "area.bin: not a regular file"},
    {"TwoMegabytes", [](const fs::path& f) { fs::resize_file(f, 2 * 1024 * 1024); },
     "area.bin: too large"},
    {"Missing", [](const fs::path& f) { fs::remove(f); }, "area.bin: cannot be opened"},
    {"Empty", [](const fs::path& f) { fs::resize_file(f, 0); }, "area.bin: the file is empty"},
};

class UnusableSideFile : public CliParity, public ::testing::WithParamInterface<SideFileCase> {};

TEST_P(UnusableSideFile, IsRefusedNamingFileAndReasonBeforeAByteIsSent) {
    GetParam().spoil(dir_ / "area.bin");
    SimulatedReaderOnPty sim;
    // These subcommands differ in what they do with a reader, yet each must fail in the same way,
    // with one error line, before it sends anything.
    for (const Args& subcommand :
         {Args{"apply", set("set.ini", readerSet())}, Args{"match"}, Args{"identify"}}) {
        const CliRun run = runCli(on(sim, subcommand));
        EXPECT_EQ(run.exitCode, 1) << subcommand[0];
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        // Cutting off the folder's length leaves "/area.bin", so the check holds however the
        // program writes the folder part.
        EXPECT_TRUE(contains(run.err, (dir_ / "area.bin").string().substr(dir_.string().size())))
            << run.err;
        EXPECT_TRUE(contains(run.err, GetParam().reason)) << run.err;
        EXPECT_TRUE(contains(run.err, message(4))) << run.err;
        EXPECT_FALSE(contains(run.out, "every written value matches")) << run.out;
    }
    // Read after the loop, so the zero covers all three subcommands on this one reader.
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BadInput, UnusableSideFile, ::testing::ValuesIn(kSideFiles),
                         [](const auto& info) { return info.param.name; });

TEST_F(CliParity, UnreadableParameterSetSaysWhy) {
    SimulatedReaderOnPty sim;
    // A folder can be named like a set and exists, so the error has to give the real reason and
    // not call the file missing.
    fs::create_directory(dir_ / "folder.ini");
    const CliRun run = runCli(on(sim, {"apply", (dir_ / "folder.ini").string()}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "folder.ini: cannot be read (not a regular file)")) << run.err;
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

struct LocaleCase {
    std::string locale;
    int language;
};

// Each locale runs without --lang against a reader that refuses Set_Power, because the refusal
// prints message 29 in the chosen language. Both zh_TW and zh_HK map to language 0, zh_CN to 2,
// and the rest, "C" among them, to 1.
TEST_F(CliParity, MessagesFollowTheLocaleUnlessLangIsGiven) {
    const LocaleCase cases[] = {{"zh_TW.UTF-8", 0}, {"zh_HK.UTF-8", 0}, {"zh_CN.UTF-8", 2},
                                {"en_US.UTF-8", 1}, {"de_DE.UTF-8", 1}, {"C", 1}};
    // getenv returns a pointer into the environment, which the setenv calls below may invalidate,
    // so the value is copied first. An unset variable is kept apart from an empty one, and the end
    // of the test restores either state.
    const char* before = std::getenv("LC_ALL");
    const std::optional<std::string> saved =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    sim::ReaderScenario scenario;
    scenario.faults["Set_Power"] = sim::ReplyFault{sim::ReplyFault::Kind::Refuse};
    for (const auto& c : cases) {
        SimulatedReaderOnPty refusing(scenario);
        // LC_ALL overrides LANG and the other locale variables, so the case decides alone. The
        // program inherits it, as it is started with this process's environment.
        ASSERT_EQ(setenv("LC_ALL", c.locale.c_str(), 1), 0);
        const CliRun run = runCli({"--side-files", dir_.string(), "--baud", "115200", "--port",
                                   refusing.path(), "apply", set("set.ini", readerSet())});
        const std::string expected = test_side_files::expectedMessageText(29, c.language);
        // Compares the part before the first comma, since the program shows the two parts of a
        // message joined differently from the stored text. A text without a comma is compared
        // whole.
        EXPECT_TRUE(contains(run.err, expected.substr(0, expected.find(','))))
            << c.locale << ": " << run.err;
    }
    // LC_ALL is still "C" from the last case, which selects language 1. Finding the text of
    // language 2 therefore proves that --lang wins over the locale.
    SimulatedReaderOnPty refusing(scenario);
    const CliRun given = runCli({"--side-files", dir_.string(), "--lang", "2", "--baud", "115200",
                                 "--port", refusing.path(), "apply", set("set.ini", readerSet())});
    const std::string chinese = test_side_files::expectedMessageText(29, 2);
    EXPECT_TRUE(contains(given.err, chinese.substr(0, chinese.find(',')))) << given.err;
    if (saved) {
        setenv("LC_ALL", saved->c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

// Every example of every --help and of the README runs against simulated readers, with the
// files it names made first (the side files come from the program's own lookup).
class Examples : public CliParity {
protected:
    // The words of an example with the readers and files put in.
    Args words(std::string example) {
        // Replaces the shell's part of an example, as no shell runs here. This must come before
        // the text is split, because "$(head -1 /tmp/sim1)" contains spaces, and because "--port
        // PATH" has to become two arguments.
        const std::vector<std::pair<std::string, std::string>> replace{
            {"\"${ports[@]}\"", "--port " + one_.path()},
            {"\"$(head -1 /tmp/sim1)\"", one_.path()},
            {"\"$(head -1 /tmp/sim2)\"", two_.path()},
            {"/dev/ttyUSB0", one_.path()},
            {"/dev/ttyUSB1", two_.path()},
        };
        // The search goes on behind the inserted text, so a replacement is never searched for its
        // own pattern and the loop ends.
        for (const auto& [from, to] : replace) {
            for (auto at = example.find(from); at != std::string::npos;
                 at = example.find(from, at + to.size())) {
                example.replace(at, from.size(), to);
            }
        }
        Args args;
        std::istringstream stream(example);
        for (std::string word; stream >> word;) {
            if (word == ">") break;  // the README's redirection: the output is not needed
            // Moves the files an example names into the test's folder, both those made by
            // makeFiles() and those the program writes: batch.ini becomes dir_/batch.ini.
            if (word.ends_with(".ini") || word.ends_with(".bin") || word.ends_with(".csv")) {
                word = (dir_ / word).string();
            }
            args.push_back(word);
        }
        return args;
    }
    // Must run before the first example, since the examples name these two files as if they were
    // already there.
    void makeFiles() {
        set("batch.ini", readerSet());
        writeBytes(dir_ / "reader-3.1.bin", firmware_test::makeImage(2009, 19, 49));
    }

    SimulatedReaderOnPty one_;
    SimulatedReaderOnPty two_;
};

TEST_F(Examples, OfEveryHelpRun) {
    makeFiles();
    // The empty name stands for the program's own help, which is asked for without a subcommand.
    for (const std::string subcommand : {"", "ports", "identify", "read", "apply", "firmware",
                                         "match", "match-values", "tags", "raw"}) {
        const CliRun help =
            runCli(subcommand.empty() ? Args{"--help"} : Args{subcommand, "--help"});
        // The heading, the indent and the program name must match exactly. A help text without
        // such an example fails the test here and is not passed over.
        const auto at = help.out.find("Example:\n  quellmark-cli ");
        ASSERT_NE(at, std::string::npos) << subcommand << ": " << help.out;
        const auto start = at + std::string("Example:\n  quellmark-cli ").size();
        // Takes the rest of that line without the program name, because startCli adds the program
        // itself.
        const std::string example = help.out.substr(start, help.out.find('\n', start) - start);
        const CliRun run = runCli(words(example));
        EXPECT_EQ(run.exitCode, 0) << example << "\n" << run.err;
    }
}

TEST_F(Examples, OfTheReadmeRun) {
    makeFiles();
    std::ifstream readme(std::string(QUELLMARK_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.is_open());
    int examples = 0;
    for (std::string line; std::getline(readme, line);) {
        // Only lines that start with "$cli " are commands; the five characters of that prefix are
        // cut off below.
        if (!line.starts_with("$cli ")) continue;
        ++examples;
        const CliRun run = runCli(words(line.substr(5)));
        EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.err;
    }
    // Without a lower limit the test would pass with nothing run if the README changed how it
    // writes its commands.
    EXPECT_GE(examples, 6);
}

}  // namespace
