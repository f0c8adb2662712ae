/*
 * Turns the simulator's command line and its key=value scenario text into settings on one
 * SimOptions. Both routes reduce their input to a key and a value and hand them to applyOne, which
 * runs the matching handler from one option table, so an option means the same in either place.
 * Settings take effect strictly in the order given, and a later one overwrites an earlier one
 * except where tag lines accumulate. A scenario option applies its file on the spot, which
 * re-enters the same path. Bad input is reported by throwing OptionError, and whatever was applied
 * before the throw stays in the options. The usage text and the firmware summary line are built
 * here too.
 */
#include "sim/scenario_options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <utility>

#include "data/regular_file.h"

#include "sim/demo_tags.h"

namespace sim {

namespace {

// The names that --fail and --delay accept, compared exactly, case included. Inventory, probe,
// release and unknown are reported by the reader but are not in this list, so no fault or delay
// can be attached to them from here.
constexpr std::string_view kCommands[] = {
    "Read_ID",    "Read_Version", "Read_Status",    "Read_Parameter",  "Read_Reader_data",
    "Read_Gen2",  "Read_472_WG",  "Set_Power",      "Set_Sensitivity", "Set_Delay",
    "Set_Freq",   "Set_Area_29",  "Set_Group_Area", "Set_Output_29",   "Set_Output",
    "Set_Gen2",   "Set_472_WG",   "single_Match",   "Set_Match",       "Update_erase",
    "Update_data"};

// Eight files may be open inside one another; entering a ninth throws.
constexpr int kMaxScenarioNesting = 8;
// Counts the applyScenarioText calls now active on this thread. Per-thread storage keeps parsing
// on one thread from using up the allowance of another.
thread_local int scenarioNesting = 0;

// Text made only of blanks gives an empty string. Removing \r matters because getline leaves it on
// each line of a file with CR LF line ends, where it would make numbers and keys fail to match.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The whole text must be one decimal number within low..high, both included. from_chars skips no
// leading blanks and takes no plus sign, and it reports overflow through ec. It stops at the first
// foreign character, so "12x" parses as 12 but leaves ptr short of end and is refused.
int64_t parseNumber(std::string_view key, std::string_view text, int64_t low, int64_t high) {
    int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || text.empty() || value < low || value > high) {
        throw OptionError("--" + std::string(key) + ": expected a number from " +
                          std::to_string(low) + " to " + std::to_string(high) + ", got \"" +
                          std::string(text) + "\"");
    }
    return value;
}

// The range check comes before the cast, so nothing is cut off: "300" throws instead of turning
// into 44.
uint8_t parseByte(std::string_view key, std::string_view text) {
    return static_cast<uint8_t>(parseNumber(key, text, 0, 255));
}

// An empty value counts as true because a switch given without one, such as --never-silent,
// arrives here as an empty string. The words are matched in lower case only.
bool parseBool(std::string_view key, std::string_view text) {
    if (text.empty() || text == "1" || text == "true" || text == "yes" || text == "on") return true;
    if (text == "0" || text == "false" || text == "no" || text == "off") return false;
    throw OptionError("--" + std::string(key) + ": expected true or false, got \"" +
                      std::string(text) + "\"");
}

// Rejects a misspelled name at once; as a map key it would be stored without complaint and match
// no command the reader decodes.
std::string checkedCommand(std::string_view key, std::string_view name) {
    if (std::find(std::begin(kCommands), std::end(kCommands), name) == std::end(kCommands)) {
        throw OptionError("--" + std::string(key) + ": unknown command \"" + std::string(name) +
                          "\"");
    }
    return std::string(name);
}

// Reads a whole file or throws with the option's name in the message, so callers never see a
// partial result. The size limit here is the one for tag and scenario files; traces have their
// own.
std::string readFile(std::string_view key, const std::string& path) {
    auto read = regular_file::read(path, kMaxInputFileBytes);
    if (read.status != regular_file::ReadStatus::Ok) {
        throw OptionError("--" + std::string(key) + ": cannot read \"" + path +
                          "\": " + regular_file::describe(read.status));
    }
    // The explicit move is needed because a member of a local object is not moved automatically on
    // return; without it the file's contents would be copied.
    return std::move(read.bytes);
}

// Tags given on the command line or in a file replace the default population once.
struct TagSource {
    // Each applyArguments or applyScenarioText call has its own flag, so the first tag of a
    // scenario file clears whatever was collected before it. With "--tag A --scenario f --tag B",
    // where f holds tag C, C replaces A and B is then appended, leaving C and B.
    bool replaced = false;
};

// The first tag of a source empties the list and later ones append. The line is stored as given:
// neither its length nor its digits are checked.
void addTag(SimOptions& options, std::string line, TagSource& source) {
    if (!source.replaced) {
        options.scenario.tags.lines.clear();
        source.replaced = true;
    }
    options.scenario.tags.lines.push_back(std::move(line));
}

// takesValue matters only on the command line, where it decides whether the next argument is
// consumed. Scenario text passes on whatever follows the equals sign, and a switch can receive an
// inline value as well; the handlers that call parseBool use it, the other switches ignore it.
struct Option {
    bool takesValue;
    std::function<void(std::string_view key, const std::string& value, SimOptions&, TagSource&)>
        apply;
};

// Built once, on the first call. The transparent comparator std::less<> lets find take a
// string_view without making a string. Handlers run only after the table is complete, so the
// scenario handler can safely come back here through applyScenarioText.
const std::map<std::string, Option, std::less<>>& optionTable() {
    static const std::map<std::string, Option, std::less<>> table = {
        {"help", {false, [](auto, auto&, SimOptions& o, TagSource&) { o.help = true; }}},
        {"model",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) { o.scenario.model = parseByte(k, v); }}},
        {"firmware-version",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.version = parseByte(k, v); }}},
        {"version-after-update",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.versionAfterUpdate = parseByte(k, v); }}},
        // The older spelling, still taken in scenario files.
        {"version",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.version = parseByte(k, v); }}},
        {"identity3",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.identityByte3 = parseByte(k, v); }}},
        {"address",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.rs485Address = parseByte(k, v); }}},
        {"power",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.parameterRecord[0] = parseByte(k, v); }}},
        {"region",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.parameterRecord[4] = parseByte(k, v); }}},
        {"output",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.parameterRecord[6] = parseByte(k, v); }}},
        {"group",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { o.scenario.parameterRecord[9] = parseByte(k, v); }}},
        {"unset",
         {false,
          [](auto, auto&, SimOptions& o, TagSource&) {
              o.scenario.statusWords = {0xFF, 0xFF};
          }}},
        {"tag", {true, [](auto, auto& v, SimOptions& o, TagSource& t) { addTag(o, v, t); }}},
        {"tags",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource& t) {
              // The file is read in full before any tag changes, so an unreadable file throws with
              // the population still untouched.
              std::istringstream lines(readFile(k, v));
              std::string line;
              bool any = false;
              while (std::getline(lines, line)) {
                  line = trim(line);
                  if (line.empty() || line.front() == '#') continue;
                  addTag(o, line, t);
                  any = true;
              }
              // A file with no tag lines still replaces the default population, with nothing. Tags
              // already given by the same source are kept.
              if (!any && !t.replaced) {
                  o.scenario.tags.lines.clear();
                  t.replaced = true;
              }
          }}},
        {"demo-tags",
         {false,
          [](auto, auto&, SimOptions& o, TagSource& t) {
              // Replaces the whole population, not just its lines, so a --tag-interval-ms or
              // --random-tags given earlier is lost; given afterwards, it applies on top.
              o.scenario.tags = demoTags();
              // Later --tag options of this source now add to the demo tags instead of clearing
              // them.
              t.replaced = true;
          }}},
        {"no-tags",
         {false,
          [](auto, auto&, SimOptions& o, TagSource& t) {
              o.scenario.tags.lines.clear();
              // Marks the empty list as deliberate. With "--tag A --no-tags --tag B" only B is
              // left.
              t.replaced = true;
          }}},
        {"random-tags",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              o.scenario.tags.random = true;
              // The upper limit keeps the cast from wrapping: 4294967296 is refused, not turned
              // into seed 0.
              o.scenario.tags.seed = static_cast<uint32_t>(parseNumber(k, v, 0, UINT32_MAX));
          }}},
        {"tag-interval-ms",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              // The ceiling is one hour, shared with the matching durations and the per-command
              // delays.
              o.scenario.tags.interval = std::chrono::milliseconds(parseNumber(k, v, 0, 3600000));
          }}},
        {"match-ms",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              o.scenario.matchDuration = std::chrono::milliseconds(parseNumber(k, v, 0, 3600000));
          }}},
        {"single-match-ms",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              o.scenario.singleMatchDuration =
                  std::chrono::milliseconds(parseNumber(k, v, 0, 3600000));
          }}},
        {"baud-pace",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              // The word "line" is the only way to select kPaceAtLineRate: its value is -1, and
              // parseNumber refuses anything below 0. A plain 9600 allows 960 bytes a second at 10
              // bits a byte.
              o.scenario.paceBaud = v == "line"
                                        ? kPaceAtLineRate
                                        : static_cast<int32_t>(parseNumber(k, v, 0, 100000000));
          }}},
        {"never-silent",
         {false, [](auto k, auto& v, SimOptions& o,
                    TagSource&) { o.scenario.neverSilent = parseBool(k, v); }}},
        {"fail",
         {true,
          [](auto, auto& v, SimOptions& o, TagSource&) {
              auto [command, fault] = parseFault(v);
              // One fault is held per command, so a second --fail for the same command replaces
              // the first.
              o.scenario.faults[command] = fault;
          }}},
        {"delay",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              // "Set_Match:250" splits into the command and 250 ms. With nothing after the colon,
              // the empty number is refused by parseNumber.
              const auto colon = v.rfind(':');
              if (colon == std::string::npos) {
                  throw OptionError("--delay: expected CMD:MS, got \"" + v + "\"");
              }
              const std::string command = checkedCommand(k, v.substr(0, colon));
              o.scenario.delays[command] = std::chrono::milliseconds(
                  parseNumber(k, std::string_view(v).substr(colon + 1), 0, 3600000));
          }}},
        {"hangup-after-frames",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              // The limit stops at INT64_MAX, not UINT64_MAX, because parseNumber works in signed
              // 64 bits; the cast therefore cannot change the value.
              o.scenario.hangUpAfterFrames = static_cast<uint64_t>(parseNumber(k, v, 1, INT64_MAX));
          }}},
        {"hangup-after-bytes-received",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              o.scenario.hangUpAfterBytesReceived =
                  static_cast<uint64_t>(parseNumber(k, v, 1, INT64_MAX));
          }}},
        {"hangup-after-bytes-sent",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              // Zero is accepted here, unlike for the two limits on received traffic, which start
              // at 1.
              o.scenario.hangUpAfterBytesSent =
                  static_cast<uint64_t>(parseNumber(k, v, 0, INT64_MAX));
          }}},
        {"replay",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              // Does not go through readFile because a trace is held to its own size limit,
              // kMaxTraceBytes.
              auto file = regular_file::read(v, trace_file::kMaxTraceBytes);
              if (file.status != regular_file::ReadStatus::Ok) {
                  throw OptionError("--" + std::string(k) + ": cannot read \"" + v +
                                    "\": " + regular_file::describe(file.status));
              }
              trace_file::Reading reading = trace_file::read(file.bytes);
              // A missing trace is the sign of a parse failure. The line number is added to the
              // message only when it is above 0, that is, when the error belongs to a particular
              // line.
              if (!reading.trace) {
                  throw OptionError("--" + std::string(k) + " " + v +
                                    (reading.line > 0 ? ":" + std::to_string(reading.line) : "") +
                                    ": " + reading.error);
              }
              o.replay = std::move(reading.trace);
          }}},
        {"replay-timing",
         {false, [](auto k, auto& v, SimOptions& o,
                    TagSource&) { o.replayTiming = parseBool(k, v); }}},
        {"latency-timer",
         {true,
          [](auto k, auto& v, SimOptions& o, TagSource&) {
              o.scenario.latencyTimer = std::chrono::milliseconds(parseNumber(k, v, 0, 255));
          }}},
        {"link", {true, [](auto, auto& v, SimOptions& o, TagSource&) { o.linkPath = v; }}},
        {"image-out", {true, [](auto, auto& v, SimOptions& o, TagSource&) { o.imageOutPath = v; }}},
        {"off-line", {false, [](auto, auto&, SimOptions& o, TagSource&) { o.offLine = true; }}},
        {"next-scenario",
         {true, [](auto, auto& v, SimOptions& o, TagSource&) { o.nextScenarioPath = v; }}},
        {"scenario",
         {true, [](auto k, auto& v, SimOptions& o,
                   TagSource&) { applyScenarioText(readFile(k, v), v, o); }}},
    };
    return table;
}

