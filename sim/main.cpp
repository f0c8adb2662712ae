// SPDX-License-Identifier: Apache-2.0
// quellmark-sim: a simulated reader on a pseudo-terminal, for trying the tool without one.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "data/atomic_file.h"
#include "sim/pty_host.h"
#include "sim/scenario_options.h"
#include "sim/simulated_reader.h"
#include "sim/turnaround.h"

namespace {

// Replaces `link` only when it is a symlink already (or absent): never clobbers a file.
bool makeLink(const std::string& target, const std::string& link) {
    // lstat looks at the link itself, not its target, so a symlink left dangling by an earlier run
    // still counts as present and is replaced. When lstat fails, usually because nothing is there,
    // symlink below is tried anyway and reports what is wrong.
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            std::cerr << "quellmark-sim: --link " << link << ": exists and is not a symlink\n";
            return false;
        }
        // symlink never overwrites: with the old link in place it would fail with EEXIST. A failed
        // unlink is not reported here, as it shows up as that error.
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::cerr << "quellmark-sim: --link " << link << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

}  // namespace

// Exit status: 2 for arguments that cannot be used, 1 when the run itself fails (no
// pseudo-terminal, no link, no image written), 0 otherwise.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    sim::SimOptions options;
    try {
        sim::applyArguments(arguments, options);
    } catch (const sim::OptionError& error) {
        std::cerr << "quellmark-sim: " << error.what() << "\n";
        return 2;
    }
    for (const auto& warning : options.warnings) std::cerr << "quellmark-sim: " << warning << "\n";
    if (options.showVersion) {
        std::cout << "quellmark-sim " QUELLMARK_VERSION "\n";
        return 0;
    }
    if (options.help) {
        std::cout << sim::usageText();
        return 0;
    }

    // Blocked before the host's thread exists, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Unblocked, the default action of SIGUSR1 and SIGUSR2 would end the process; here they are
    // commands to the loop below.
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Declared before the host, so destroyed after it: the host's thread uses the reader until
        // it is joined. Replay and the off-line state are set before the host exists, so no client
        // meets the reader without them.
        sim::SimulatedReader reader(options.scenario);
        if (options.replay) {
            reader.replay(sim::TraceReplay(*options.replay, options.replayTiming),
                          [](const std::string& difference) {
                              std::cerr << "quellmark-sim: replay: " << difference << std::endl;
                          });
        }
        if (options.offLine) reader.takeOff();
        sim::PtyHost host(reader);
        // The link first: whoever has read the path may use the link at once.
        if (!options.linkPath.empty() && !makeLink(host.slavePath(), options.linkPath)) return 1;
        // endl flushes, so a script reading this through a pipe gets the path while the simulator
        // keeps running.
        std::cout << host.slavePath() << std::endl;
        int signal = 0;
        // SIGUSR2 takes the reader off, SIGUSR1 puts a fresh one on; SIGINT, SIGTERM or a failing
        // sigwait ends the loop and leads to the closing reports.
        while (sigwait(&stopSignals, &signal) == 0 && (signal == SIGUSR1 || signal == SIGUSR2)) {
            if (signal == SIGUSR2) {
                reader.takeOff();
                std::cerr << "quellmark-sim: the reader is off the line" << std::endl;
                continue;
            }
            // Without a next scenario, each SIGUSR1 starts again from the scenario of the command
            // line. With one, the file is read anew at each signal, so edits made between two
            // signals take effect.
            sim::ReaderScenario fresh = options.scenario;
            if (!options.nextScenarioPath.empty()) {
                sim::SimOptions next;
                const std::vector<std::string> scenarioFile{"--scenario", options.nextScenarioPath};
                try {
                    sim::applyArguments(scenarioFile, next);
                    // Only the scenario is taken over; the link, image and replay options stay
                    // those of the start.
                    fresh = next.scenario;
                } catch (const sim::OptionError& error) {
                    // The line keeps what it had: a half-read scenario is no reader to put on.
                    std::cerr << "quellmark-sim: " << error.what() << std::endl;
                    continue;
                }
            }
            reader.putOn(std::move(fresh));
            std::cerr << "quellmark-sim: a fresh reader is on the line" << std::endl;
        }
        // Joins the serving thread first, so the firmware, replay and turnaround figures read
        // below no longer change.
        host.stop();
        if (!options.linkPath.empty()) unlink(options.linkPath.c_str());
        const sim::FirmwareTransfer firmware = reader.firmware();
        if (const std::string summary = sim::firmwareSummary(firmware); !summary.empty()) {
            std::cerr << "quellmark-sim: " << summary << "\n";
        }
        if (const std::string replayed = reader.replaySummary(); !replayed.empty()) {
            std::cerr << "quellmark-sim: replay: " << replayed << "\n";
        }
        std::cerr << sim::turnaroundReport(reader.turnarounds(), "quellmark-sim: ");
        if (!options.imageOutPath.empty()) {
            int errorNumber = 0;
            const auto result = atomic_file::write(
                options.imageOutPath,
                std::string_view(reinterpret_cast<const char*>(firmware.image.data()),
                                 firmware.image.size()),
                errorNumber);
            if (result != atomic_file::WriteResult::Written) {
                std::cerr << "quellmark-sim: --image-out " << options.imageOutPath << ": "
                          << atomic_file::describeFailure(result, errorNumber) << "\n";
                return 1;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "quellmark-sim: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
