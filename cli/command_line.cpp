#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <array>
#include <string_view>

#include "configuration/option_lists.h"
#include "configuration/parameter_codec.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace cli {
namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

const char* const kExitCodes =
    "Exit codes: 0 every port succeeded, 1 any port failed, 2 usage error.";

// A footer for a subcommand's --help: an example and the exit codes.
std::string footer(const std::string& example) {
    return "\nExample:\n  " + example + "\n\n" + kExitCodes + "\n";
}

// Its message is shown to the user unchanged, so it has to name the option and what is expected.
// parseCommandLine catches this type alone around the conversion; other exceptions pass through.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Digits (decimal, or hexadecimal after 0x) without a minus sign: a numeral, whatever its size.
bool isUnsignedNumeral(std::string_view text) {
    // Strips the same plus sign and prefix as parseNumber. A minus stays in place and fails as a
    // non-digit, so a hugely negative number is not called too large.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) text.remove_prefix(2);
    if (text.empty()) return false;
    for (const char c : text) {
        const bool digit =
            (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return false;
    }
    return true;
}

// Both bounds are inclusive. For --baud, "99999999999999999999" does not fit int64_t and
// parseNumber gives nullopt, but it is a numeral and is reported as too large. "abc" and "0" get
// the second message, which names the range.
int64_t checkedNumber(const std::string& option, const std::string& text, int64_t low,
                      int64_t high) {
    const auto value = parseNumber(text);
    // A number beyond the range, or beyond what any integer holds, is too large, not garbage.
    if (value ? *value > high : isUnsignedNumeral(text)) {
        throw UsageError(option + " \"" + text + "\" is too large (at most " +
                         std::to_string(high) + ")");
    }
    if (!value || *value < low) {
        throw UsageError(option + " \"" + text + "\" is not a number from " + std::to_string(low) +
                         " to " + std::to_string(high));
    }
    return *value;
}

// Words are split at commas and not trimmed, so "1, 5" fails on the space. "1,,5" fails on its
// empty word, but one comma at the very end is accepted because std::getline finds nothing after
// it.
std::vector<int64_t> numberList(const std::string& option, const std::string& text, int64_t low,
                                int64_t high) {
    std::vector<int64_t> numbers;
    std::istringstream words(text);
    for (std::string word; std::getline(words, word, ',');) {
        numbers.push_back(checkedNumber(option, word, low, high));
    }
    // Only empty text gets here without a number; a lone comma has already failed on its empty
    // word.
    if (numbers.empty()) throw UsageError(option + " needs a comma-separated list");
    return numbers;
}

// --gen2 and --wiegand-report: the numbers a job file's gen2 and wiegand_report take, judged
// by the same rule.
std::vector<int32_t> optionList(const std::string& option, const std::string& text,
                                configuration::OptionList list) {
    if (text.empty()) return {};
    const std::vector<int64_t> numbers = numberList(option, text, -kInt32Max, kInt32Max);
    const std::string refusal = configuration::optionListRefusal(list, numbers);
    if (!refusal.empty()) throw UsageError(option + " " + refusal);
    std::vector<int32_t> values;
    for (const int64_t n : numbers) values.push_back(static_cast<int32_t>(n));
    return values;
}

// The words of every option, kept as text: numbers are checked by our own rule (decimal or
// 0x hexadecimal), the same as the raw commands' arguments.
struct Words {
    // A vector because --port may be repeated; the order is that of the command line.
    std::vector<std::string> ports;
    // The default is text like any typed value and passes the same check in globalOptions.
    std::string baud = "9600";
    // For timeout, language, channels, frequency, count and duration, empty text means the option
    // was not given, and the conversion then leaves the request's own default alone.
    std::string timeout;
    std::string sideFiles;
    std::string language;
    bool json = false;
    std::string trace;

    std::string save;
    std::string applyFile;
    bool confirmRegionChange = false;
    bool unlockRegion = false;
    bool noMatch = false;
    bool noVerify = false;
    std::string gen2;
    std::string wiegandReport;
    std::string image;
    bool force = false;
    bool recover = false;
    std::string channels;
    std::string frequency;
    std::string csv;
    std::string count;
    std::string duration;
    std::string format = "text";
    // The tags page's choices when it opens.
    std::string wiegand = "TID/WG34";
    std::string offset = "0";
    std::string display = "WG 5:5";
    std::string traceFile;
};

// Converts the options shared by the subcommands. An empty port list is let through here because
// "ports" needs none; requestOf makes that check once it knows the subcommand.
GlobalOptions globalOptions(const Words& w) {
    GlobalOptions global;
    global.ports = w.ports;
    for (const auto& port : global.ports) {
        // An empty word, as from --port "", would otherwise count as a port that was given.
        if (port.empty()) throw UsageError("--port needs a path");
    }
    global.baud = static_cast<int32_t>(checkedNumber("--baud", w.baud, 1, kInt32Max));
    if (!w.timeout.empty()) {
        global.timeout =
            std::chrono::milliseconds(checkedNumber("--timeout", w.timeout, 1, kInt32Max));
    }
    global.sideFiles = w.sideFiles;
    if (!w.language.empty()) {
        // The range 0 to 2 matches the three languages in the option's help text, so a further
        // language needs both changed.
        global.language = static_cast<uint32_t>(checkedNumber("--lang", w.language, 0, 2));
    }
    global.json = w.json;
    global.trace = w.trace;
    return global;
}

// With neither option both fields keep their defaults, which is the full matching that the help
// text calls the default.
MatchRequest matchRequest(const Words& w) {
    MatchRequest match;
    if (!w.channels.empty() && !w.frequency.empty()) {
        throw UsageError("--channels and --frequency exclude each other");
    }
    if (!w.channels.empty()) {
        // The range keeps each channel within uint8_t. Numbers are stored as typed, counted from
        // 1; the shift to the value sent does not happen here.
        for (int64_t channel : numberList("--channels", w.channels, 1, 255)) {
            match.channels.push_back(static_cast<uint8_t>(channel));
        }
        // Counts entries, not distinct channels, so a repeated channel uses up two of the 37.
        if (match.channels.size() > 37) throw UsageError("--channels takes at most 37 channels");
    }
    if (!w.frequency.empty()) {
        match.frequencyKhz =
            static_cast<int32_t>(checkedNumber("--frequency", w.frequency, 1, kInt32Max));
    }
    return match;
}

// `text` when it is one of `choices` (exactly, as the page's lists compare), else a usage error
// naming them.
template <std::size_t N>
std::string oneOf(const std::string& option, const std::string& text,
                  const std::array<std::string_view, N>& choices) {
    for (const std::string_view choice : choices) {
        if (text == choice) return text;
    }
    // The text itself is not repeated: it may be anything, of any length.
    std::string names;
    for (const std::string_view choice : choices) {
        // The first name opens with a quote alone and the later ones with a comma before it, which
        // gives "A", "B" without a comma at the end.
        names += (names.empty() ? "\"" : ", \"") + std::string(choice) + "\"";
    }
    throw UsageError(option + " takes one of " + names);
}

// Count and duration are independent limits: both may be given, and each keeps its default when
// its option is absent.
TagsRequest tagsRequest(const Words& w) {
    TagsRequest tags;
    if (!w.count.empty()) {
        tags.count = static_cast<uint64_t>(checkedNumber("--count", w.count, 1, kInt32Max));
    }
    if (!w.duration.empty()) {
        double seconds = 0;
        std::istringstream text(w.duration);
        // Reading must consume the whole text, so "1.5" is accepted while "10s" leaves the s
        // unread and fails. The last test refuses zero and negative numbers.
        if (!(text >> seconds) || !text.eof() || !(seconds > 0)) {
            throw UsageError("--duration \"" + w.duration +
                             "\" is not a positive number of seconds");
        }
        tags.durationSeconds = seconds;
    }
    if (w.format == "text") {
        tags.format = TagFormat::Text;
    } else if (w.format == "jsonl") {
        tags.format = TagFormat::Jsonl;
    } else if (w.format == "csv") {
        tags.format = TagFormat::Csv;
    } else {
        throw UsageError("--format \"" + w.format + "\" is not one of text, jsonl, csv");
    }
    // The initial texts in Words go through these checks as well, so each has to be in its list;
    // otherwise tags would fail when run without any option.
    tags.wiegand = oneOf("--wiegand", w.wiegand, configuration::kWiegandChoices);
    tags.offset = static_cast<uint32_t>(checkedNumber("--offset", w.offset, 0, kInt32Max));
    tags.display = oneOf("--display", w.display, configuration::kDisplayModes);
    return tags;
}

// Where the raw subcommand's own words begin: raw's words are protocol commands, not options
// (negative numbers, "--" between commands), so they bypass the option parser. The first word
// that is neither an option nor an option's value names the subcommand.
std::optional<size_t> rawWordsStart(const std::vector<std::string>& args) {
    // Has to name every global option that takes a value. If one were left out, its value would be
    // taken for the subcommand: in --port raw raw Read_ID, the first "raw" is a path and only the
    // second starts the chain.
    static const std::vector<std::string> valueOptions = {"--port",       "--baud", "--timeout",
                                                          "--side-files", "--lang", "--trace"};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word.starts_with("-")) {
            if (std::find(valueOptions.begin(), valueOptions.end(), word) != valueOptions.end()) {
                // Steps over the value as well. The form --port=PATH is a single word that is not
                // in the list, so nothing after it is skipped.
                ++i;
            }
            continue;
        }
        // For a bare "raw" at the end this equals args.size(), which callers must accept as a
        // start with no words behind it.
        if (word == "raw") return i + 1;
        // Another subcommand came first, so a later "raw" is just one of its words.
        return std::nullopt;
    }
    return std::nullopt;
}