// Where command line and scenario text meet. The lookup repeats the one in applyArguments, but for
// scenario lines it is the only check that the key exists.
void applyOne(std::string_view key, const std::string& value, SimOptions& options,
              TagSource& tags) {
    const auto found = optionTable().find(key);
    if (found == optionTable().end()) throw OptionError("unknown option --" + std::string(key));
    found->second.apply(key, value, options, tags);
}

}  // namespace

// Splits at the first colon because the fault may contain one itself: "Read_ID:short:5" gives the
// command Read_ID and the kind "short:5", hence shortBytes 5. The fault's times field is left at
// its default of -1, so it spoils every reply to that command.
std::pair<std::string, ReplyFault> parseFault(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        throw OptionError("--fail: expected CMD:noreply|short:N|badcrc|refuse, got \"" +
                          std::string(text) + "\"");
    }
    const std::string command = checkedCommand("fail", text.substr(0, colon));
    const std::string_view kind = text.substr(colon + 1);
    ReplyFault fault;
    if (kind == "noreply") {
        fault.kind = ReplyFault::Kind::NoReply;
    } else if (kind == "badcrc") {
        fault.kind = ReplyFault::Kind::BadCrc;
    } else if (kind == "refuse") {
        fault.kind = ReplyFault::Kind::Refuse;
    } else if (kind.substr(0, 6) == "short:") {
        // substr clamps its length, so kinds under six characters are compared without going out
        // of range. "short" without its colon falls through to the unknown-fault error, and
        // "short:" with no number is refused by parseNumber.
        fault.kind = ReplyFault::Kind::ShortReply;
        fault.shortBytes = static_cast<int32_t>(parseNumber("fail", kind.substr(6), 0, 300));
    } else {
        throw OptionError("--fail: unknown fault \"" + std::string(kind) +
                          "\" (noreply, short:N, badcrc, refuse)");
    }
    return {command, fault};
}

