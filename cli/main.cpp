// SPDX-License-Identifier: Apache-2.0
// quellmark-cli: the reader operations from the command line, on one or many ports at once.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/actions.h"
#include "cli/command_line.h"
#include "cli/provision.h"
#include "protocol/held_lines.h"
#include "protocol/posix_serial_port.h"
#include "protocol/tracing_serial_port.h"
#include "protocol/traffic_trace.h"

namespace {

// Ctrl-C, SIGTERM or SIGHUP (the terminal closed) asks every port's job to stop; a second one
// ends the program at once, after giving every open line back unlocked with its own settings.
// They are blocked before any port thread starts, so only this thread sees them.
void stopOnSignal(std::stop_source& stop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([&stop, signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        stop.request_stop();
        sigwait(&signals, &signal);
        held_lines::releaseAll();
        std::_Exit(128 + signal);
    }).detach();
}

// The ports' traces: each port's file, and the traced ports, asked at the end whether their
// trace is whole. makePort() is called from the ports' threads.
class Traces {
public:
    Traces(std::string path, const std::vector<std::string>& ports, cli::Console& console)
        : console_(console) {
        if (path.empty()) return;
        const std::vector<std::string> files = traffic_trace::tracePathsForPorts(path, ports);
        for (size_t k = 0; k < ports.size(); ++k) unclaimed_[ports[k]].push_back(files[k]);
    }

    std::shared_ptr<SerialPort> makePort(const std::string& name) {
        auto port = std::make_unique<PosixSerialPort>();
        std::string file;
        {
            const std::lock_guard lock(mutex_);
            const auto found = unclaimed_.find(name);
            if (found == unclaimed_.end() || found->second.empty()) return port;
            file = found->second.front();
            found->second.pop_front();
        }
        std::shared_ptr<TracingSerialPort> traced = wrapWithTrace(
            std::move(port), file,
            [this, name](const std::string& failure) { console_.error(name, failure); });
        const std::lock_guard lock(mutex_);
        traced_.emplace_back(name, traced);
        return traced;
    }