// The two spellings that splitRawWords leaves to the option parser when they come directly after
// "raw".
bool isHelp(const std::string& word) {
    return word == "--help" || word == "-h";
}

}  // namespace

std::string actionName(const Action& action) {
    struct Names {
        std::string operator()(const PortsRequest&) const { return "ports"; }
        std::string operator()(const IdentifyRequest&) const { return "identify"; }
        std::string operator()(const ReadRequest&) const { return "read"; }
        std::string operator()(const ApplyRequest&) const { return "apply"; }
        std::string operator()(const FirmwareRequest&) const { return "firmware"; }
        std::string operator()(const MatchRequest&) const { return "match"; }
        std::string operator()(const MatchValuesRequest&) const { return "match-values"; }
        std::string operator()(const TagsRequest&) const { return "tags"; }
        std::string operator()(const RawRequest&) const { return "raw"; }
        std::string operator()(const TraceCheckRequest&) const { return "trace check"; }
    };
    return std::visit(Names{}, action);
}

// The subcommands quellmark-cli parses itself, and those it only lists.
struct Subcommands {
    CLI::App* ports = nullptr;
    CLI::App* identify = nullptr;
    CLI::App* read = nullptr;
    CLI::App* apply = nullptr;
    CLI::App* firmware = nullptr;
    CLI::App* match = nullptr;
    CLI::App* matchValues = nullptr;
    CLI::App* tags = nullptr;
    CLI::App* raw = nullptr;
    CLI::App* trace = nullptr;
    CLI::App* traceCheck = nullptr;
    std::vector<CLI::App*> provisioning;
};

