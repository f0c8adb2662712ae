/*
 * Calls the command-line parsers in-process on argument lists and checks how the subcommands are
 * divided between them. isProvisionCommand picks out provision, station and records, which
 * parseProvisionCommandLine turns into a request, while parseCommandLine refuses to run them yet
 * still shows them in its help. A parse yields either a request or an error text, and an accepted
 * one can also carry a note.
 */
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/provision.h"

namespace {

using Args = std::vector<std::string>;

TEST(ProvisionCommandLine, TellsItsSubcommandsFromTheOthersPastTheGlobalOptions) {
    // An option's value must not be taken for the subcommand: in "--port provision identify" the
    // port is "provision" and the subcommand is "identify". In "apply records" the first free word
    // decides. An empty list has no subcommand and gives false.
    const std::vector<std::pair<Args, bool>> cases{
        {{"provision", "job.ini"}, true},
        {{"--port", "provision", "identify"}, false},
        {{"--baud", "115200", "--json", "station", "j.ini"}, true},
        {{"records", "list"}, true},
        {{"--side-files", "records", "read"}, false},
        {{"apply", "records"}, false},
        {{}, false},
    };
    for (const auto& [args, provisioning] : cases) {
        EXPECT_EQ(cli::isProvisionCommand(args), provisioning) << ::testing::PrintToString(args);
    }
}

TEST(ProvisionCommandLine, TheOtherSubcommandsParserListsThemButNeverRunsThem) {
    for (const Args& args : {Args{"provision", "job.ini"}, Args{"records", "list", "--batch", "b"},
                             Args{"--port", "p", "station", "j.ini", "--slot", "s"}}) {
        const cli::ParseOutcome parsed = cli::parseCommandLine(args);
        EXPECT_FALSE(parsed.request.has_value()) << ::testing::PrintToString(args);
        EXPECT_FALSE(parsed.error.empty()) << ::testing::PrintToString(args);
    }
    // The spaces around each name make the search match an entry in the help's list rather than
    // the word inside a sentence.
    const std::string help = cli::parseCommandLine({"--help"}).text;
    for (const char* name : {"  provision ", "  station ", "  records "}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

TEST(ProvisionCommandLine, ParsesEachSubcommandIntoItsRequest) {
    // Options are taken on both sides of the subcommand, and a repeated --port adds to the list in
    // the order given. The old spelling --again still sets alwaysWrite, but leaves a note that
    // names --always-write.
    const auto provision = cli::parseProvisionCommandLine(
        {"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB1", "--baud", "115200", "provision",
         "job.ini", "--again", "--records", "postgresql://db/q", "--station", "bench-1"});
    ASSERT_TRUE(provision.request.has_value()) << provision.error;
    EXPECT_EQ(provision.request->subcommand, "provision");
    EXPECT_EQ(provision.request->global.ports, (Args{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(provision.request->global.baud, 115200);
    EXPECT_TRUE(provision.request->alwaysWrite) << "--again is the old spelling";
    EXPECT_NE(provision.note.find("--always-write"), std::string::npos) << provision.note;
    EXPECT_EQ(provision.request->records, "postgresql://db/q");
    EXPECT_EQ(provision.request->station, "bench-1");

    // The slot pattern stays as typed; parsing does not expand it into devices.
    const auto station = cli::parseProvisionCommandLine(
        {"station", "job.ini", "--slot", "/dev/ttyUSB*", "--slot", "/dev/serial/by-path/x"});
    ASSERT_TRUE(station.request.has_value()) << station.error;
    EXPECT_FALSE(station.request->alwaysWrite);
    EXPECT_TRUE(station.note.empty());
    EXPECT_EQ(station.request->slotSpecs, (Args{"/dev/ttyUSB*", "/dev/serial/by-path/x"}));

    // The batch keeps its quote, semicolon and dashes unaltered. A bare date becomes the start of
    // that day in UTC, so 2026-12-21 gives 2026-12-21T00:00:00.000Z.
    const auto list = cli::parseProvisionCommandLine(
        {"records", "list", "--batch", "o'k; --", "--since", "2026-12-21", "--result", "failed"});
    ASSERT_TRUE(list.request.has_value()) << list.error;
    EXPECT_EQ(list.request->subcommand, "records list");
    EXPECT_EQ(list.request->filter.batch, "o'k; --");
    EXPECT_EQ(list.request->filter.since, "2026-12-21T00:00:00.000Z");
    EXPECT_EQ(list.request->filter.result, "failed");
}

TEST(ProvisionCommandLine, RefusesWhatCannotBeRun) {
    const std::vector<Args> bad{
        {"provision", "job.ini"},  // no --port
        {"station", "job.ini"},    // no --slot
        {"records", "list", "--result", "maybe"},
        {"records", "list", "--since", "yesterday"},
        {"records", "settings", "UUID"},  // no --save
        {"records"},
        {"--baud", "fast", "--port", "p", "provision", "j.ini"},
    };
    for (const Args& args : bad) {
        const auto parsed = cli::parseProvisionCommandLine(args);
        EXPECT_FALSE(parsed.request.has_value()) << ::testing::PrintToString(args);
        EXPECT_FALSE(parsed.error.empty()) << ::testing::PrintToString(args);
    }
}

}  // namespace
