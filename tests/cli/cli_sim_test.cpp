// SPDX-License-Identifier: Apache-2.0
// quellmark-cli end to end: the executable against the simulated reader on a pseudo-terminal.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/sim_fixture.h"

namespace {

using cli_test::CliRun;
using cli_test::lines;
using cli_test::runCli;

// One row is one run of the executable. `name` becomes the suffix of the test's name, so
// GoogleTest needs it unique and made of letters, digits and underscores.
struct SimCase {
    std::string name;
    std::vector<std::string> chain;  // after "raw Reader_stop --"
    // Compared as a prefix: a row that stops at `"words": [` accepts whatever values follow, while
    // a row that ends in `}` pins them.
    std::string lastLine;            // the whole JSON line of the last command, or its start
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SimCase. Without it a failing row would be printed as a dump of the struct's bytes.
void PrintTo(const SimCase& c, std::ostream* os) {
    *os << c.name;
}

// The words are the simulator's defaults as raw bytes. In Read_Parameter, 30 is the power, 181 is
// sensitivity -75 as an unsigned byte (256 - 75), and 1, 244 is the delay in milliseconds, high
// byte first (256 + 244 = 500).
const SimCase kSimCases[] = {
    {"Read_ID", {"raw", "Read_ID"}, R"({"command": "Read_ID", "status": 1, "words": [1]})"},
    {"Read_Version",
     {"raw", "Read_Version"},
     R"({"command": "Read_Version", "status": 1, "words": [19, 48, 0]})"},
    {"Read_Status",
     {"raw", "Read_Status"},
     R"({"command": "Read_Status", "status": 1, "words": [0, 0]})"},
    {"Read_Parameter",
     {"raw", "Read_Parameter"},
     R"({"command": "Read_Parameter", "status": 1, "words": [30, 181, 1, 244, 2, 97, 8, 255, 0]})"},
    {"Read_Reader_data",
     {"raw", "Read_Reader_data", "62484", "20"},
     R"({"command": "Read_Reader_data", "status": 1, "words": [)"},
    {"Read_Gen2",
     {"raw", "Read_Gen2"},
     R"({"command": "Read_Gen2", "status": 1, "words": [8, 2, 1, 1, 2, 4, 3]})"},
    {"Read_472_WG",
     {"raw", "Read_472_WG"},
     R"({"command": "Read_472_WG", "status": 1, "words": [1, 0, 1, 1, 44, 3]})"},
    {"Set_Power", {"raw", "Set_Power", "30"}, R"({"command": "Set_Power", "status": 1})"},
    {"Set_Sensitivity",
     {"raw", "Set_Sensitivity", "-75"},
     R"({"command": "Set_Sensitivity", "status": 1})"},
    {"Set_Delay", {"raw", "Set_Delay", "500"}, R"({"command": "Set_Delay", "status": 1})"},
    {"Set_Freq", {"raw", "Set_Freq", "3", "902750"}, R"({"command": "Set_Freq", "status": 1})"},
    {"Set_Area_29", {"raw", "Set_Area_29", "2"}, R"({"command": "Set_Area_29", "status": 1})"},
    {"Set_Group_Area",
     {"raw", "Set_Group_Area", "0", "2"},
     R"({"command": "Set_Group_Area", "status": 1})"},
    {"Set_Output_29",
     {"raw", "Set_Output_29", "255"},
     R"({"command": "Set_Output_29", "status": 1})"},
    {"Set_Output", {"raw", "Set_Output", "97", "8"}, R"({"command": "Set_Output", "status": 1})"},
    {"Set_Gen2",
     {"raw", "Set_Gen2", "8", "2", "1", "1", "2", "4", "3"},
     R"({"command": "Set_Gen2", "status": 1})"},
    {"Set_472_WG",
     {"raw", "Set_472_WG", "1", "0", "1", "3", "300"},
     R"({"command": "Set_472_WG", "status": 1})"},
    {"Reader_stop", {"raw", "Reader_stop"}, R"({"command": "Reader_stop", "status": 1})"},
    {"Inventory", {"raw", "Inventory"}, R"({"command": "Inventory", "status": 1})"},
    {"Read_Tag",
     {"raw", "Inventory", "--", "raw", "Read_Tag"},
     R"({"command": "Read_Tag", "status": 1, "words": [)"},
    {"single_Match",
     {"raw", "single_Match", "0", "4", "9"},
     R"({"command": "single_Match", "status": 1})"},
    {"Set_Match", {"raw", "Set_Match"}, R"({"command": "Set_Match", "status": 1})"},
    {"Update_erase",
     {"raw", "Update_erase", "0", "1", "127", "255"},
     R"({"command": "Update_erase", "status": 1})"},
    // The reader takes blocks only after an erase.
    {"Update_data",
     {"raw", "Update_erase", "0", "1", "127", "255", "--", "raw", "Update_data", "0A0B0C"},
     R"({"command": "Update_data", "status": 1})"},
};

// Holds no state: the simulator is a local of the test body, so a Set_ row cannot change what a
// Read_ row sees.
class CliAgainstSimulatedReader : public ::testing::TestWithParam<SimCase> {};

TEST_P(CliAgainstSimulatedReader, RunsTheCommandAfterAStopHandshakeWithStatusOne) {
    const SimCase& c = GetParam();
    quellmark::test::SimulatedReaderOnPty sim;
    // Options for the whole run come before the subcommand; the closing "--" joins the row's own
    // command to the handshake, so both run in one process.
    std::vector<std::string> args{"--port", sim.path(),    "--baud", "115200",
                                  "raw",    "Reader_stop", "--"};
    args.insert(args.end(), c.chain.begin(), c.chain.end());
    const CliRun run = runCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto printed = lines(run.out);
    // Guards front() and back(), which are undefined on an empty vector. It is a lower bound
    // because rows such as Read_Tag chain a further command. In the Reader_stop row the first and
    // last lines are the same text, so this count is what shows that two were printed.
    ASSERT_GE(printed.size(), 2u) << run.out;
    EXPECT_EQ(printed.front(), R"({"command": "Reader_stop", "status": 1})");
    // substr() clips at the end of the string, so a printed line shorter than expected fails the
    // comparison instead of throwing.
    EXPECT_EQ(printed.back().substr(0, c.lastLine.size()), c.lastLine) << printed.back();
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CliAgainstSimulatedReader, ::testing::ValuesIn(kSimCases),
                         [](const auto& info) { return info.param.name; });

// The first command is valid and the second has a power that is no number. The whole line has to
// be parsed before anything is sent, or Read_ID would already have reached the reader.
TEST(CliAgainstSimulatedReaderUsage, UsageErrorExitsTwoAndSendsNothing) {
    quellmark::test::SimulatedReaderOnPty sim;
    const CliRun run =
        runCli({"--port", sim.path(), "raw", "Read_ID", "--", "raw", "Set_Power", "loud"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

TEST(CliAgainstSimulatedReaderUsage, UnknownSubcommandOrOptionExitsTwoAndOpensNoPort) {
    quellmark::test::SimulatedReaderOnPty sim;
    for (const auto& words :
         {std::vector<std::string>{"erase-all"}, std::vector<std::string>{"identify", "--fast"},
          std::vector<std::string>{"--speed", "9600", "identify"},
          std::vector<std::string>{"tags", "--count", "many"}}) {
        // The port given is a working one, so exit code 2 comes from the words after it: an
        // unknown subcommand, an unknown option after and before the subcommand, and a count that
        // is no number.
        std::vector<std::string> args{"--port", sim.path()};
        args.insert(args.end(), words.begin(), words.end());
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 2) << words[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    }
    // Read once after the loop, so it covers the four runs together.
    EXPECT_EQ(sim.reader().frameCount(), 0u);
}

// The command line itself is well formed, so this is exit code 1, a failure while running, and not
// the 2 of a usage error.
TEST(CliAgainstSimulatedReaderUsage, MissingPortExitsOneWithThePortsText) {
    const CliRun run = runCli({"--port", "/dev/quellmark-no-such-port", "raw", "Read_ID"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("/dev/quellmark-no-such-port"), std::string::npos) << run.err;
}

}  // namespace
