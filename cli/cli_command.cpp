/*
 * Turns the words after "raw" into checked commands, runs a command on an open serial port and
 * writes its outcome as one line of JSON. A single static table drives all of it: parsing takes
 * the argument shape from it, the help list prints it, and the default time-out and the function
 * to run are looked up in it by name. parseRawChain cuts the words at "-- raw" and hands each
 * piece to parseRaw, which fills either numbers or bytes. The run functions index those vectors
 * and narrow their values without checking ranges again, so parsing has to come before runCommand.
 */
#include "cli/cli_command.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "protocol/rfid.h"

namespace cli {
namespace {

using std::chrono::milliseconds;

// The int32 bounds are held as int64_t so that a parsed value is compared at full width before
// arg() narrows it.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr size_t kMaxBlock = rfid::kUpdateBlockMaxBytes;
constexpr size_t kTagLineWords = rfid::kTagLineWords;
// The query callers' word arrays (the protocol's convention); Read_Reader_data needs more.
constexpr size_t kQueryWords = 30;

// The shape decides which vector of RawCommand gets filled: Numbers goes to numbers, Channels and
// Block go to bytes. The run function of an entry has to read the same one.
enum class ArgShape {
    Numbers,   // exactly the listed parameters
    Channels,  // any number of channel bytes (single_Match)
    Block,     // one hexadecimal block, possibly empty or missing (Update_data)
};

// Both bounds are inclusive. The name is shown to the user, in the error for a bad value and in
// the command list.
struct Param {
    std::string_view name;
    int64_t min;
    int64_t max;
};

// The views point at string literals, so they stay valid for the whole run. run is a plain
// function pointer, which means a lambda in the table may not capture anything.
struct CommandInfo {
    std::string_view name;
    ArgShape shape;
    std::vector<Param> params;
    // The reply time-out without --timeout: what the workflows send the command with.
    milliseconds timeout;
    Outcome (*run)(SerialPort& port, const RawCommand& command, milliseconds replyTimeout);
};

// The cast loses nothing for a parsed command, because its table range lies within int32. at()
// throws std::out_of_range when a command built by hand carries too few numbers.
int32_t arg(const RawCommand& c, size_t i) {
    return static_cast<int32_t>(c.numbers.at(i));
}

// The caller must keep filled no larger than data.size(); the iterator arithmetic does not check
// it.
Outcome words(const RawCommand& c, int32_t status, const std::vector<uint32_t>& data,
              size_t filled) {
    return {c.name, status, std::vector<uint32_t>(data.begin(), data.begin() + filled)};
}

// The query is a template argument rather than a parameter, so each instantiation has exactly the
// signature CommandInfo::run wants. Filled must not exceed kQueryWords. For example,
// query<Read_Version, 3> passes 30 zeroed words and returns the first 3 whatever the status is, so
// words the query did not write come out as 0.
template <void (*Query)(SerialPort&, int32_t&, std::span<uint32_t>, milliseconds), size_t Filled>
Outcome query(SerialPort& port, const RawCommand& c, milliseconds replyTimeout) {
    std::vector<uint32_t> data(kQueryWords, 0);
    int32_t flag = 0;
    Query(port, flag, data, replyTimeout);
    return words(c, flag, data, Filled);
}

// A nullopt makes toJson leave "words" out altogether, while an empty vector would be printed as
// [].
Outcome status(const RawCommand& c, int32_t flag) {
    return {c.name, flag, std::nullopt};
}

Outcome readReaderData(SerialPort& port, const RawCommand& c, milliseconds replyTimeout) {
    // The table limits count to 246, so count + 9 is at most 255. With a count of 5 the buffer
    // still has 30 words and 14 are returned; with 246 it grows to 255 and all are returned.
    const auto count = static_cast<uint32_t>(c.numbers.at(1));
    std::vector<uint32_t> data(std::max<size_t>(kQueryWords, count + 9), 0);
    int32_t flag = 0;
    rfid::write::Read_Reader_data(port, flag, static_cast<uint32_t>(c.numbers.at(0)), count, data,
                                  replyTimeout);
    return words(c, flag, data, count + 9);
}

Outcome readTag(SerialPort& port, const RawCommand& c, milliseconds replyTimeout) {
    std::vector<uint32_t> data(kTagLineWords, 0);
    int32_t flag = 0;
    // Only a time-out becomes an outcome here. The word list is present but empty, so the JSON
    // line still has its "words" key, and other exceptions pass through to the caller.
    try {
        rfid::write::Read_Tag(port, flag, data, replyTimeout);
    } catch (const SerialTimeoutError&) {
        return {c.name, 5, std::vector<uint32_t>{}};
    }
    size_t filled = data.size();
    // With status 1 the line is cut after its first 0x0D 0x0A pair, which is itself kept: words
    // 0x45, 0x0D, 0x0A, 0, 0 give filled = 3. Without such a pair, or with another status, the
    // whole buffer is returned, including its unused zeros.
    if (flag == 1) {
        // Starts at 1 because each step also looks at the word before.
        for (size_t k = 1; k < data.size(); ++k) {
            if (data[k - 1] == 0x0D && data[k] == 0x0A) {
                filled = k + 1;
                break;
            }
        }
    }
    return words(c, flag, data, filled);
}

const std::vector<CommandInfo>& commandTable() {
    using namespace rfid::write;
    // Built on the first call; C++ makes that initialisation happen once even when several threads
    // arrive together. The table is const and lives until the program ends, so findCommand can
    // hand out pointers into it.
    static const std::vector<CommandInfo> table = {
        {"Read_ID", ArgShape::Numbers, {}, rfid::kConnectTimeout, query<Read_ID, 1>},
        {"Read_Version", ArgShape::Numbers, {}, rfid::kConnectTimeout, query<Read_Version, 3>},
        {"Read_Status", ArgShape::Numbers, {}, rfid::kConnectTimeout, query<Read_Status, 2>},
        {"Read_Parameter", ArgShape::Numbers, {}, rfid::kConnectTimeout, query<Read_Parameter, 9>},
        {"Read_Reader_data",
         ArgShape::Numbers,
         {{"address", 0, 0xFFFF}, {"count", 0, 246}},
         rfid::kStopProbeTimeout,
         readReaderData},
        {"Read_Gen2", ArgShape::Numbers, {}, rfid::kStopProbeTimeout, query<Read_Gen2, 7>},
        {"Read_472_WG", ArgShape::Numbers, {}, rfid::kStopProbeTimeout, query<Read_472_WG, 6>},
        {"Set_Power",
         ArgShape::Numbers,
         {{"power", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             // The flag starts at 0 in each of these wrappers, so a builder that leaves it
             // untouched is not reported as status 1.
             int32_t f = 0;
             Set_Power(p, arg(c, 0), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Sensitivity",
         ArgShape::Numbers,
         {{"sensitivity", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_Sensitivity(p, arg(c, 0), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Delay",
         ArgShape::Numbers,
         {{"delay", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_Delay(p, arg(c, 0), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Freq",
         ArgShape::Numbers,
         {{"address", kInt32Min, kInt32Max}, {"frequency", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_Freq(p, arg(c, 0), arg(c, 1), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Area_29",
         ArgShape::Numbers,
         {{"region", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_Area_29(p, arg(c, 0), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Group_Area",
         ArgShape::Numbers,
         {{"group", kInt32Min, kInt32Max}, {"region", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_Group_Area(p, arg(c, 0), arg(c, 1), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Output_29",
         ArgShape::Numbers,
         {{"output", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_Output_29(p, arg(c, 0), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Output",
         ArgShape::Numbers,
         {{"format", kInt32Min, kInt32Max}, {"offset", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_Output(p, arg(c, 0), arg(c, 1), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Gen2",
         ArgShape::Numbers,
         {{"Link_Freq", kInt32Min, kInt32Max},
          {"Miller", kInt32Min, kInt32Max},
          {"Session", kInt32Min, kInt32Max},
          {"Pilot_tone", kInt32Min, kInt32Max},
          {"Tari", kInt32Min, kInt32Max},
          {"Q", kInt32Min, kInt32Max},
          {"Repeat_time", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             // Position is the only link between a parameter's name and its argument: index 0 is
             // Link_Freq and index 6 is Repeat_time. A change of order has to be made in the list
             // above and in this call together.
             int32_t f = 0;
             Set_Gen2(p, arg(c, 0), arg(c, 1), arg(c, 2), arg(c, 3), arg(c, 4), arg(c, 5),
                      arg(c, 6), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_472_WG",
         ArgShape::Numbers,
         {{"En", kInt32Min, kInt32Max},
          {"tag", kInt32Min, kInt32Max},
          {"type", kInt32Min, kInt32Max},
          {"card_time", kInt32Min, kInt32Max},
          {"send_time", kInt32Min, kInt32Max}},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_472_WG(p, arg(c, 0), arg(c, 1), arg(c, 2), arg(c, 3), arg(c, 4), f, replyTimeout);
             return status(c, f);
         }},
        {"Reader_stop",
         ArgShape::Numbers,
         {},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds) {
             int32_t f = 0;
             // The call has no place for a time-out, so the parameter is left unnamed and a
             // --timeout value has no effect on this command.
             Reader_stop(p, f);
             return status(c, f);
         }},
        {"Inventory",
         ArgShape::Numbers,
         {},
         rfid::kStopProbeTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds) {
             // The call returns nothing, so an exception is its only sign of failure; the fixed
             // status below is reached only when it returns normally.
             Inventory(p);
             return status(c, 1);
         }},
        {"Read_Tag", ArgShape::Numbers, {}, rfid::kTagReadTimeout, readTag},
        {"single_Match",
         ArgShape::Channels,
         {{"channel", 0, 255}},
         rfid::kSingleMatchTimeoutPerChannel,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             // No channels at all is accepted by the parser. The length is then 0 and data() may
             // be a null pointer.
             single_Match(p, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), f, replyTimeout);
             return status(c, f);
         }},
        {"Set_Match",
         ArgShape::Numbers,
         {},
         rfid::kMatchRunTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds replyTimeout) {
             int32_t f = 0;
             Set_Match(p, f, replyTimeout);
             return status(c, f);
         }},
        {"Update_erase",
         ArgShape::Numbers,
         {{"byte0", 0, 255}, {"byte1", 0, 255}, {"byte2", 0, 255}, {"byte3", 0, 255}},
         rfid::kTransferTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds) {
             int32_t f = 0;
             // Each number was checked to lie in 0 to 255, so the casts from int64_t keep the
             // value.
             Update_erase(p, f, static_cast<uint32_t>(c.numbers.at(0)),
                          static_cast<uint32_t>(c.numbers.at(1)),
                          static_cast<uint32_t>(c.numbers.at(2)),
                          static_cast<uint32_t>(c.numbers.at(3)));
             return status(c, f);
         }},
        {"Update_data",
         ArgShape::Block,
         {},
         rfid::kTransferTimeout,
         [](SerialPort& p, const RawCommand& c, milliseconds) {
             int32_t f = 0;
             // An absent or empty block arrives here as length 0, where data() may be null.
             Update_data(p, f, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
             return status(c, f);
         }},
    };
    return table;
}

// The match is exact, including case. The pointer goes into the static table and need not be
// freed; an unknown name gives nullptr.
const CommandInfo* findCommand(std::string_view name) {
    for (const auto& info : commandTable()) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

// Two digits make one byte, so "0A1F" gives 0x0A, 0x1F. An odd number of digits is refused, while
// empty text is a valid block of no bytes.
std::optional<std::vector<uint8_t>> parseHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // The end check catches a pair that is only half hexadecimal: "1G" converts as 1 and stops
        // at the G. It also refuses a "0x" prefix, where conversion stops at the x.
        if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
        bytes.push_back(byte);
    }
    return bytes;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Checks one command's words; an empty string when they are good.
std::string parseRaw(const std::vector<std::string>& words, RawCommand& command) {
    // Reached by a bare "raw", by a chain ending in "-- raw" and by one that begins with "--",
    // since each leaves an empty piece.
    if (words.empty()) return "raw needs a command name";
    const CommandInfo* info = findCommand(words[0]);
    if (info == nullptr) return "unknown command " + quoted(words[0]);
    command.name = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    const std::string where = command.name + ": ";
    switch (info->shape) {
        case ArgShape::Numbers: {
            // The count must match exactly, which also makes params[i] valid in the loop below.
            if (args.size() != info->params.size()) {
                return where + "expects " + std::to_string(info->params.size()) +
                       " argument(s), got " + std::to_string(args.size());
            }
            for (size_t i = 0; i < args.size(); ++i) {
                const Param& p = info->params[i];
                const auto value = parseNumber(args[i]);
                // The first test guards the dereferences. A count of 247 for Read_Reader_data ends
                // here with: count "247" is not a number from 0 to 246.
                if (!value || *value < p.min || *value > p.max) {
                    return where + std::string(p.name) + " " + quoted(args[i]) +
                           " is not a number from " + std::to_string(p.min) + " to " +
                           std::to_string(p.max);
                }
                command.numbers.push_back(*value);
            }
            return {};
        }
        case ArgShape::Channels:
            for (const auto& a : args) {
                const auto value = parseNumber(a);
                // These limits are written out here and not taken from the table entry. They are
                // what lets the value fit the uint8_t below.
                if (!value || *value < 0 || *value > 255) {
                    return where + "channel " + quoted(a) + " is not a number from 0 to 255";
                }
                command.bytes.push_back(static_cast<uint8_t>(*value));
            }
            return {};
        case ArgShape::Block: {
            if (args.size() > 1) return where + "expects one hexadecimal block";
            // Leaving the block out is allowed and means the same as an empty one: bytes stays
            // empty.
            if (args.empty()) return {};
            const auto block = parseHex(args[0]);
            if (!block) return where + "block " + quoted(args[0]) + " is not hexadecimal bytes";
            if (block->size() > kMaxBlock) {
                return where + "block of " + std::to_string(block->size()) +
                       " bytes is longer than 250";
            }
            command.bytes = *block;
            return {};
        }
    }
    // Every case above returns, so only a shape value outside the enum gets this far.
    return {};
}

}  // namespace

// The sign comes before the prefix, so "-0x10" is -16. A leading zero does not mean octal: "010"
// is 10. "0x" alone is too short to count as a prefix and fails at the x.
std::optional<int64_t> parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    // std::from_chars accepts neither a plus sign nor a 0x prefix, which is why both were removed
    // first. It does accept a minus, so "--5" would convert as -5 here; the value < 0 test below
    // refuses it.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    // value is never negative at this point, so negating it cannot overflow.
    return negative ? -value : value;
}

// Each entry begins with its line break, so the text opens with one and can follow a heading
// directly. Set_Freq gives "  Set_Freq address frequency".
std::string rawCommandList() {
    std::string text;
    for (const auto& info : commandTable()) {
        text += "\n  " + std::string(info.name);
        switch (info.shape) {
            case ArgShape::Numbers:
                for (const auto& p : info.params) text += " " + std::string(p.name);
                break;
            case ArgShape::Channels:
                text += " [channel...]";
                break;
            case ArgShape::Block:
                text += " [HEXBYTES]";
                break;
        }
    }
    return text + "\n";
}

// For example, Reader_stop -- raw Read_ID gives two commands. Commands are appended as they pass,
// so after an error the vector still holds the good ones before it.
std::string parseRawChain(const std::vector<std::string>& words,
                          std::vector<RawCommand>& commands) {
    std::vector<std::string> current;
    // Each piece gets a fresh RawCommand because parseRaw appends to its vectors. Clearing current
    // keeps one command's words out of the next.
    auto finishCommand = [&]() -> std::string {
        RawCommand command;
        const std::string error = parseRaw(current, command);
        if (error.empty()) commands.push_back(std::move(command));
        current.clear();
        return error;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "--") {
            current.push_back(words[i]);
            continue;
        }
        if (const std::string error = finishCommand(); !error.empty()) return error;
        // A trailing "--" is an error too; the length test comes first so that words[i + 1]
        // exists.
        if (i + 1 >= words.size() || words[i + 1] != "raw") return "each command starts with raw";
        // Steps over "raw" so that it is not taken as the command's name.
        ++i;
    }
    // The last command has no "--" after it, so it is finished here.
    return finishCommand();
}

milliseconds defaultTimeout(const RawCommand& command) {
    const CommandInfo* info = findCommand(command.name);
    // An unknown name gets a fallback time-out here, while runCommand throws for it.
    if (info == nullptr) return rfid::kStopProbeTimeout;
    if (info->shape == ArgShape::Channels) {
        // One unit is added to the number of channels: three channels wait 4 x 30 s = 120 s, and
        // an empty list still waits one unit.
        return info->timeout * static_cast<int64_t>(command.bytes.size() + 1);
    }
    return info->timeout;
}

std::string toJson(const Outcome& outcome) {
    // Command names are builder names: letters, digits and underscores, nothing to escape.
    // Put together by hand: a string stream costs more than the rest of an exchange's own work.
    std::string json =
        "{\"command\": \"" + outcome.command + "\", \"status\": " + std::to_string(outcome.status);
    // Tests whether there is a list, not whether it has entries, so an empty one is written as
    // "words": [].
    if (outcome.words) {
        json += ", \"words\": [";
        for (size_t i = 0; i < outcome.words->size(); ++i) {
            if (i != 0) json += ", ";
            json += std::to_string((*outcome.words)[i]);
        }
        json += "]";
    }
    json += "}";
    return json;
}

// Throws std::invalid_argument for a name outside the table. Arguments are not checked here, so
// the command should come from parseRawChain or keep to the same ranges.
Outcome runCommand(SerialPort& port, const RawCommand& command,
                   std::optional<milliseconds> timeout) {
    const CommandInfo* info = findCommand(command.name);
    if (info == nullptr) throw std::invalid_argument("unknown command " + quoted(command.name));
    // A given time-out is passed on as it stands; for single_Match it is not multiplied here by
    // the number of channels as the default is.
    return info->run(port, command, timeout.value_or(defaultTimeout(command)));
}

}  // namespace cli