// The options keep references to the fields of w and write to them during parsing, so w must still
// exist when the app parses.
void addGlobalOptions(CLI::App& app, Words& w) {
    auto portOption = app.add_option(
        "--port", w.ports, "serial port of a reader; repeatable, each runs on its own thread");
    // Limits each --port to one value. A vector option otherwise goes on taking the plain words
    // that follow, so in apply --port /dev/ttyUSB0 batch.ini the file would end up as a second
    // port.
    portOption->allow_extra_args(false)->type_name("PATH");
    // Bound to text, not to an integer, so that 0x2580 is read by parseNumber just as 9600 is.
    app.add_option("--baud", w.baud, "baud rate (default 9600)")->type_name("N");
    app.add_option("--timeout", w.timeout, "raw: read time-out for every command")->type_name("MS");
    app.add_option("--side-files", w.sideFiles,
                   "folder of area.ini, area.bin and ini.ini (default: working directory, then "
                   "beside the program, then the install folder)")
        ->type_name("DIR");
    app.add_option("--lang", w.language,
                   "language of the messages: 0 Traditional Chinese, 1 English, 2 Chinese "
                   "(default: from the locale, LC_ALL, LC_MESSAGES or LANG: zh_TW, zh_HK, zh_MO "
                   "0, other zh 2, any other 1)")
        ->type_name("0|1|2");
    app.add_flag("--json", w.json, "JSON Lines on standard output, one object per port per result");
    app.add_option("--trace", w.trace,
                   "write every byte each way to FILE (one file per port when several)")
        ->type_name("FILE");
}

