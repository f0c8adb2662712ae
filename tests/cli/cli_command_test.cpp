/*
 * Tests the command line tool from its words to its output, with no real port. Tables of cases
 * feed cli::parseCommandLine, which gives a request, a help or version text, or a one-line error.
 * The raw commands it yields then run on a FakeSerialPort, where a test queues the reader's reply
 * first, runs the command, and compares the bytes written and the JSON printed. Later tests send
 * whole chains through cli::runOnPorts and a Console that writes to string streams, and check exit
 * codes and what happens when a port fails. The fixture routes the protocol's pauses into one
 * file-level list that is emptied before each of its tests.
 */
#include "cli/cli_command.h"

#include "cli/actions.h"
#include "cli/command_line.h"
#include "cli/port_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "protocol/rfid.h"
#include "tests/protocol/wire.h"
#include "tests/support/fake_serial_port.h"

namespace {

using namespace std::chrono_literals;
using wire::Bytes;
using Args = std::vector<std::string>;

// Puts the port option in front, so the words a test passes start where a user would go on typing:
// withPort({"raw", "Read_ID"}) gives --port /dev/ttyUSB0 raw Read_ID. A test about the port
// itself, or about a command that needs none, writes out its words in full.
Args withPort(Args rest) {
    Args args{"--port", "/dev/ttyUSB0"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

struct ParseCase {
    // Becomes the test's name through the lambda in INSTANTIATE_TEST_SUITE_P, so it must be unique
    // in its table and hold just letters, digits and underscores, as GoogleTest requires.
    std::string name;
    Args args;
    int32_t baud;
    // Empty means that --timeout was not given. That must stay distinct from a number, because an
    // empty value lets each command use its own default time later.
    std::optional<std::chrono::milliseconds> timeout;
    // In chain order. A RawCommand holds a name, a list of numbers and a list of bytes: channels
    // and data blocks go into the bytes, other arguments into the numbers. {"Read_ID"} alone
    // leaves both lists empty.
    std::vector<cli::RawCommand> commands;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its name and
// not as a dump of the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Cases without --baud expect 9600. Numbers may be decimal or 0x hexadecimal: --timeout 0x10 is 16
// ms, and 0xF414 is the same address as 62484. A negative number such as -75 has to pass as an
// argument and not be taken for an option. A missing data block and an empty word give the same
// command with no bytes, and "--" splits the chain, with "raw" repeated after it.
const ParseCase kParseCases[] = {
    {"QueryWithoutArguments", withPort({"raw", "Read_ID"}), 9600, std::nullopt, {{"Read_ID"}}},
    {"BaudAndTimeout",
     withPort({"--baud", "115200", "--timeout", "2000", "raw", "Set_Power", "30"}),
     115200,
     2000ms,
     {{"Set_Power", {30}, {}}}},
    {"OptionsInAnyOrder",
     {"--timeout", "0x10", "--port", "/tmp/pty", "raw", "Read_Gen2"},
     9600,
     16ms,
     {{"Read_Gen2"}}},
    {"ReaderDataDecimal",
     withPort({"raw", "Read_Reader_data", "62484", "20"}),
     9600,
     std::nullopt,
     {{"Read_Reader_data", {62484, 20}, {}}}},
    {"ReaderDataHexAddress",
     withPort({"raw", "Read_Reader_data", "0xF414", "246"}),
     9600,
     std::nullopt,
     {{"Read_Reader_data", {0xF414, 246}, {}}}},
    {"FrequencyAddressAndValue",
     withPort({"raw", "Set_Freq", "3", "902750"}),
     9600,
     std::nullopt,
     {{"Set_Freq", {3, 902750}, {}}}},
    {"NegativeSensitivity",
     withPort({"raw", "Set_Sensitivity", "-75"}),
     9600,
     std::nullopt,
     {{"Set_Sensitivity", {-75}, {}}}},
    {"WiegandOptionsInBuilderOrder",
     withPort({"raw", "Set_472_WG", "1", "0", "1", "3", "300"}),
     9600,
     std::nullopt,
     {{"Set_472_WG", {1, 0, 1, 3, 300}, {}}}},
    {"Gen2SevenOptions",
     withPort({"raw", "Set_Gen2", "15", "1", "2", "1", "2", "4", "-1"}),
     9600,
     std::nullopt,
     {{"Set_Gen2", {15, 1, 2, 1, 2, 4, -1}, {}}}},
    {"MatchChannels",
     withPort({"raw", "single_Match", "0", "4", "9"}),
     9600,
     std::nullopt,
     {{"single_Match", {}, {0, 4, 9}}}},
    {"MatchWithoutChannelsIsLeftToTheReaderCommand",
     withPort({"raw", "single_Match"}),
     9600,
     std::nullopt,
     {{"single_Match"}}},
    {"EraseBytes",
     withPort({"raw", "Update_erase", "0", "1", "127", "255"}),
     9600,
     std::nullopt,
     {{"Update_erase", {0, 1, 127, 255}, {}}}},
    {"DataBlockInHex",
     withPort({"raw", "Update_data", "0A0b0C"}),
     9600,
     std::nullopt,
     {{"Update_data", {}, {0x0A, 0x0B, 0x0C}}}},
    {"EmptyDataBlock", withPort({"raw", "Update_data"}), 9600, std::nullopt, {{"Update_data"}}},
    {"EmptyDataBlockAsEmptyWord",
     withPort({"raw", "Update_data", ""}),
     9600,
     std::nullopt,
     {{"Update_data"}}},
    {"ChainSharesOnePort",
     withPort({"raw", "Reader_stop", "--", "raw", "Read_Version", "--", "raw", "Set_Power", "20"}),
     9600,
     std::nullopt,
     {{"Reader_stop"}, {"Read_Version"}, {"Set_Power", {20}, {}}}},
};

class ParseArguments : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArguments, GivesTheCommandsWithTheirCheckedArguments) {
    const ParseCase& c = GetParam();
    const cli::ParseOutcome result = cli::parseCommandLine(c.args);
    // Stops here when parsing failed, since the checks below dereference the request; the parser's
    // own message is printed with the failure.
    ASSERT_TRUE(result.request) << result.error;
    // Help and version output travel in text, so it has to stay empty for a command that is to be
    // run.
    EXPECT_EQ(result.text, "");
    // Looks at each word that has a successor. Writing i + 1 < size, not i < size - 1, keeps the
    // bound right for an empty list, where the unsigned subtraction would wrap round.
    for (size_t i = 0; i + 1 < c.args.size(); ++i) {
        if (c.args[i] == "--port") {
            // Compares with a list of one, so a case in this table may give --port just once;
            // repeated ports are tested with the apply subcommand below.
            EXPECT_EQ(result.request->global.ports, std::vector<std::string>{c.args[i + 1]});
        }
    }
    EXPECT_EQ(result.request->global.baud, c.baud);
    EXPECT_EQ(result.request->global.timeout, c.timeout);
    // Checked before std::get, which would throw std::bad_variant_access if the action were of
    // another kind.
    ASSERT_TRUE(std::holds_alternative<cli::RawRequest>(result.request->action));
    EXPECT_EQ(std::get<cli::RawRequest>(result.request->action).commands, c.commands);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseArguments, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return info.param.name; });

struct UsageErrorCase {
    std::string name;
    Args args;
    // Searched for inside the error, not compared with the whole of it, so the wording around it
    // may change without touching the table.
    std::string message;  // a part of the one-line message
};

void PrintTo(const UsageErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Many cases sit just past a limit: 2147483648 is one above the largest int32, 502 hex digits make
// 251 bytes against a limit of 250, and count 247 follows 246. Numbers too long for 64 bits must
// still be reported as too large, not as malformed. In --gen2 the first value is Link_Freq, the
// sixth Q and the seventh Repeat_time; in --wiegand-report the third is type and the fifth
// send_time.
const UsageErrorCase kUsageErrors[] = {
    {"NoPort", {"raw", "Read_ID"}, "--port PATH is required"},
    {"PortWithoutValue", {"--port"}, "--port"},
    {"UnknownOption", withPort({"--parity", "even", "raw", "Read_ID"}),
     "unknown option \"--parity\""},
    {"BaudZero", withPort({"--baud", "0", "raw", "Read_ID"}),
     "is not a number from 1 to 2147483647"},
    {"BaudNegative", withPort({"--baud", "-9600", "raw", "Read_ID"}),
     "is not a number from 1 to 2147483647"},
    {"BaudNotANumber", withPort({"--baud", "fast", "raw", "Read_ID"}),
     "is not a number from 1 to 2147483647"},
    {"BaudTrailingGarbage", withPort({"--baud", "9600x", "raw", "Read_ID"}),
     "is not a number from 1 to 2147483647"},
    {"BaudAboveInt32", withPort({"--baud", "2147483648", "raw", "Read_ID"}),
     "\"2147483648\" is too large (at most 2147483647)"},
    {"BaudBeyondInt64", withPort({"--baud", "99999999999999999999", "raw", "Read_ID"}),
     "is too large (at most 2147483647)"},
    {"BaudHexBeyondInt64", withPort({"--baud", "0x1FFFFFFFFFFFFFFFF", "raw", "Read_ID"}),
     "is too large (at most 2147483647)"},
    {"BaudElevenDigits", withPort({"--baud", "99999999999", "identify"}),
     "\"99999999999\" is too large (at most 2147483647)"},
    {"TimeoutAboveInt32", withPort({"--timeout", "+4294967296", "raw", "Read_ID"}),
     "is too large (at most 2147483647)"},
    {"TimeoutZero", withPort({"--timeout", "0", "raw", "Read_ID"}),
     "is not a number from 1 to 2147483647"},
    {"NoCommand", withPort({}), "A subcommand is required"},
    {"UnknownSubcommand", withPort({"format"}), "unknown subcommand \"format\""},
    {"UnknownSubcommandOption", withPort({"identify", "--all"}), "unknown option \"--all\""},
    {"EmptyPort", {"--port", "", "identify"}, "--port needs a path"},
    {"LanguageThree", withPort({"--lang", "3", "identify"}), "--lang \"3\""},
    {"ApplyWithoutFile", withPort({"apply"}), "FILE"},
    {"FirmwareWithoutImage", withPort({"firmware"}), "IMAGE"},
    {"ChannelsAndFrequency", withPort({"match", "--channels", "1,2", "--frequency", "902750"}),
     "exclude each other"},
    {"ChannelAbove255InMatch", withPort({"match", "--channels", "1,256"}), "--channels \"256\""},
    {"Gen2WithSixOptions", withPort({"apply", "a.ini", "--gen2", "1,2,3,4,5,6"}), "--gen2 needs 7"},
    // The same ranges as a job file's gen2 and wiegand_report lines.
    {"Gen2AllMinusOne", withPort({"apply", "a.ini", "--gen2", "-1,-1,-1,-1,-1,-1,-1"}),
     "--gen2 Link_Freq -1 is not one of 0, 6, 8, 9, 12, 15"},
    {"Gen2QAbove15", withPort({"apply", "a.ini", "--gen2", "8,2,1,1,2,16,3"}),
     "--gen2 Q 16 is not one of 0 to 15"},
    {"Gen2RepeatAboveAByte", withPort({"apply", "a.ini", "--gen2", "8,2,1,1,2,4,256"}),
     "--gen2 Repeat_time 256"},
    {"WiegandReportSendTimeTooLong",
     withPort({"apply", "a.ini", "--wiegand-report", "1,0,1,3,99999"}),
     "--wiegand-report send_time 99999 is not one of 0 to 300 in steps of 50"},
    {"WiegandReportTypeBeyondWG66", withPort({"apply", "a.ini", "--wiegand-report", "1,0,3,3,300"}),
     "--wiegand-report type 3 is not one of 0 to 2"},
    {"WiegandReportWithFourOptions", withPort({"apply", "a.ini", "--wiegand-report", "1,0,1,3"}),
     "--wiegand-report needs 5"},
    {"TagFormatUnknown", withPort({"tags", "--format", "xml"}), "--format \"xml\""},
    {"TagCountZero", withPort({"tags", "--count", "0"}), "--count \"0\""},
    {"TagDurationNotANumber", withPort({"tags", "--duration", "soon"}), "--duration \"soon\""},
    {"IdentifyWithoutPort", {"identify"}, "--port PATH is required"},
    {"RawWithoutName", withPort({"raw"}), "raw needs a command name"},
    {"UnknownCommand", withPort({"raw", "Format_Disk"}), "unknown command \"Format_Disk\""},
    {"CommandNamesAreExact", withPort({"raw", "read_id"}), "unknown command \"read_id\""},
    {"MissingArgument", withPort({"raw", "Set_Power"}), "Set_Power: expects 1 argument(s), got 0"},
    {"ExtraArgument", withPort({"raw", "Read_ID", "1"}), "Read_ID: expects 0 argument(s), got 1"},
    {"ArgumentNotANumber", withPort({"raw", "Set_Power", "30dBm"}), "power \"30dBm\""},
    {"ArgumentAboveInt32", withPort({"raw", "Set_Delay", "4294967296"}), "delay"},
    {"CountAbove246", withPort({"raw", "Read_Reader_data", "62484", "247"}), "count \"247\""},
    {"AddressAbove16Bits", withPort({"raw", "Read_Reader_data", "65536", "20"}),
     "address \"65536\""},
    {"EraseByteAbove255", withPort({"raw", "Update_erase", "0", "1", "256", "0"}), "byte2 \"256\""},
    {"ChannelAbove255", withPort({"raw", "single_Match", "4", "300"}), "channel \"300\""},
    {"OddHexBlock", withPort({"raw", "Update_data", "0A0"}), "not hexadecimal bytes"},
    {"NonHexBlock", withPort({"raw", "Update_data", "0G"}), "not hexadecimal bytes"},
    {"SignedHexBlock", withPort({"raw", "Update_data", "+1"}), "not hexadecimal bytes"},
    {"BlockAbove250Bytes", withPort({"raw", "Update_data", std::string(502, 'A')}),
     "block of 251 bytes"},
    {"ChainedCommandWithoutRaw", withPort({"raw", "Reader_stop", "--", "Read_ID"}),
     "each command starts with raw"},
    {"TrailingSeparator", withPort({"raw", "Reader_stop", "--"}), "each command starts with raw"},
    {"ErrorInALaterCommand", withPort({"raw", "Reader_stop", "--", "raw", "Set_Power", "x"}),
     "power \"x\""},
};

class UsageError : public ::testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageError, IsOneLineNamingTheProblem) {
    const UsageErrorCase& c = GetParam();
    const cli::ParseOutcome result = cli::parseCommandLine(c.args);
    // The three results exclude each other: with an error there is neither a request that could be
    // run by mistake nor a text that would be printed as help.
    EXPECT_FALSE(result.request);
    EXPECT_EQ(result.text, "");
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    // The message carries no line end, not even a last one, so whoever prints it has to add that.
    EXPECT_EQ(result.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageError, ::testing::ValuesIn(kUsageErrors),
                         [](const auto& info) { return info.param.name; });

// Help must win over missing parts: "--help" has neither a port nor a subcommand, and "--port
// /dev/x -h" has no subcommand, yet neither may end as a usage error.
TEST(ParseArgumentsHelp, IsAskedForWithHelpAndListsEveryCommand) {
    EXPECT_NE(cli::parseCommandLine({"--help"}).text, "");
    EXPECT_NE(cli::parseCommandLine({"--port", "/dev/x", "-h"}).text, "");
    const std::string usage = cli::parseCommandLine({"raw", "--help"}).text;
    // The names are looked up together with their argument notation, so the raw help has to show
    // what a command takes and not just that it exists. Square brackets mark arguments that may be
    // left out, as for single_Match.
    for (const char* name : {"Read_ID", "Read_Reader_data address count", "Set_472_WG",
                             "single_Match [channel...]", "Update_data [HEXBYTES]", "Set_Match"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

TEST(SubcommandHelp, ShowsUsageAnExampleAndTheExitCodes) {
    // A new subcommand has to be added to this list by hand, or its help goes untested.
    for (const char* sub : {"ports", "identify", "read", "apply", "firmware", "match",
                            "match-values", "tags", "raw", "trace"}) {
        const auto help = cli::parseCommandLine({sub, "--help"});
        // Asking for help yields no request, so nothing is carried out even when the subcommand
        // would otherwise be complete, as with ports.
        EXPECT_FALSE(help.request);
        EXPECT_NE(help.text.find(std::string("Usage: quellmark-cli ") + sub), std::string::npos)
            << help.text;
        EXPECT_NE(help.text.find("Example:\n  quellmark-cli "), std::string::npos) << sub;
        EXPECT_NE(help.text.find("Exit codes: 0"), std::string::npos) << sub;
    }
    // The version comes back through text like the help does, here with its line end included.
    EXPECT_EQ(cli::parseCommandLine({"--version"}).text, "quellmark-cli 0.1.0\n");
}

// Compares the kind of action by name and ignores the options inside, so two ApplyRequests for
// different files count as the same.
bool sameAction(const cli::Action& a, const cli::Action& b) {
    return cli::actionName(a) == cli::actionName(b);
}

TEST(ParseCommandLine, GivesEachSubcommandWithItsOptionsInEitherSpelling) {
    // The joined form --save=a.ini is used here; the apply case below mixes it with the separate
    // form in one command line.
    const auto read = cli::parseCommandLine(withPort({"read", "--save=a.ini"}));
    ASSERT_TRUE(read.request) << read.error;
    EXPECT_EQ(std::get<cli::ReadRequest>(read.request->action).saveFile, "a.ini");

    // The file comes before the global options, which checks that --port is still accepted after
    // the subcommand. Two ports in two spellings must both be kept, in the order given.
    const auto apply = cli::parseCommandLine(
        {"apply", "set.ini", "--port", "/dev/a", "--port=/dev/b", "--confirm-region-change",
         "--no-verify", "--gen2", "8,2,1,1,2,4,3", "--wiegand-report=1,0,1,3,300"});
    ASSERT_TRUE(apply.request) << apply.error;
    EXPECT_EQ(apply.request->global.ports, (std::vector<std::string>{"/dev/a", "/dev/b"}));
    const auto& a = std::get<cli::ApplyRequest>(apply.request->action);
    EXPECT_EQ(a.file, "set.ini");
    EXPECT_TRUE(a.confirmRegionChange);
    // The one switch that was not given. It shows that the flags are independent and that the
    // neighbouring ones do not set it.
    EXPECT_FALSE(a.noMatch);
    EXPECT_TRUE(a.noVerify);
    EXPECT_EQ(a.gen2, (std::vector<int32_t>{8, 2, 1, 1, 2, 4, 3}));
    EXPECT_EQ(a.wiegandReport, (std::vector<int32_t>{1, 0, 1, 3, 300}));

    // Here the global options stand before the subcommand, the opposite order to the apply case.
    const auto firmware =
        cli::parseCommandLine(withPort({"--json", "--lang=2", "firmware", "x.bin", "--recover"}));
    ASSERT_TRUE(firmware.request) << firmware.error;
    EXPECT_TRUE(firmware.request->global.json);
    EXPECT_EQ(firmware.request->global.language, 2u);
    EXPECT_TRUE(std::get<cli::FirmwareRequest>(firmware.request->action).recover);

    const auto match = cli::parseCommandLine(withPort({"match", "--channels", "1,5,0x0A"}));
    ASSERT_TRUE(match.request) << match.error;
    // Channels are parsed one by one, so decimal and hexadecimal may be mixed in a list: 0x0A
    // arrives as 10.
    EXPECT_EQ(std::get<cli::MatchRequest>(match.request->action).channels,
              (std::vector<uint8_t>{1, 5, 10}));

    const auto tags = cli::parseCommandLine(withPort(
        {"tags", "--count", "5", "--duration", "2.5", "--format", "csv", "--offset", "8"}));
    ASSERT_TRUE(tags.request) << tags.error;
    const auto& t = std::get<cli::TagsRequest>(tags.request->action);
    EXPECT_EQ(t.count, 5u);
    // An exact comparison works because 2.5 has an exact binary form; a value such as 0.1 would
    // need more care.
    EXPECT_EQ(t.durationSeconds, 2.5);
    EXPECT_EQ(t.format, cli::TagFormat::Csv);
    EXPECT_EQ(t.offset, 8u);
    // Not on the command line above, so this pins the default.
    EXPECT_EQ(t.wiegand, "TID/WG34");

    const auto ports = cli::parseCommandLine({"ports"});
    ASSERT_TRUE(ports.request) << ports.error;
    // The ports subcommand lists ports and must parse without --port. The empty PortsRequest
    // serves just as an example of the kind, because sameAction looks at nothing else.
    EXPECT_TRUE(sameAction(ports.request->action, cli::PortsRequest{}));
}

// trace check runs on no port; its file is required, and "trace" alone says what it takes.
TEST(CliCommandLine, TraceCheckTakesATraceFileAndNoPort) {
    const auto check = cli::parseCommandLine({"trace", "check", "customer.log"});
    ASSERT_TRUE(check.request) << check.error;
    EXPECT_EQ(std::get<cli::TraceCheckRequest>(check.request->action).file, "customer.log");
    // The action's name has two words, joined by a space, although the user types them as separate
    // arguments.
    EXPECT_EQ(cli::actionName(check.request->action), "trace check");
    const auto json = cli::parseCommandLine({"trace", "check", "customer.log", "--json"});
    ASSERT_TRUE(json.request) << json.error;
    EXPECT_TRUE(json.request->global.json);
    // With the file or the inner subcommand missing, the result must be an error; the exact
    // wording is left open.
    EXPECT_FALSE(cli::parseCommandLine({"trace", "check"}).error.empty());
    EXPECT_FALSE(cli::parseCommandLine({"trace"}).error.empty());
    EXPECT_NE(cli::parseCommandLine({"trace", "check", "--help"}).text.find("TRACE"),
              std::string::npos);
}

struct TimeoutCase {
    cli::RawCommand command;
    std::chrono::milliseconds timeout;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.command.name;
}

class DefaultTimeout : public ::testing::TestWithParam<TimeoutCase> {};

// The time-out depends on the whole command and not just its name: single_Match with channels 0, 4
// and 9 gets 120 s, with channel 7 alone 60 s. That is why the cases hold complete RawCommands.
TEST_P(DefaultTimeout, IsTheOneTheCommandsWorkflowUses) {
    EXPECT_EQ(cli::defaultTimeout(GetParam().command), GetParam().timeout);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DefaultTimeout,
    ::testing::Values(TimeoutCase{{"Read_ID"}, 1000ms}, TimeoutCase{{"Read_Version"}, 1000ms},
                      TimeoutCase{{"Read_Status"}, 1000ms}, TimeoutCase{{"Read_Parameter"}, 1000ms},
                      TimeoutCase{{"Read_Reader_data", {0xF400, 20}, {}}, 500ms},
                      TimeoutCase{{"Read_Gen2"}, 500ms}, TimeoutCase{{"Read_472_WG"}, 500ms},
                      TimeoutCase{{"Set_Power", {30}, {}}, 500ms},
                      TimeoutCase{{"Set_Group_Area", {0, 3}, {}}, 500ms},
                      TimeoutCase{{"Reader_stop"}, 500ms}, TimeoutCase{{"Set_Match"}, 420000ms},
                      TimeoutCase{{"single_Match", {}, {0, 4, 9}}, 120000ms},
                      TimeoutCase{{"single_Match", {}, {7}}, 60000ms},
                      TimeoutCase{{"Read_Tag"}, 5000ms}, TimeoutCase{{"Update_erase"}, 5000ms},
                      TimeoutCase{{"Update_data"}, 5000ms}));

// An outcome is the command's name, its status and an optional list of words, in that order.
struct JsonCase {
    cli::Outcome outcome;
    std::string json;
};

void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.json;
}

class Json : public ::testing::TestWithParam<JsonCase> {};

TEST_P(Json, IsOneObjectOnOneLine) {
    EXPECT_EQ(cli::toJson(GetParam().outcome), GetParam().json);
}

// An empty list and no list differ: a Read_Tag that timed out prints "words": [], while a
// Set_Power, which never returns words, leaves the key out. Scripts that read the output can tell
// the two apart, so the distinction must survive changes to toJson.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Json,
    ::testing::Values(
        JsonCase{{"Read_ID", 1, std::vector<uint32_t>{3}},
                 R"({"command": "Read_ID", "status": 1, "words": [3]})"},
        JsonCase{{"Read_Version", 5, std::vector<uint32_t>{0, 0, 0}},
                 R"({"command": "Read_Version", "status": 5, "words": [0, 0, 0]})"},
        JsonCase{{"Read_Tag", 5, std::vector<uint32_t>{}},
                 R"({"command": "Read_Tag", "status": 5, "words": []})"},
        JsonCase{{"Set_Power", 2, std::nullopt}, R"({"command": "Set_Power", "status": 2})"},
        JsonCase{{"Reader_stop", 6, std::nullopt}, R"({"command": "Reader_stop", "status": 6})"}));

// At file level because recordPause is a plain function without an object to write to. The list is
// therefore shared by the tests in this process and needs emptying between them.
std::vector<std::chrono::milliseconds> pauses;
void recordPause(std::chrono::milliseconds d) {
    pauses.push_back(d);
}

// Commands run on the fake port; the stop handshake's pause is recorded, not slept.
class CliOnFakePort : public ::testing::Test {
protected:
    void SetUp() override {
        pauses.clear();
        // Without this the stop handshake would really sleep and slow the tests down.
        rfid::setPauseFunction(&recordPause);
    }
    // The hook belongs to the rfid namespace and not to the port, so it would outlive the test;
    // this takes the recorder out again for tests that do not use the fixture.
    void TearDown() override { rfid::setPauseFunction(nullptr); }

    // Goes through the real parser, so a run test also covers the step from words to RawCommand.
    // Only the first command is returned; a chain needs requestOf and runRaw.
    static cli::RawCommand parseOne(const Args& raw) {
        Args args = withPort({"raw"});
        args.insert(args.end(), raw.begin(), raw.end());
        const auto result = cli::parseCommandLine(args);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one. The line below therefore has to cope with a failed parse and
        // gives back an empty command.
        EXPECT_TRUE(result.request) << result.error;
        return result.request ? std::get<cli::RawRequest>(result.request->action).commands.at(0)
                              : cli::RawCommand{};
    }

    // GoogleTest builds a new fixture for each test, so queued input and the record of writes
    // start out empty.
    FakeSerialPort port;
};

struct RunCase {
    std::string name;
    Args raw;     // the words after "raw"
    // Empty stands for a reader that stays silent, which makes the command run into its time-out.
    Bytes reply;  // what the reader answers
    Bytes frame;  // the frame the command must write, CRC included
    std::string json;
    // The time each read must have been given when no --timeout is set, so it has to agree with
    // cli::defaultTimeout.
    std::chrono::milliseconds timeoutInForce;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

// Values wider than a byte go out high byte first: 902750 is 0x0DC65E and is sent as 0D C6 5E.
// Set_472_WG does not keep the argument order: 1 0 1 3 300 becomes 01 00 01 01 2C 03, with 300
// (0x012C) ahead of the 3. Reading it back gives the two bytes as separate words, 1 and 44.
// Read_Parameter drops the sixth of ten payload bytes (0xAA), and a refused Read_Status gives
// zeros, not the payload. Silence is status 0 for Read_Gen2 but 5 for Set_Match.
const RunCase kRunCases[] = {
    {"ReadVersionGivesThreeWords",
     {"Read_Version"},
     wire::reply({0x03, 0x29, 0x00}, 0x01),
     {0xFA, 0xF8, 0x00, 0x06, 0x00, 0x05, 0xFF, 0x05, 0x00, 0xB1, 0xE6},
     R"({"command": "Read_Version", "status": 1, "words": [3, 41, 0]})",
     1000ms},
    {"ReadParameterGivesNineWords",
     {"Read_Parameter"},
     wire::reply({0x1E, 0xB5, 0x01, 0xF4, 0x00, 0xAA, 0x61, 0x08, 0xFF, 0x00}, 0x01),
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF8, 0x0B, 0x00, 0x0A, 0x05, 0x16},
     R"({"command": "Read_Parameter", "status": 1, "words": [30, 181, 1, 244, 0, 97, 8, 255, 0]})",
     1000ms},
    {"ReadStatusRefusedGivesZeros",
     {"Read_Status"},
     wire::reply({0xFF, 0xFF}, 0x02),
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF9, 0xFE, 0x00, 0x02, 0xFA, 0x08},
     R"({"command": "Read_Status", "status": 2, "words": [0, 0]})",
     1000ms},
    {"ReadReaderDataGivesTheWholeReply",
     {"Read_Reader_data", "62484", "1"},
     wire::reply({0x42}, 0x01),
     wire::withCrc({0xFA, 0xF8, 0x00, 0x13, 0x00, 0x09, 0xFF, 0x1F, 0x00, 0xF4, 0x14, 0x00, 0x01}),
     R"({"command": "Read_Reader_data", "status": 1, "words": [0, 0, 0, 0, 0, 0, 66, 1, )" +
         std::to_string(wire::reply({0x42}, 0x01)[8]) + ", " +
         std::to_string(wire::reply({0x42}, 0x01)[9]) + "]}",
     500ms},
    {"Gen2Silent",
     {"Read_Gen2"},
     {},
     {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x05, 0xFF, 0x25, 0x00, 0xEE, 0x85},
     R"({"command": "Read_Gen2", "status": 0, "words": [0, 0, 0, 0, 0, 0, 0]})",
     500ms},
    {"WiegandOptions",
     {"Read_472_WG"},
     wire::reply({1, 0, 1, 1, 0x2C, 3}, 0x01),
     {0xF8, 0xFA, 0x00, 0x13, 0x00, 0x09, 0x72, 0x65, 0x61, 0x64, 0xE7, 0x0C},
     R"({"command": "Read_472_WG", "status": 1, "words": [1, 0, 1, 1, 44, 3]})",
     500ms},
    {"SetPower",
     {"Set_Power", "30"},
     wire::reply({}, 0x01),
     {0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x01, 0x01, 0x1E, 0x02, 0x03},
     R"({"command": "Set_Power", "status": 1})",
     500ms},
    {"SetFreq",
     {"Set_Freq", "3", "902750"},
     wire::reply({}, 0x02),
     wire::withCrc(
         {0xFA, 0xF8, 0x00, 0x13, 0x00, 0x0A, 0xFF, 0x1F, 0x01, 0xF9, 0x03, 0x0D, 0xC6, 0x5E}),
     R"({"command": "Set_Freq", "status": 2})",
     500ms},
    {"SetWiegandOptions",
     {"Set_472_WG", "1", "0", "1", "3", "300"},
     wire::reply({}, 0x01),
     wire::withCrc({0xF8, 0xFA, 0x00, 0x0B, 0x00, 0x0B, 0x73, 0x65, 0x74, 0x01, 0x00, 0x01, 0x01,
                    0x2C, 0x03}),
     R"({"command": "Set_472_WG", "status": 1})",
     500ms},
    {"SetOutput29",
     {"Set_Output_29", "255"},
     wire::reply({}, 0x01),
     wire::withCrc({0xFA, 0xF8, 0x00, 0x12, 0x00, 0x08, 0xFF, 0x20, 0x01, 0xFF, 0xFF}),
     R"({"command": "Set_Output_29", "status": 1})",
     500ms},
    {"SingleMatch",
     {"single_Match", "0", "4", "9"},
     wire::reply({}, 0x01),
     wire::withCrc(
         {0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x0A, 0xFF, 0x21, 0x01, 0x03, 0x00, 0x04, 0x09, 0x01}),
     R"({"command": "single_Match", "status": 1})",
     120000ms},
    {"SetMatchSilent",
     {"Set_Match"},
     {},
     {0xFA, 0xF8, 0x00, 0x0B, 0x00, 0x06, 0xFF, 0x08, 0x01, 0x01, 0x34, 0x63},
     R"({"command": "Set_Match", "status": 5})",
     420000ms},
    {"UpdateErase",
     {"Update_erase", "0", "1", "127", "255"},
     {},
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x16, 0x01, 0x00, 0x01, 0x7F, 0xFF}),
     R"({"command": "Update_erase", "status": 5})",
     5000ms},
    {"UpdateData",
     {"Update_data", "0A0B0C"},
     wire::reply({}, 0x01),
     wire::withCrc({0xFA, 0xF8, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x0A, 0x0B, 0x0C}),
     R"({"command": "Update_data", "status": 1})",
     5000ms},
};

class RunCommand : public CliOnFakePort, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunCommand, SendsTheBuilderFrameAndPrintsItsOutcome) {
    const RunCase& c = GetParam();
    // Queued before the run, because runCommand writes and reads in one call and leaves no moment
    // to answer in between.
    port.queueInput(c.reply);
    // The empty option means that no --timeout was given, so the command's own time applies.
    const cli::Outcome outcome = cli::runCommand(port, parseOne(c.raw), std::nullopt);
    // Compares the list of writes and not just the bytes, so the frame must go out once and in a
    // single write.
    EXPECT_EQ(port.writes(), std::vector<Bytes>{c.frame});
    EXPECT_EQ(cli::toJson(outcome), c.json);
    // A command may read in several steps, and the same time has to hold for each of them.
    for (const auto timeout : port.readTimeouts()) EXPECT_EQ(timeout, c.timeoutInForce);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunCommand, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(CliOnFakePort, TimeoutOptionReplacesTheCommandsOwn) {
    cli::runCommand(port, parseOne({"Read_ID"}), 2500ms);
    // Nothing is queued, so the read waits in vain. A single entry shows both that 2500 ms
    // replaced the default of 1000 ms and that Read_ID gives up after the first time-out without
    // trying again.
    EXPECT_EQ(port.timeoutsHit(), std::vector<std::chrono::milliseconds>{2500ms});
}

TEST_F(CliOnFakePort, InventorySendsTheStartFrameAndReadsNothing) {
    // A byte that is already waiting, as if a tag report had begun. It must still be there
    // afterwards, since taking it would cut the start off the first line.
    port.queueInput({0x45});
    const auto outcome = cli::runCommand(port, parseOne({"Inventory"}), std::nullopt);
    // Status 1 here means that the frame was written; no reply is awaited that could say more.
    EXPECT_EQ(cli::toJson(outcome), R"({"command": "Inventory", "status": 1})");
    EXPECT_EQ(port.written(),
              (Bytes{0xFA, 0xF8, 0x00, 0x05, 0x00, 0x06, 0xFF, 0x1D, 0x01, 0x01, 0xAE, 0x78}));
    EXPECT_EQ(port.pendingInput(), 1u);
}

TEST_F(CliOnFakePort, ReadTagGivesTheLineUpToItsEnd) {
    port.queueInput(wire::text("E20000172211010118905C4A\r\n"));
    const auto outcome = cli::runCommand(port, parseOne({"Read_Tag"}), std::nullopt);
    ASSERT_TRUE(outcome.words);
    EXPECT_EQ(outcome.status, 1);
    // The 24 characters of the tag plus carriage return and line feed. The line end belongs to the
    // words, each of which is one character code, so the last is 10.
    EXPECT_EQ(outcome.words->size(), 26u);
    EXPECT_EQ(outcome.words->front(), uint32_t{'E'});
    EXPECT_EQ(outcome.words->back(), 10u);
    // Reading stops at the line feed. Trying for one more byte would run into the time-out, as
    // nothing else is queued.
    EXPECT_EQ(port.timeoutsHit().size(), 0u);
}

TEST_F(CliOnFakePort, ReadTagTimeOutIsStatusFiveWithoutWords) {
    const auto outcome = cli::runCommand(port, parseOne({"Read_Tag"}), std::nullopt);
    EXPECT_EQ(cli::toJson(outcome), R"({"command": "Read_Tag", "status": 5, "words": []})");
    EXPECT_EQ(port.timeoutsHit(), std::vector<std::chrono::milliseconds>{5000ms});
}

TEST_F(CliOnFakePort, ReaderStopRunsOnlyWhenAsked) {
    const auto outcome = cli::runCommand(port, parseOne({"Reader_stop"}), std::nullopt);
    EXPECT_EQ(cli::toJson(outcome), R"({"command": "Reader_stop", "status": 1})");
    // The handshake is two writes of one byte each, with a pause that the fixture records. Joining
    // them into one write would fail here. No reply is queued, and the status is 1 all the same.
    EXPECT_EQ(port.writes(), (std::vector<Bytes>{{0xFA}, {0xF8}}));

    // A second port, because the first one's record already holds the handshake and would spoil
    // the check that Set_Match does not stop the reader by itself.
    FakeSerialPort other;
    cli::runCommand(other, parseOne({"Set_Match"}), std::nullopt);
    // Compares whole writes: the Set_Match frame also starts with 0xFA, but just a write of that
    // single byte would be the handshake.
    for (const auto& w : other.writes()) EXPECT_NE(w, Bytes{0xFA});
}

TEST_F(CliOnFakePort, SingleMatchWithoutChannelsSendsNothing) {
    const auto outcome = cli::runCommand(port, parseOne({"single_Match"}), std::nullopt);
    // The parser lets an empty channel list through, and this is where it is turned down: status
    // 4, before a byte reaches the port.
    EXPECT_EQ(outcome.status, 4);
    EXPECT_TRUE(port.writes().empty());
}

// For tests that need the global options and the whole chain, which parseOne throws away. After a
// failed parse the test is marked as failed and goes on with a default request.
cli::Request requestOf(const Args& args) {
    const auto result = cli::parseCommandLine(args);
    EXPECT_TRUE(result.request) << result.error;
    return result.request.value_or(cli::Request{});
}

// Runs the request's raw chain on the ports the factory gives, as quellmark-cli does.
struct RawRun {
    // One entry per port, in the order of the --port options.
    std::vector<cli::PortOutcome> outcomes;
    std::string out;
    std::string err;
};

RawRun runRaw(const cli::Request& request, const cli::PortFactory& makePort) {
    std::ostringstream out;
    // Both streams must be declared before the console: it writes out held lines when it is
    // destroyed, so they have to outlive it.
    std::ostringstream err;
    cli::Console console(out, err, {request.global.json, true, false});
    // Stop is never requested, so a chain here ends by finishing or by a port failure.
    std::stop_source stop;
    RawRun run;
    run.outcomes =
        cli::runOnPorts(request.global.ports, request.global.baud, makePort,
                        cli::rawJob(std::get<cli::RawRequest>(request.action), request.global),
                        console, stop.get_token());
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Lends the test's own port to the runner. The empty deleter keeps the shared_ptr from deleting an
// object it does not own, so the test can inspect the port after the run. The port must outlive
// the factory, and as the name is ignored, a request with several ports would get the same object
// for each.
cli::PortFactory borrowing(FakeSerialPort& port) {
    return [&port](const std::string&) {
        return std::shared_ptr<SerialPort>(&port, [](SerialPort*) {});
    };
}

TEST_F(CliOnFakePort, ChainRunsOnOneOpenPortWithOneLinePerCommand) {
    // Each queued reply is tied to one write, so the second command's answer is not there to be
    // read while the first is still running. Replies are queued in chain order.
    port.queueReplyPerWrite(wire::reply({0x05}, 0x01));
    port.queueReplyPerWrite(wire::reply({}, 0x01));
    const RawRun run = runRaw(requestOf({"--port", "/dev/pts/3", "--baud", "115200", "raw",
                                         "Read_ID", "--", "raw", "Set_Power", "20"}),
                              borrowing(port));
    EXPECT_EQ(cli::exitCode(run.outcomes), cli::kExitOk);
    EXPECT_EQ(run.out,
              "{\"command\": \"Read_ID\", \"status\": 1, \"words\": [5]}\n"
              "{\"command\": \"Set_Power\", \"status\": 1}\n");
    EXPECT_EQ(run.err, "");
    // The runner has to pass name and baud rate on to the port, since the factory above sets
    // neither.
    EXPECT_EQ(port.portName(), "/dev/pts/3");
    EXPECT_EQ(port.baudRate(), 115200);
    // Opening once is what shares the port within the chain; reopening it between commands would
    // raise this count. The port must be closed again when the chain is done.
    EXPECT_EQ(port.openCalls(), 1);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(CliOnFakePort, StatusOtherThanOneFailsThePortAfterTheWholeChain) {
    // The refusal comes first on purpose: Read_ID must still run and print its line, and its
    // success must not hide the earlier status 2 from the exit code.
    port.queueReplyPerWrite(wire::reply({}, 0x02));
    port.queueReplyPerWrite(wire::reply({0x05}, 0x01));
    const RawRun run = runRaw(
        requestOf(withPort({"raw", "Set_Power", "20", "--", "raw", "Read_ID"})), borrowing(port));
    EXPECT_EQ(cli::exitCode(run.outcomes), cli::kExitFailure);
    EXPECT_EQ(run.out,
              "{\"command\": \"Set_Power\", \"status\": 2}\n"
              "{\"command\": \"Read_ID\", \"status\": 1, \"words\": [5]}\n");
    // The result lines stay on standard output and the reason for the failure goes to standard
    // error, naming port, command and status.
    EXPECT_EQ(run.err, "quellmark-cli: /dev/ttyUSB0: Set_Power: status 2\n");
}

TEST_F(CliOnFakePort, JsonNamesThePortInEveryLine) {
    port.queueReplyPerWrite(wire::reply({0x05}, 0x01));
    const RawRun run = runRaw(requestOf(withPort({"--json", "raw", "Read_ID"})), borrowing(port));
    // With a single port the name is left out unless --json asks for it, as the chain tests above
    // show.
    EXPECT_EQ(run.out,
              "{\"port\": \"/dev/ttyUSB0\", \"command\": \"Read_ID\", \"status\": 1, \"words\": "
              "[5]}\n");
}

TEST_F(CliOnFakePort, PortThatWillNotOpenIsExitOneWithItsOwnText) {
    // Closed first, so that the runner has to open it and meets the failure prepared on the next
    // line.
    port.close();
    port.failNextOpen("/dev/ttyUSB0: no such device (unplugged or renamed?)");
    const RawRun run = runRaw(requestOf(withPort({"raw", "Read_ID"})), borrowing(port));
    EXPECT_EQ(cli::exitCode(run.outcomes), cli::kExitFailure);
    EXPECT_EQ(run.out, "");
    // The cause already starts with the port's path, so the path must not be put in front a second
    // time.
    EXPECT_EQ(run.err, "quellmark-cli: /dev/ttyUSB0: no such device (unplugged or renamed?)\n");
    EXPECT_TRUE(port.writes().empty());
}

TEST_F(CliOnFakePort, PortFailureMidChainKeepsTheLinesAlreadyPrinted) {
    port.queueReplyPerWrite(wire::reply({0x05}, 0x01));
    // Ten bytes is exactly the reply to Read_ID: one payload byte makes a ten-byte reply, as the
    // ten words of the Read_Reader_data case show. The line is therefore lost after the first
    // command has its answer and before the second gets one.
    port.hangUpAfter(10);
    const RawRun run = runRaw(requestOf(withPort({"raw", "Read_ID", "--", "raw", "Read_Version"})),
                              borrowing(port));
    EXPECT_EQ(cli::exitCode(run.outcomes), cli::kExitFailure);
    EXPECT_EQ(run.out, "{\"command\": \"Read_ID\", \"status\": 1, \"words\": [5]}\n");
    EXPECT_NE(run.err.find("hung up"), std::string::npos) << run.err;
}

TEST(CliOnSeveralFakePorts, OnePortThatFailsLeavesTheOthersToFinish) {
    // The map keeps its share of each port, and each name has its own object, because borrowing
    // would hand the same one to all three.
    std::map<std::string, std::shared_ptr<FakeSerialPort>> ports;
    for (const char* name : {"/dev/a", "/dev/b", "/dev/c"}) {
        ports[name] = std::make_shared<FakeSerialPort>();
        ports[name]->close();
    }
    ports["/dev/a"]->queueReplyPerWrite(wire::reply({0x05}, 0x01));
    // The failing port stands in the middle, so the test notices if a failure stops the ports
    // after it.
    ports["/dev/b"]->failNextOpen("/dev/b: busy");
    ports["/dev/c"]->queueReplyPerWrite(wire::reply({0x07}, 0x01));
    const RawRun run = runRaw(
        requestOf({"--port", "/dev/a", "--port", "/dev/b", "--port", "/dev/c", "raw", "Read_ID"}),
        [&ports](const std::string& name) { return ports.at(name); });
    // Checked with ASSERT because the lines below index into the list.
    ASSERT_EQ(run.outcomes.size(), 3u);
    EXPECT_TRUE(run.outcomes[0].ok);
    EXPECT_FALSE(run.outcomes[1].ok);
    EXPECT_EQ(run.outcomes[1].cause, "/dev/b: busy");
    EXPECT_TRUE(run.outcomes[2].ok);
    EXPECT_EQ(cli::exitCode(run.outcomes), cli::kExitFailure);
    // The two lines are searched for one at a time, so the test does not depend on which port
    // prints first. With several ports the name is printed even without --json.
    EXPECT_NE(run.out.find("{\"port\": \"/dev/a\", \"command\": \"Read_ID\", \"status\": 1, "
                           "\"words\": [5]}\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("{\"port\": \"/dev/c\", \"command\": \"Read_ID\", \"status\": 1, "
                           "\"words\": [7]}\n"),
              std::string::npos);
    // Compared in full: the port that failed is reported once, and the others add nothing.
    EXPECT_EQ(run.err, "quellmark-cli: /dev/b: busy\n");
    const std::string table = cli::summaryTable(run.outcomes);
    EXPECT_NE(table.find("/dev/b  failed"), std::string::npos) << table;
    EXPECT_NE(table.find("/dev/a  ok"), std::string::npos) << table;
}

}  // namespace

// Where nobody watches standard output, a chain's lines are held and written together: with
// any other output (which keeps its place after them) or at the chain's end.
TEST(ConsoleChainLines, AreHeldUntilTheChainEndsOrOtherOutputFollowsWhenNotOnATerminal) {
    // Runs the same steps with and without holding; just the first check, before other output
    // arrives, may differ between the two.
    for (const bool hold : {false, true}) {
        std::ostringstream out;
        std::ostringstream err;
        cli::Console console(out, err, {false, true, false, hold});
        console.chainLine("{\"command\": \"Read_ID\"}");
        console.chainLine("{\"command\": \"Read_Version\"}");
        const std::string two = "{\"command\": \"Read_ID\"}\n{\"command\": \"Read_Version\"}\n";
        EXPECT_EQ(out.str(), hold ? "" : two) << hold;
        // The error goes to another stream, yet it must push out the held lines first, so that
        // someone who sees both streams together finds the error after the lines that led to it.
        console.error("/dev/pts/3", "no reply");
        EXPECT_EQ(out.str(), two) << "written before the error that follows them";
        console.chainLine("{\"command\": \"Read_Parameter\"}");
        // Without this call the third line would still be held at the next check when hold is
        // true.
        console.endChain();
        EXPECT_EQ(out.str(), two + "{\"command\": \"Read_Parameter\"}\n");
        EXPECT_EQ(err.str(), "quellmark-cli: /dev/pts/3: no reply\n");
    }
    std::ostringstream out;
    std::ostringstream err;
    {
        // The inner block ends the console's life before the check. endChain is deliberately not
        // called, so it is the destructor that has to write the line.
        cli::Console console(out, err, {false, true, false, true});
        console.chainLine("last");
    }
    EXPECT_EQ(out.str(), "last\n") << "a console that goes writes what it held";
}
