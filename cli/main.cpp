// SPDX-License-Identifier: Apache-2.0
// quellmark-cli: reader commands from the command line, for diagnostics and headless use.

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "protocol/posix_serial_port.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--version") {
        std::cout << "quellmark-cli " << QUELLMARK_VERSION << '\n';
        return cli::kExitOk;
    }
    const cli::ParseResult parsed = cli::parseArguments(args);
    if (parsed.help) {
        std::cout << cli::usageText();
        return cli::kExitOk;
    }
    if (!parsed.invocation) {
        std::cerr << "quellmark-cli: " << parsed.error << " (see --help)" << std::endl;
        return cli::kExitUsage;
    }
    PosixSerialPort port;
    return cli::runInvocation(port, *parsed.invocation, std::cout, std::cerr);
}
