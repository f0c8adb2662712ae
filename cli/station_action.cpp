#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cli/provision.h"

namespace cli {
namespace {

// Fast enough that a plug-in is noticed within a quarter second; a wait, not a busy loop.
constexpr std::chrono::milliseconds kSlotPollInterval{250};

// One plug-in: the slot's link (recreated by udev, or by the simulator, for each plug-in)
// and the device it leads to. The same values mean the same plug-in, never run twice.
struct PlugIn {
    ino_t link = 0;
    long linkChanged = 0;
    dev_t device = 0;
    ino_t deviceInode = 0;
    friend bool operator==(const PlugIn&, const PlugIn&) = default;
};

std::optional<PlugIn> plugInAt(const std::string& path) {
    struct stat link {};
    struct stat target {};
    if (::lstat(path.c_str(), &link) != 0 || ::stat(path.c_str(), &target) != 0) {
        return std::nullopt;
    }
    return PlugIn{link.st_ino, link.st_ctim.tv_nsec + link.st_ctim.tv_sec * 1000000000L,
                  target.st_rdev, target.st_ino};
}

// The paths a slot stands for now: itself, or what its pattern matches.
std::vector<std::string> slotPaths(const std::string& slot) {
    if (slot.find_first_of("*?[") == std::string::npos) return {slot};
    std::vector<std::string> paths;
    glob_t found{};
    if (::glob(slot.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
    }
    ::globfree(&found);
    return paths;
}

struct SlotState {
    std::optional<PlugIn> handled;  // the plug-in already run (or running)
    std::jthread run;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

int runStation(const ProvisionRequest& request, std::stop_token stop) {
    const GlobalOptions& global = request.global;
    Console console(std::cout, std::cerr, {global.json, true, isatty(STDERR_FILENO) == 1});
    std::optional<PreparedRun> run = prepareRun(request, console);
    if (!run) return kExitFailure;
    const SideFiles& files = run->files;
    const PreparedJob& prepared = run->job;
    const std::unique_ptr<RecordsSink>& sink = run->sink;
    const StationIdentity& who = run->who;
    const PortFactory makePort = tracedPorts(global, true);

    std::mutex mutex;
    std::condition_variable_any wake;
    std::map<std::string, SlotState> slotStates;
    std::atomic<int> failures{0};
    std::atomic<int> runs{0};
    const std::stop_callback woken(stop, [&] { wake.notify_all(); });
    if (!global.json) {
        for (const auto& slot : request.slotSpecs) console.line(slot, "waiting for a reader");
    }
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        std::set<std::string> present;
        for (const auto& slot : request.slotSpecs) {
            for (const auto& path : slotPaths(slot)) present.insert(path);
        }
        // A finished run is joined, so that its slot can take the next plug-in.
        for (auto& [path, state] : slotStates) {
            if (state.run.joinable() && state.done->load()) {
                lock.unlock();
                state.run.join();
                lock.lock();
            }
        }
        for (auto& [path, state] : slotStates) {
            if (!present.contains(path) && state.handled && !state.run.joinable()) {
                state.handled.reset();
                if (!global.json) console.line(path, "unplugged; waiting for the next reader");
            }
        }
        for (const auto& path : present) {
            SlotState& state = slotStates[path];
            const auto plugIn = plugInAt(path);
            if (!plugIn || state.run.joinable() || state.handled == plugIn) continue;
            state.handled = plugIn;
            state.done->store(false);
            ++runs;
            state.run = std::jthread([&, path, done = state.done] {
                const PortJob job =
                    provisionJob(prepared, files, *sink, who, request.force, request.again);
                const auto outcomes = runOnPorts({path}, global.baud, makePort, job, console, stop);
                const PortOutcome& outcome = outcomes.front();
                if (!outcome.ok) ++failures;
                if (!global.json) {
                    const bool store = outcome.cause.starts_with(kStoreFailure);
                    console.line(path, std::string(outcome.ok ? "PASSED"
                                                   : store    ? "FAILED (store)"
                                                              : "FAILED") +
                                           "; unplug the reader");
                }
                const std::lock_guard finished(mutex);
                done->store(true);
                wake.notify_all();
            });
        }
        wake.wait_for(lock, kSlotPollInterval, [&] { return stop.stop_requested(); });
    }
    lock.unlock();
    // Every slot's transfer ends after its block in flight; the receipts are stored.
    for (auto& [path, state] : slotStates) {
        if (state.run.joinable()) state.run.join();
    }
    if (sink->forwarder) sink->forwarder->settle(stop);
    keepUnstored(*sink, console);
    console.plain("station stopped: " + std::to_string(runs.load()) + " runs, " +
                  std::to_string(failures.load()) + " failed");
    return failures.load() == 0 ? kExitOk : kExitFailure;
}

}  // namespace cli