Subcommands addSubcommands(CLI::App& app, Words& w) {
    Subcommands subs;
    subs.ports = app.add_subcommand("ports",
                                    "the serial ports present, with what the system "
                                    "knows of each");
    subs.ports->footer(footer("quellmark-cli ports"));

    subs.identify = app.add_subcommand(
        "identify",
        "stop handshake and identification: model, firmware version, kind, RS485 "
        "address, region and group, and whether the tool supports the reader");
    subs.identify->footer(footer("quellmark-cli --port /dev/ttyUSB0 identify"));

    subs.read = app.add_subcommand("read", "every setting of the settings page");
    subs.read->add_option("--save", w.save, "write the settings as a parameter-set file")
        ->type_name("FILE");
    subs.read->footer(footer("quellmark-cli --port /dev/ttyUSB0 read --save reader.ini"));

    subs.apply = app.add_subcommand("apply",
                                    "write a parameter-set file to the reader, then read "
                                    "every written value back");
    subs.apply
        ->add_option("FILE", w.applyFile,
                     "parameter-set file; a value the window's lists do not hold (a region "
                     "name of another spelling, a group the region lacks, an unknown Wiegand "
                     "or RS485 text, an offset, power or sensitivity out of range) refuses it "
                     "whole, before any port opens")
        ->required();
    subs.apply->add_flag("--confirm-region-change", w.confirmRegionChange,
                         "answer Yes when the region or group changes (then a matching runs)");
    subs.apply->add_flag("--unlock-region", w.unlockRegion,
                         "allow a change from or to Europe (the window's Unlock_area); judged "
                         "on the region code that is sent");
    subs.apply->add_flag("--no-match", w.noMatch,
                         "no matching after a change of region or group; the reader is then left "
                         "silent, not reporting tags, until a matching or another write");
    subs.apply->add_flag("--no-verify", w.noVerify, "skip reading the written values back");
    subs.apply
        ->add_option(
            "--gen2", w.gen2,
            "Gen2 options: link frequency code (0, 6, 8, 9, 12, 15),Miller 0-3,session 0-3,"
            "pilot tone 0-1,Tari 0-2,Q 0-15,repeat time 0-255")
        ->type_name("LIST");
    subs.apply
        ->add_option("--wiegand-report", w.wiegandReport,
                     "Wiegand report options: enable 0-1,tag 0-1,type 0-2,card time 1-5,"
                     "send time 0-300 in steps of 50")
        ->type_name("LIST");
    subs.apply->footer(
        footer("quellmark-cli --port /dev/ttyUSB0 apply batch.ini --confirm-region-change"));

    subs.firmware = app.add_subcommand("firmware",
                                       "update the firmware from an image; Ctrl-C "
                                       "stops after the block in flight");
    subs.firmware->add_option("IMAGE", w.image, "firmware image (.bin)")->required();
    subs.firmware->add_flag("--force", w.force, "update even when the versions say not to");
    subs.firmware->add_flag("--recover", w.recover,
                            "recovery transfer for a reader that no longer identifies");
    subs.firmware->footer(footer("quellmark-cli --port /dev/ttyUSB0 firmware reader-3.1.bin"));

    subs.match = app.add_subcommand("match",
                                    "environment matching (full by default); prints the "
                                    "elapsed time");
    subs.match
        ->add_option("--channels", w.channels,
                     "single-channel matching of these channels, numbered from 1 as the window's "
                     "list (1 is sent as 0)")
        ->type_name("LIST");
    subs.match->add_option("--frequency", w.frequency, "single-frequency matching")
        ->type_name("KHZ");
    subs.match->footer(footer("quellmark-cli --port /dev/ttyUSB0 match --channels 1,5,10"));

    subs.matchValues = app.add_subcommand("match-values", "read out the match values");
    subs.matchValues->add_option("--csv", w.csv, "write them as CSV, as the window does")
        ->type_name("FILE");
    subs.matchValues->footer(
        footer("quellmark-cli --port /dev/ttyUSB0 match-values --csv values.csv"));

    subs.tags = app.add_subcommand("tags", "the tag stream with card numbers; Ctrl-C ends it");
    subs.tags->add_option("--count", w.count, "stop after N tag lines")->type_name("N");
    subs.tags->add_option("--duration", w.duration, "stop after S seconds")->type_name("S");
    subs.tags->add_option("--format", w.format, "text (default), jsonl or csv")
        ->type_name("FORMAT");
    subs.tags
        ->add_option("--wiegand", w.wiegand,
                     "Wiegand choice of the settings page (default TID/WG34): EPC/WG26, "
                     "EPC/WG34, EPC/WG66, TID/WG26, TID/WG34, TID/WG66, Not output, WG26, WG34")
        ->type_name("TEXT");
    subs.tags->add_option("--offset", w.offset, "Wiegand offset in bits")->type_name("N");
    subs.tags
        ->add_option("--display", w.display,
                     "card number display mode of the tags page: \"WG 5:5\" (default) or ABA")
        ->type_name("TEXT");
    subs.tags->footer(footer("quellmark-cli --port /dev/ttyUSB0 tags --count 10 --format jsonl"));

    subs.raw = app.add_subcommand("raw",
                                  "protocol commands one by one on one open port, one JSON "
                                  "object per command; chain them with -- raw");
    subs.raw->footer("\nCommands:" + rawCommandList() +
                     footer("quellmark-cli --port /dev/ttyUSB0 raw Reader_stop -- raw Read_ID") +
                     "A command whose status is not 1 fails its port.\n");

    subs.trace = app.add_subcommand("trace", "read a trace file written with --trace");
    subs.trace->require_subcommand(1, 1);
    subs.trace->footer(
        "\nExample:\n  quellmark-cli trace check trace.log\n\nExit codes: 0 every frame is "
        "sound, 1 the trace cannot be read or a frame is wrong, 2 usage error.\n");
    subs.traceCheck = subs.trace->add_subcommand(
        "check",
        "print the trace's exchanges decoded, each reply's status and the gaps, and the first "
        "frame whose CRC or length is wrong");
    subs.traceCheck->add_option("TRACE", w.traceFile, "trace file")->required();
    subs.traceCheck->fallthrough();
    subs.traceCheck->footer(
        "\nExample:\n  quellmark-cli trace check trace.log\n\nExit codes: 0 every frame is "
        "sound, 1 the trace cannot be read or a frame is wrong, 2 usage error.\n");

    // Listed here for --help and the manual page; their words are parsed by
    // parseProvisionCommandLine (cli/provision.h), which main() hands them to.
    subs.provisioning = {
        app.add_subcommand("provision", "run a job file on every --port, one receipt per reader"),
        app.add_subcommand("station",
                           "wait for readers on slots and run a job file once per plug-in"),
        app.add_subcommand("records", "list, show, export and forward the receipts kept")};
    for (CLI::App* sub : subs.provisioning) sub->allow_extras()->prefix_command();

    for (CLI::App* sub : app.get_subcommands({})) sub->fallthrough();
    return subs;
}

