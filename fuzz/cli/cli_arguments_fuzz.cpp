// SPDX-License-Identifier: Apache-2.0
// Arbitrary command lines through quellmark-cli's parser, and every accepted raw chain run
// against a scripted reader. The input is the arguments, one a line, then a line "==", then a
// control byte (top bit set: the line hangs up after as many read bytes as its low 7 bits say)
// and the bytes the reader sends, one entering each time a read finds nothing.
//
// A refused command line is one line of text; a raw chain prints one JSON line per command
// unless the port fails, and its exit code says whether every command's status was 1.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/actions.h"
#include "cli/command_line.h"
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

    const cli::ParseOutcome parsed = cli::parseCommandLine(arguments);
    const int outcomes =
        (parsed.request ? 1 : 0) + (parsed.text.empty() ? 0 : 1) + (parsed.error.empty() ? 0 : 1);
    require(outcomes == 1);
    if (!parsed.request) {
        require(parsed.error.find('\n') == std::string::npos);
        return 0;
    }
    const cli::Request& request = *parsed.request;
    require(request.global.baud > 0);
    const auto* raw = std::get_if<cli::RawRequest>(&request.action);
    // Only raw chains run here: the other jobs wait out the stop handshake's seconds.
    if (raw == nullptr || request.global.ports.size() != 1) return 0;
    require(!raw->commands.empty());

    auto port = std::make_shared<FakeSerialPort>();
    if (!script.empty()) {
        const auto control = static_cast<uint8_t>(script.front());
        script.remove_prefix(1);
        if (control & 0x80) port->hangUpAfter(control & 0x7F);
    }
    port->queueTrickle(std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size()));
    std::ostringstream out;
    std::ostringstream err;
    cli::Console console(out, err, {false, true, false});
    std::stop_source stop;
    const cli::PortJob job = cli::rawJob(*raw, request.global);
    const auto results = cli::runOnPorts(
        request.global.ports, request.global.baud,
        [&port](const std::string&) -> std::shared_ptr<SerialPort> { return port; }, job, console,
        stop.get_token());
    require(results.size() == 1);
    const std::size_t printed = countLines(out.str());
    if (results[0].ok) {
        require(printed == raw->commands.size() && err.str().empty());
    } else {
        require(printed <= raw->commands.size() && !results[0].cause.empty());
        require(results[0].cause.find('\n') == std::string::npos);
    }
    require(cli::exitCode(results) == (results[0].ok ? 0 : 1));
    require(!port->isOpen());
    return 0;
}