// Expects the arguments without the program's name, which would be refused as an unexpected
// argument. One TagSource spans the whole call, so repeated --tag options accumulate.
void applyArguments(std::span<const std::string> arguments, SimOptions& options) {
    TagSource tags;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The length test also refuses a bare "--"; there is no end-of-options marker.
        if (argument.size() < 3 || argument.substr(0, 2) != "--") {
            throw OptionError(argument == "-h" ? "unknown option -h (use --help)"
                                               : "unexpected argument \"" + argument + "\"");
        }
        std::string key = argument.substr(2);
        std::string value;
        bool inlineValue = false;
        // Only the first equals sign separates, so "--link=a=b" keeps "a=b" as its value. The
        // value has to be copied out before resize cuts it off the key. inlineValue is kept apart
        // from the value because "--tag=" supplies an empty one and must not consume the next
        // argument.
        if (const auto equals = key.find('='); equals != std::string::npos) {
            value = key.substr(equals + 1);
            key.resize(equals);
            inlineValue = true;
        }
        if (key == "version") {
            // Alone it asks for the program's version; with a number it is the older spelling
            // of --firmware-version.
            const bool numberFollows =
                i + 1 < arguments.size() && !arguments[i + 1].empty() &&
                arguments[i + 1].find_first_not_of("0123456789") == std::string::npos;
            // "--version 48" sets the firmware version, while "--version --help" asks for the
            // program's version and goes on to --help. This branch never uses the table's own
            // "version" entry, which serves scenario text.
            if (!inlineValue && !numberFollows) {
                options.showVersion = true;
                continue;
            }
            // Stepping i consumes the number; otherwise the next round would refuse it as an
            // unexpected argument.
            if (!inlineValue) value = arguments[++i];
            options.warnings.push_back("--version N is now --firmware-version N");
            applyOne("firmware-version", value, options, tags);
            continue;
        }
        const auto found = optionTable().find(key);
        if (found == optionTable().end()) throw OptionError("unknown option --" + key);
        // The next argument is taken whatever it looks like, even if it starts with "--".
        if (found->second.takesValue && !inlineValue) {
            if (i + 1 >= arguments.size()) throw OptionError("--" + key + ": missing value");
            value = arguments[++i];
        }
        applyOne(key, value, options, tags);
    }
}