// The words before a raw chain's commands, and the chain's own words.
struct SplitWords {
    // Ends with the word "raw" itself when a chain was split off, so the parser still marks that
    // subcommand as parsed.
    std::vector<std::string> options;
    std::vector<std::string> raw;
};

SplitWords splitRawWords(const std::vector<std::string>& args) {
    // Starts with all words as options, which is the result for the other subcommands.
    SplitWords words{args, {}};
    // raw --help is left whole so that the parser sees the help flag. The length test comes first
    // because a bare "raw" has no word at that position.
    if (const auto start = rawWordsStart(args);
        start && !(*start < args.size() && isHelp(args[*start]))) {
        // For --port P raw Read_ID the start is 3: the options become --port, P, raw and the chain
        // becomes Read_ID.
        words.options.assign(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(*start));
        words.raw.assign(args.begin() + static_cast<std::ptrdiff_t>(*start), args.end());
    }
    return words;
}

// The help or version text, or the usage error, when the words end there; nothing when a
// subcommand is to run.
std::optional<ParseOutcome> parseWords(CLI::App& app, const std::vector<std::string>& optionWords) {
    // CLI11 takes the words of a vector from its back, so they are handed over in reverse.
    std::vector<std::string> reversed(optionWords.rbegin(), optionWords.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::Success& success) {
        // Help and version requests arrive as exceptions derived from CLI::ParseError, like the
        // real errors, so this handler has to stand before the general one. exit() writes the text
        // into the string streams instead of the console.
        std::ostringstream out;
        std::ostringstream err;
        app.exit(success, out, err);
        return ParseOutcome{std::nullopt, out.str(), {}};
    } catch (const CLI::RequiredError& error) {
        // A mistyped subcommand such as "identfy" shows up as a required subcommand that is
        // absent, with the word left over. Naming that word tells the user more than the parser's
        // own message does.
        if (app.get_subcommands().empty() && !app.remaining().empty()) {
            return ParseOutcome{
                std::nullopt, {}, "unknown subcommand \"" + app.remaining().front() + "\""};
        }
        return ParseOutcome{std::nullopt, {}, error.what()};
    } catch (const CLI::ExtrasError& error) {
        // The first word nobody took, in the order typed.
        std::vector<std::string> extras = app.remaining(true);
        // The true above collects leftovers from the subcommands too. If there are none, the
        // parser's message is used, since front() needs an entry.
        if (extras.empty()) return ParseOutcome{std::nullopt, {}, error.what()};
        const std::string& first = extras.front();
        return ParseOutcome{
            std::nullopt,
            {},
            (first.starts_with("-") ? "unknown option \"" : "unexpected word \"") + first + "\""};
    } catch (const CLI::ParseError& error) {
        return ParseOutcome{std::nullopt, {}, error.what()};
    }
    return std::nullopt;
}