    // A port whose trace could not be written has not done what was asked.
    void failIncomplete(std::vector<cli::PortOutcome>& outcomes) const {
        for (const auto& [name, port] : traced_) {
            const std::string failure = port->traceFailure();
            if (failure.empty()) continue;
            for (auto& outcome : outcomes) {
                if (outcome.port != name) continue;
                outcome.cause =
                    outcome.ok || outcome.cause.empty() ? failure : outcome.cause + "; " + failure;
                outcome.ok = false;
                break;
            }
        }
    }

private:
    cli::Console& console_;
    std::mutex mutex_;
    std::map<std::string, std::deque<std::string>> unclaimed_;
    std::vector<std::pair<std::string, std::shared_ptr<TracingSerialPort>>> traced_;
};

// What the job of each subcommand needs, prepared once for all ports.
struct Prepared {
    cli::SideFiles files;
    std::optional<parameter_set::LoadedValues> set;
    std::vector<uint8_t> image;
};

cli::PortJob jobFor(const cli::Request& request, const Prepared& prepared) {
    const bool manyPorts = request.global.ports.size() > 1;
    if (const auto* raw = std::get_if<cli::RawRequest>(&request.action)) {
        return cli::rawJob(*raw, request.global);
    }
    if (std::holds_alternative<cli::IdentifyRequest>(request.action)) {
        return cli::identifyJob(prepared.files);
    }
    if (const auto* read = std::get_if<cli::ReadRequest>(&request.action)) {
        return cli::readJob(*read, prepared.files, manyPorts);
    }
    if (const auto* apply = std::get_if<cli::ApplyRequest>(&request.action)) {
        return cli::applyJob(*apply, *prepared.set, prepared.files);
    }
    if (const auto* firmware = std::get_if<cli::FirmwareRequest>(&request.action)) {
        return cli::firmwareJob(*firmware, prepared.image, prepared.files);
    }
    if (const auto* matchValues = std::get_if<cli::MatchValuesRequest>(&request.action)) {
        return cli::matchValuesJob(*matchValues, prepared.files, manyPorts);
    }
    if (const auto* tags = std::get_if<cli::TagsRequest>(&request.action)) {
        return cli::tagsJob(*tags, prepared.files);
    }
    if (const auto* match = std::get_if<cli::MatchRequest>(&request.action)) {
        return cli::matchJob(*match, prepared.files);
    }
    return {};  // ports, which runs on no port
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (cli::isProvisionCommand(args)) {
        static std::stop_source stop;  // outlives the signal thread
        stopOnSignal(stop);
        const int code = cli::runProvisionCommand(args, stop.get_token());
        // A forwarder still in a connect that hangs: Qt SQL must not be torn down under it.
        if (records::workLeftRunning()) {
            std::cout.flush();
            std::cerr.flush();
            std::_Exit(code);
        }
        return code;
    }
    const cli::ParseOutcome parsed = cli::parseCommandLine(args);
    if (!parsed.request) {
        if (!parsed.error.empty()) {
            std::cerr << "quellmark-cli: " << parsed.error << " (see --help)" << std::endl;
            return cli::kExitUsage;
        }
        std::cout << parsed.text;
        return cli::kExitOk;
    }
    const cli::Request& request = *parsed.request;
    const cli::GlobalOptions& global = request.global;
    const bool manyPorts = global.ports.size() > 1;
    cli::Console console(std::cout, std::cerr,
                         {global.json, true, isatty(STDERR_FILENO) == 1,
                          isatty(STDOUT_FILENO) != 1});
    if (std::holds_alternative<cli::PortsRequest>(request.action)) return cli::listPorts(console);
    if (const auto* check = std::get_if<cli::TraceCheckRequest>(&request.action)) {
        return cli::checkTrace(console, check->file);
    }

    Prepared prepared;
    // Raw reads no side file: its chains stay as lean as the commands themselves.
    if (!std::holds_alternative<cli::RawRequest>(request.action)) {
        prepared.files = cli::loadSideFiles(
            global.sideFiles,
            global.language.value_or(cli::languageForLocale(cli::messageLocale())));
        // Every subcommand the window runs only after a connect is refused where the connect
        // refuses the side files, before any port is opened; the firmware page works without.
        if (!std::holds_alternative<cli::FirmwareRequest>(request.action) &&
            !prepared.files.problem.empty()) {
            std::cerr << "quellmark-cli: " << prepared.files.problem << "; nothing was sent"
                      << std::endl;
            return cli::kExitFailure;
        }
    }
    if (const auto* apply = std::get_if<cli::ApplyRequest>(&request.action)) {
        cli::LoadedSet loaded = cli::loadSetForApply(*apply, prepared.files);
        if (!loaded.values) {
            std::cerr << "quellmark-cli: " << loaded.error << "; nothing was written" << std::endl;
            return cli::kExitFailure;
        }
        prepared.set = std::move(loaded.values);
    }
    if (const auto* firmware = std::get_if<cli::FirmwareRequest>(&request.action)) {
        cli::LoadedImage loaded = cli::loadImage(*firmware, prepared.files);
        if (!loaded.error.empty()) {
            std::cerr << "quellmark-cli: " << loaded.error << "; nothing was written" << std::endl;
            return cli::kExitFailure;
        }
        prepared.image = std::move(loaded.bytes);
    }
    const cli::PortJob job = jobFor(request, prepared);
    if (const auto* tags = std::get_if<cli::TagsRequest>(&request.action);
        tags != nullptr && tags->format == cli::TagFormat::Csv && !global.json) {
        console.plain(cli::kTagsCsvHeader);
    }
    static std::stop_source stop;  // outlives the signal thread
    stopOnSignal(stop);
    Traces traces(global.trace.empty() ? traceFileFromEnvironment() : global.trace, global.ports,
                  console);
    const auto makePort = [&traces](const std::string& name) { return traces.makePort(name); };
    auto outcomes =
        cli::runOnPorts(global.ports, global.baud, makePort, job, console, stop.get_token());
    traces.failIncomplete(outcomes);
    const bool isRaw = std::holds_alternative<cli::RawRequest>(request.action);
    if (global.json) {
        for (const auto& o : outcomes) {
            console.object(o.port, "\"result\": " + cli::jsonString(o.ok ? "ok" : "failed") +
                                       ", \"seconds\": " + std::to_string(o.elapsed.count()) +
                                       (o.ok ? "" : ", \"cause\": " + cli::jsonString(o.cause)));
        }
    } else if (const auto* tags = std::get_if<cli::TagsRequest>(&request.action);
               tags != nullptr && tags->format != cli::TagFormat::Text) {
        // Standard output holds only the lines of the chosen format.
        std::cerr << cli::summaryTable(outcomes) << std::endl;
    } else if (manyPorts || !isRaw) {
        console.plain(cli::summaryTable(outcomes));
    }
    return cli::exitCode(outcomes);
}