// Applies the lines in order at the point where the file is named, so options after it override
// the file and the file overrides those before it. The origin serves only as the prefix of error
// messages.
void applyScenarioText(std::string_view text, std::string_view origin, SimOptions& options) {
    // A file that names itself (or a loop of files) would otherwise recurse until the stack
    // runs out.
    struct Nesting {
        Nesting() { ++scenarioNesting; }
        // Runs on every way out, exceptions included. Without it, each failed file would leave the
        // count raised until even a single file was refused on this thread.
        ~Nesting() { --scenarioNesting; }
    } nesting;
    // The constructor has already counted this call, so the eighth level passes and the ninth
    // throws.
    if (scenarioNesting > kMaxScenarioNesting) {
        throw OptionError(std::string(origin) + ": scenario files nest more than " +
                          std::to_string(kMaxScenarioNesting) + " deep (does one name itself?)");
    }
    TagSource tags;
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        // Without an equals sign the whole line is the key and the value is empty: "never-silent"
        // alone switches the fault on, while "model" alone fails in parseNumber.
        const auto equals = line.find('=');
        const std::string key = trim(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : trim(line.substr(equals + 1));
        try {
            applyOne(key, value, options, tags);
        } catch (const OptionError& error) {
            // Each nesting level adds its own prefix, so an error in an inner file reads like
            // "outer:3: inner:7: --model: expected a number ...", leading from the outermost file
            // to the faulty line.
            throw OptionError(std::string(origin) + ":" + std::to_string(number) + ": " +
                              error.what());
        }
    }
}