// Throws UsageError for values the parser let through but the subcommand cannot take.
Request requestOf(const Subcommands& subs, const Words& w,
                  const std::vector<std::string>& rawWords) {
    Request request{globalOptions(w), PortsRequest{}};
    if (subs.identify->parsed()) {
        request.action = IdentifyRequest{};
    } else if (subs.read->parsed()) {
        request.action = ReadRequest{w.save};
    } else if (subs.apply->parsed()) {
        request.action = ApplyRequest{w.applyFile,
                                      w.confirmRegionChange,
                                      w.unlockRegion,
                                      w.noMatch,
                                      w.noVerify,
                                      optionList("--gen2", w.gen2, configuration::OptionList::Gen2),
                                      optionList("--wiegand-report", w.wiegandReport,
                                                 configuration::OptionList::WiegandReport)};
    } else if (subs.firmware->parsed()) {
        request.action = FirmwareRequest{w.image, w.force, w.recover};
    } else if (subs.match->parsed()) {
        request.action = matchRequest(w);
    } else if (subs.matchValues->parsed()) {
        request.action = MatchValuesRequest{w.csv};
    } else if (subs.tags->parsed()) {
        request.action = tagsRequest(w);
    } else if (subs.traceCheck->parsed()) {
        request.action = TraceCheckRequest{w.traceFile};
        return request;
    } else if (subs.raw->parsed()) {
        RawRequest rawRequest;
        const std::string error = parseRawChain(rawWords, rawRequest.commands);
        if (!error.empty()) throw UsageError(error);
        request.action = std::move(rawRequest);
    }
    if (!subs.ports->parsed() && request.global.ports.empty()) {
        throw UsageError("--port PATH is required");
    }
    return request;
}

// Just one of the three parts of the result is filled: the request, the text to print or the
// error.
ParseOutcome parseCommandLine(const std::vector<std::string>& args) {
    CLI::App app{"Sets up UHF RFID readers over a serial line, on one or many ports at once.",
                 "quellmark-cli"};
    app.footer(footer("quellmark-cli --port /dev/ttyUSB0 --port /dev/ttyUSB1 identify"));
    // Exactly one subcommand is required, which is why requestOf can take the first one that was
    // parsed.
    app.require_subcommand(1, 1);
    // The two strings are joined at compile time, so QUELLMARK_VERSION has to be defined as a
    // string literal.
    app.set_version_flag("--version", "quellmark-cli " QUELLMARK_VERSION);
    // Declared in the same scope as app because the options added below write into it during
    // parseWords.
    Words w;
    addGlobalOptions(app, w);
    const Subcommands subs = addSubcommands(app, w);
    const SplitWords words = splitRawWords(args);
    // A value here means the words ended in help, version or an error, and nothing is left to
    // convert.
    if (auto ended = parseWords(app, words.options)) return std::move(*ended);
    // These subcommands parse successfully because their extra words are allowed, but requestOf
    // has no action for them. Without this check they would fall through to its initial
    // PortsRequest.
    for (const CLI::App* sub : subs.provisioning) {
        if (sub->parsed()) {
            return {std::nullopt,
                    {},
                    sub->get_name() + " takes its words through the provisioning parser"};
        }
    }
    try {
        return {requestOf(subs, w, words.raw), {}, {}};
    } catch (const UsageError& error) {
        return {std::nullopt, {}, error.what()};
    }
}

}  // namespace cli
