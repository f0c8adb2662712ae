// Arbitrary command lines through quellmark-cli's argument parser, and every accepted one run
// against a scripted reader. The input is the arguments, one a line, then a line "==", then a
// control byte (top bit set: the line hangs up after as many read bytes as its low 7 bits say)
// and the bytes the reader sends, one entering each time a read finds nothing.
//
// A refused command line is one line of text; an accepted one either prints one JSON line per
// command and ends with exit code 0, or ends with the port's one-line failure and exit code 1.

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command.h"
#include "tests/support/fake_serial_port.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::string_view kSeparator = "\n==\n";

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::size_t countLines(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += c == '\n' ? 1 : 0;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find(kSeparator);
    const auto arguments = linesOf(input.substr(0, split));
    std::string_view script = split == std::string_view::npos
                                  ? std::string_view{}
                                  : input.substr(split + kSeparator.size());

    const cli::ParseResult parsed = cli::parseArguments(arguments);
    const int outcomes =
        (parsed.invocation ? 1 : 0) + (parsed.help ? 1 : 0) + (parsed.error.empty() ? 0 : 1);
    require(outcomes == 1);
    if (!parsed.invocation) {
        require(parsed.error.find('\n') == std::string::npos);
        return 0;
    }
    const cli::Invocation& invocation = *parsed.invocation;
    require(!invocation.port.empty() && invocation.baud > 0 && !invocation.commands.empty());

    FakeSerialPort port;
    if (!script.empty()) {
        const auto control = static_cast<uint8_t>(script.front());
        script.remove_prefix(1);
        if (control & 0x80) port.hangUpAfter(control & 0x7F);
    }
    port.queueTrickle(std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size()));
    std::ostringstream out;
    std::ostringstream err;
    const int code = cli::runInvocation(port, invocation, out, err);
    const std::size_t printed = countLines(out.str());
    if (code == cli::kExitOk) {
        require(printed == invocation.commands.size() && err.str().empty());
    } else {
        require(code == cli::kExitPortFailure && printed < invocation.commands.size());
        require(countLines(err.str()) == 1 && err.str().back() == '\n');
    }
    require(!port.isOpen());
    return 0;
}