// The raw string is printed exactly as laid out, blanks and line breaks included. Nothing ties it
// to the code: the options repeat optionTable, the defaults repeat ReaderScenario and the 62 bytes
// repeat kAdapterPacketBytes, so a change there has to be made here by hand.
std::string usageText() {
    return R"(usage: quellmark-sim [options]
Opens a pseudo-terminal, prints the path of its slave side on the first line and serves a
simulated reader on it until SIGINT or SIGTERM.

Reader:
  --model N              model code (3, 11, 13, 19, 170; default 19)
  --firmware-version N   firmware version byte (default 48, "3.0"; 41 with model 3 = old style)
  --version-after-update N
                         the version byte reported once a firmware update is whole (default:
                         unchanged; the image's own byte never reaches the reader)
  --identity3 N          third identity byte of Read_Version (default 0)
  --address N            RS485 address answered to Read_ID (default 1)
  --power N  --region N  --output N  --group N
                         parameter record: power, region code, output format code, group
  --unset                status words FF FF (a reader that was never set up)
Tags:
  --tag HEX              a tag line (24 or 48 hex digits); repeat for more tags
  --tags FILE            tag lines from FILE, one a line ('#' comments)
  --no-tags              no tag in the field
  --demo-tags            five tags at different rates, one leaving the field for a while
  --random-tags SEED     pick lines at random instead of in turn
  --tag-interval-ms N    gap between tag lines (default 50; 0 = as fast as read)
Timing and faults:
  --match-ms N           Set_Match works N ms before it acknowledges
  --single-match-ms N    single_Match works N ms before it acknowledges
  --baud-pace N|line     send at most N/10 bytes a second, or at the rate the client set
                         on the line (default unpaced)
  --never-silent         answer every stop probe, never fall silent
  --fail CMD:KIND        KIND = noreply | short:N | badcrc | refuse
  --delay CMD:MS         answer CMD after MS milliseconds
  --hangup-after-frames N  --hangup-after-bytes-received N  --hangup-after-bytes-sent N
                         close the line after that many frames or bytes
  --latency-timer MS     play a USB adapter's latency timer (1 to 255; 0 = none): what the
                         reader sends is held until MS after its first byte or until 62
                         bytes are waiting
A bench whose adapter stays (the pseudo-terminal stays, readers come and go on it):
  SIGUSR1                a fresh reader on the line in place of the one there: factory
                         settings as the options above give them, or --next-scenario's
  SIGUSR2                take the reader off the line: nothing answers until SIGUSR1
  --off-line             start with no reader on the line
  --next-scenario FILE   each SIGUSR1 reads FILE (key=value lines as --scenario) afresh
Other:
  --replay TRACE         play the reader of a trace (quellmark --trace): each frame that is
                         the trace's next is answered as recorded; at the first that is not,
                         say where on standard error and answer no more
  --replay-timing        send the recorded answers with the recorded delays
  --link PATH            also make PATH a symlink to the slave side
  --image-out FILE       on exit, write the firmware image the reader assembled to FILE
                         (a summary of the transfer goes to standard error either way)
  --scenario FILE        key=value lines with the long options above (model=3)
  --help                 this text
  --version              the program's version
)";
}

// Gives one line without a line end, or an empty string if no erase was received. One erase
// followed by blocks of 250, 250 and 100 bytes reads "firmware: 1 erase (...), 3 blocks, 600 image
// bytes, complete", with the four erase arguments in the brackets. The erase count covers the
// reader's whole life, but the blocks and image bytes only the time since the last erase.
std::string firmwareSummary(const FirmwareTransfer& transfer) {
    if (transfer.erases.empty()) return {};
    std::string text = "firmware: " + std::to_string(transfer.erases.size()) +
                       (transfer.erases.size() == 1 ? " erase (" : " erases (last ");
    // back() is valid because the empty case has already returned.
    const auto& last = transfer.erases.back();
    for (size_t i = 0; i < last.size(); ++i) {
        // A byte prints as exactly two hex digits, so with the terminating zero it fits.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", last[i]);
        text += (i == 0 ? "" : " ") + std::string(hex);
    }
    text += "), " + std::to_string(transfer.blockSizes.size()) +
            (transfer.blockSizes.size() == 1 ? " block, " : " blocks, ") +
            std::to_string(transfer.image.size()) + " image bytes, " +
            (transfer.complete ? "complete" : "incomplete");
    return text;
}

}  // namespace sim
