// SPDX-License-Identifier: Apache-2.0
// quellmark-sim's options and scenario files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/scenario_options.h"

namespace {

using sim::OptionError;
using sim::SimOptions;

// Checks how command-line arguments and scenario files become the simulator's SimOptions, and how
// a firmware transfer is summed up in one line. Every parse starts from a default-constructed
// SimOptions that sim::applyArguments fills in place, so nothing carries over from one call to the
// next. Refused input comes out as an OptionError, which the tests catch or expect. The scenario
// file tests write real files in a fresh directory under /tmp and remove them at the end.
SimOptions parse(std::vector<std::string> arguments) {
    SimOptions options;
    sim::applyArguments(arguments, options);
    return options;
}

TEST(ScenarioOptions, FlagsSetTheReaderTheTagsTheTimingsAndTheFaults) {
    // The list mixes both spellings, "--name value" and "--name=value", and repeats --tag and
    // --fail to show that the repeats add up instead of replacing each other.
    const SimOptions o = parse({"--model",
                                "3",
                                "--firmware-version=41",
                                "--region",
                                "2",
                                "--tag",
                                "E2003412B802011517701234",
                                "--tag",
                                "300833B2DDD9014000000001",
                                "--tag-interval-ms",
                                "0",
                                "--baud-pace",
                                "115200",
                                "--never-silent",
                                "--fail",
                                "Read_ID:short:4",
                                "--fail",
                                "Set_Power:refuse",
                                "--delay",
                                "Set_Match:2500",
                                "--hangup-after-frames",
                                "7",
                                "--link",
                                "/tmp/x"});
    EXPECT_EQ(o.scenario.model, 3);
    EXPECT_EQ(o.scenario.version, 41);
    // The region has no field of its own here: it is byte 4 of the parameter record.
    EXPECT_EQ(o.scenario.parameterRecord[4], 2);
    EXPECT_EQ(o.scenario.tags.lines,
              (std::vector<std::string>{"E2003412B802011517701234", "300833B2DDD9014000000001"}));
    // Zero is a valid interval and must not be taken for "not given".
    EXPECT_EQ(o.scenario.tags.interval.count(), 0);
    EXPECT_EQ(o.scenario.paceBaud, 115200);
    EXPECT_TRUE(o.scenario.neverSilent);
    // "Read_ID:short:4" splits into the command, the kind of fault and a byte count;
    // "Set_Power:refuse" needs no count.
    EXPECT_EQ(o.scenario.faults.at("Read_ID").kind, sim::ReplyFault::Kind::ShortReply);
    EXPECT_EQ(o.scenario.faults.at("Read_ID").shortBytes, 4);
    EXPECT_EQ(o.scenario.faults.at("Set_Power").kind, sim::ReplyFault::Kind::Refuse);
    EXPECT_EQ(o.scenario.delays.at("Set_Match").count(), 2500);
    EXPECT_EQ(o.scenario.hangUpAfterFrames, 7u);
    EXPECT_EQ(o.linkPath, "/tmp/x");
    EXPECT_FALSE(o.help);
}

TEST(ScenarioOptions, LatencyTimerAndReplayTiming) {
    const SimOptions o = parse({"--latency-timer", "16", "--replay-timing"});
    EXPECT_EQ(o.scenario.latencyTimer.count(), 16);
    EXPECT_TRUE(o.replayTiming);
    // --replay-timing sets only its own flag; it does not switch a replay on.
    EXPECT_FALSE(o.replay);
    // 256 is one more than a byte can hold.
    EXPECT_THROW(parse({"--latency-timer", "256"}), sim::OptionError);
    // A trace that cannot be read is refused during parsing, not later when the replay would
    // start.
    EXPECT_THROW(parse({"--replay", "/nonexistent/trace.log"}), sim::OptionError);
}

TEST(ScenarioOptions, VersionAloneAsksForTheProgramsVersionAndWithANumberIsTheOldSpelling) {
    const SimOptions alone = parse({"--version"});
    EXPECT_TRUE(alone.showVersion);
    EXPECT_TRUE(alone.warnings.empty());
    // An argument that is itself an option is not swallowed as the version number, and it still
    // takes effect: the model becomes 3.
    const SimOptions beforeAnother = parse({"--version", "--model", "3"});
    EXPECT_TRUE(beforeAnother.showVersion);
    EXPECT_EQ(beforeAnother.scenario.model, 3);
    for (const auto& old :
         {std::vector<std::string>{"--version", "41"}, std::vector<std::string>{"--version=41"}}) {
        const SimOptions o = parse(old);
        EXPECT_FALSE(o.showVersion);
        EXPECT_EQ(o.scenario.version, 41);
        ASSERT_EQ(o.warnings.size(), 1u);
        // The single warning has to name the option that replaces the old spelling.
        EXPECT_NE(o.warnings[0].find("--firmware-version"), std::string::npos);
    }
    const SimOptions renamed = parse({"--firmware-version", "16"});
    EXPECT_EQ(renamed.scenario.version, 16);
    EXPECT_TRUE(renamed.warnings.empty());
}

TEST(ScenarioOptions, BadInputIsRefusedWithAOneLineMessage) {
    // In order: an unknown option, a missing value, a value beyond a byte, a value that is no
    // number, a fault without a kind, an unknown command, an unknown kind, a delay without a time,
    // a bare word and a file that does not exist.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--model"},
        {"--model", "256"},
        {"--model", "x"},
        {"--fail", "Read_ID"},
        {"--fail", "Read_IDX:noreply"},
        {"--fail", "Read_ID:sometimes"},
        {"--delay", "Set_Match"},
        {"plain"},
        {"--tags", "/nonexistent/tags.txt"},
    };
    for (const auto& arguments : bad) {
        try {
            parse(arguments);
            // ADD_FAILURE records the failure and goes on, so one accepted entry does not hide the
            // others.
            ADD_FAILURE() << "accepted " << arguments.front();
        } catch (const OptionError& error) {
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

TEST(ScenarioOptions, AScenarioFileUsesTheLongOptionsAsKeys) {
    // mkdtemp overwrites the six X in place, so this must be a writable array and not a pointer to
    // a literal.
    char dir[] = "/tmp/quellmark-sim-options-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string tags = std::string(dir) + "/tags.txt";
    // The unnamed stream is closed at the end of the statement, so the file is complete before it
    // is parsed. Its comment and its blank line must not count as tags.
    std::ofstream(tags) << "# two tags\nAAAAAAAAAAAAAAAAAAAAAAAA\n\nBBBBBBBBBBBBBBBBBBBBBBBB\n";
    const std::string scenario = std::string(dir) + "/reader.scenario";
    // Keys are accepted with and without spaces around "=", and "unset" stands without a value.
    std::ofstream(scenario) << "# a model-170 reader\nmodel = 170\nversion=16\nunset\n"
                            << "tags=" << tags << "\nnever-silent=false\nmatch-ms=300\n";
    const SimOptions o = parse({"--scenario", scenario, "--address", "9"});
    EXPECT_EQ(o.scenario.model, 170);
    EXPECT_EQ(o.scenario.version, 16);
    // This is the effect of the bare "unset" key.
    EXPECT_EQ(o.scenario.statusWords, (std::array<uint8_t, 2>{0xFF, 0xFF}));
    EXPECT_EQ(o.scenario.tags.lines.size(), 2u);
    EXPECT_FALSE(o.scenario.neverSilent);
    EXPECT_EQ(o.scenario.matchDuration.count(), 300);
    // An option after --scenario is applied on top of what the file set.
    EXPECT_EQ(o.scenario.rs485Address, 9);

    std::ofstream(scenario) << "model=3\nbogus=1\n";
    try {
        parse({"--scenario", scenario});
        ADD_FAILURE() << "accepted an unknown key";
    } catch (const OptionError& error) {
        EXPECT_NE(std::string(error.what()).find(":2:"), std::string::npos) << error.what();
    }
    // rmdir removes only an empty directory, so the files go first.
    std::remove(tags.c_str());
    std::remove(scenario.c_str());
    rmdir(dir);
}

TEST(ScenarioOptions, AScenarioFileThatNamesItselfIsRefusedInsteadOfRecursing) {
    char dir[] = "/tmp/quellmark-sim-options-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string scenario = std::string(dir) + "/loop.scenario";
    // Each load would meet the same scenario key again, without end.
    std::ofstream(scenario) << "model=3\nscenario=" << scenario << "\n";
    try {
        parse({"--scenario", scenario});
        ADD_FAILURE() << "accepted a scenario file that names itself";
    } catch (const OptionError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("nest"), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    // The guard is released again: a plain file still loads afterwards.
    std::ofstream(scenario) << "model=11\n";
    EXPECT_EQ(parse({"--scenario", scenario}).scenario.model, 11);
    std::remove(scenario.c_str());
    rmdir(dir);
}

TEST(FirmwareSummary, SaysWhatTheTransferDelivered) {
    struct Case {
        const char* name;
        sim::FirmwareTransfer transfer;
        std::string summary;
    };
    // 253 bytes match the block sizes 250 and 3 in the case that uses this image.
    const std::vector<uint8_t> image(253, 0x5A);
    // The cases cover the empty text for an empty transfer, singular and plural, and a zero-length
    // block, which counts as a block but adds no bytes.
    const Case cases[] = {
        {"NoErase", {}, ""},
        {"EraseOnly",
         {{{0x00, 0x01, 0x7F, 0xFF}}, {}, {}, false},
         "firmware: 1 erase (00 01 7F FF), 0 blocks, 0 image bytes, incomplete"},
        {"FullAndShortBlock",
         {{{0x00, 0x01, 0x7F, 0xFF}}, {250, 3}, image, true},
         "firmware: 1 erase (00 01 7F FF), 2 blocks, 253 image bytes, complete"},
        {"RepeatedEraseShowsTheLast",
         {{{0x00, 0x01, 0x7F, 0xFF}, {0x0A, 0x0B, 0x0C, 0x0D}}, {0}, {}, true},
         "firmware: 2 erases (last 0A 0B 0C 0D), 1 block, 0 image bytes, complete"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim::firmwareSummary(c.transfer), c.summary) << c.name;
    }
}

}  // namespace
