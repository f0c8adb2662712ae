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
#include "reader/line_probe.h"

namespace cli {
namespace {

// Fast enough that a plug-in is noticed within a quarter second; a wait, not a busy loop.
constexpr std::chrono::milliseconds kSlotPollInterval{250};
// A line with no reader on it: the connect's identification, start to start.
constexpr std::chrono::milliseconds kProbeInterval{2000};
// A reader on the line: the light query, start to start.
constexpr std::chrono::milliseconds kQueryInterval{1000};
constexpr const char* kNotADevice =
    "is not a serial device (no character device); no job runs on it";
// Light queries unanswered in a row before the reader counts as gone.
constexpr int kMissesForGone = 3;

// One plug-in: the slot's link (recreated by udev, or by the simulator, for each plug-in)
// and the device it leads to. The same values mean the same plug-in.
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

bool isPattern(const std::string& slot) {
    return slot.find_first_of("*?[") != std::string::npos;
}

// The paths a slot stands for now: itself, or what its pattern matches.
std::vector<std::string> slotPaths(const std::string& slot) {
    if (!isPattern(slot)) return {slot};
    std::vector<std::string> paths;
    glob_t found{};
    if (::glob(slot.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
    }
    ::globfree(&found);
    return paths;
}

// What a slot's path is now. Only a character device can carry a serial line.
struct SlotDevice {
    enum class Kind { Missing, Character, NotADevice } kind = Kind::Missing;
    dev_t device = 0;
};

SlotDevice slotDevice(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    if (!S_ISCHR(info.st_mode)) return {SlotDevice::Kind::NotADevice, 0};
    return {SlotDevice::Kind::Character, info.st_rdev};
}

// How one run on a slot ended, in the operator's words.
std::string runWords(const PortOutcome& outcome) {
    // The store failed, not a step: the reader was left as it was, or its receipt waits.
    if (!outcome.ok && outcome.cause.starts_with(kStoreFailure)) {
        return "FAILED (store): " + outcome.cause.substr(kStoreFailure.size());
    }
    if (!outcome.ok) return "FAILED at " + outcome.cause;
    return outcome.unchanged ? "UNCHANGED" : "PASSED";
}

struct Counts {
    std::atomic<int> passed{0};
    std::atomic<int> unchanged{0};
    std::atomic<int> failed{0};
};

// Everything a slot's watcher shares with the others; read-only but for the counts.
struct StationShared {
    const ProvisionRequest& request;
    const PreparedRun& run;
    const PortFactory& makePort;
    Console& console;
    Counts& counts;
};

// One slot's line for as long as its device is there: a reader found on it (the device
// just appeared, or a reader started answering on a line that stayed) gets the job once; a
// reader that stays is asked after, so that the next one on the same line is told from it.
class SlotWatcher {
public:
    SlotWatcher(const StationShared& shared, std::string path, dev_t device)
        : shared_(shared), path_(std::move(path)), device_(device) {}

    // Returns when the device is gone or the station stops.
    void watch(std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any tick;
        const auto started = plugInAt(path_);
        auto nextProbe = std::chrono::steady_clock::now();
        auto nextQuery = nextProbe;
        while (!stop.stop_requested()) {
            const auto plugIn = plugInAt(path_);
            if (!plugIn || plugIn->device != device_ || plugIn != started) {
                if (readerThere_) say("unplugged; waiting for the next reader");
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!readerThere_ && now >= nextProbe) {
                nextProbe = now + kProbeInterval;
                probe(stop);
                // The first query at once: a reader taken off at PASSED is missed a second sooner.
                if (readerThere_) nextQuery = std::chrono::steady_clock::now();
            } else if (readerThere_ && now >= nextQuery) {
                nextQuery = now + kQueryInterval;
                query();
                if (!readerThere_) nextProbe = std::chrono::steady_clock::now();
            }
            std::unique_lock lock(mutex);
            tick.wait_for(lock, stop, kSlotPollInterval, [] { return false; });
        }
    }

private:
    void say(const std::string& text) {
        if (!shared_.request.global.json) shared_.console.line(path_, text);
    }

    std::shared_ptr<SerialPort> port() const {
        auto port = shared_.makePort(path_);
        port->setPortName(path_);
        port->setBaudRate(shared_.request.global.baud);
        return port;
    }

    void probe(std::stop_token stop) {
        std::string reason;
        const reader::LineAnswer answer = reader::probeLine(*port(), reason, stop);
        if (stop.stop_requested()) return;
        switch (answer) {
            case reader::LineAnswer::Reader:
                runJob(stop);
                readerThere_ = true;
                misses_ = 0;
                // The job left the reader reporting tags: the first query stops it.
                stopFirst_ = true;
                return;
            case reader::LineAnswer::Garbage:
                if (!garbageSaid_) {
                    say("something answers, but not as a reader (another device, or another "
                        "baud rate than --baud?); not counted as a reader");
                    garbageSaid_ = true;
                }
                return;
            case reader::LineAnswer::Closed:
                if (reason != lastReason_) say("cannot be opened: " + reason);
                lastReason_ = reason;
                return;
            case reader::LineAnswer::Silent:
                return;
        }
    }

    void query() {
        const bool answered = reader::readerStillAnswers(*port(), stopFirst_);
        // Once stopped, a reader that is there answers the query alone.
        stopFirst_ = false;
        if (answered) {
            misses_ = 0;
            return;
        }
        if (++misses_ < kMissesForGone) return;
        readerThere_ = false;
        say("unplugged; waiting for the next reader");
    }

    void runJob(std::stop_token stop) {
        const PreparedRun& run = shared_.run;
        const PortJob job = provisionJob(run.job, run.files, *run.sink, run.who,
                                         shared_.request.force, shared_.request.alwaysWrite);
        const PortOutcome outcome = runOnPorts({path_}, shared_.request.global.baud,
                                               shared_.makePort, job, shared_.console, stop)
                                        .front();
        ++(!outcome.ok         ? shared_.counts.failed
           : outcome.unchanged ? shared_.counts.unchanged
                               : shared_.counts.passed);
        if (shared_.request.global.json) {
            shared_.console.object(
                path_, "\"slot_result\": " + jsonString(!outcome.ok         ? "failed"
                                                        : outcome.unchanged ? "unchanged"
                                                                            : "passed"));
        } else {
            say(runWords(outcome) + "; unplug the reader");
        }
    }

    const StationShared& shared_;
    const std::string path_;
    const dev_t device_;
    bool readerThere_ = false;
    bool stopFirst_ = false;
    int misses_ = 0;
    bool garbageSaid_ = false;
    std::string lastReason_;
};

struct SlotState {
    std::jthread watcher;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    dev_t device = 0;
};

// Two plain slots that lead to one device would run one reader twice at once.
std::optional<std::string> doubledSlot(const std::vector<std::string>& givenSlots) {
    std::map<dev_t, std::string> devices;
    std::set<std::string> named;
    for (const auto& given : givenSlots) {
        if (isPattern(given)) continue;
        if (!named.insert(given).second) return "--slot " + given + " is given twice";
        const SlotDevice d = slotDevice(given);
        if (d.kind != SlotDevice::Kind::Character) continue;
        const auto [owner, added] = devices.emplace(d.device, given);
        if (!added) {
            return "--slot " + given + " leads to the same device as --slot " + owner->second;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> doubledPort(const std::vector<std::string>& ports) {
    std::map<dev_t, std::string> devices;
    std::set<std::string> named;
    for (const auto& port : ports) {
        if (!named.insert(port).second) return "--port " + port + " is given twice";
        const SlotDevice d = slotDevice(port);
        if (d.kind != SlotDevice::Kind::Character) continue;
        const auto [owner, added] = devices.emplace(d.device, port);
        if (!added) {
            return "--port " + port + " leads to the same device as --port " + owner->second;
        }
    }
    return std::nullopt;
}

int runStation(const ProvisionRequest& request, std::stop_token stop) {
    const GlobalOptions& global = request.global;
    if (const auto doubled = doubledSlot(request.slotSpecs)) {
        std::cerr << "quellmark-cli: " << *doubled << "; one device is one slot" << std::endl;
        return kExitUsage;
    }
    Console console(std::cout, std::cerr, {global.json, true, isatty(STDERR_FILENO) == 1});
    std::optional<PreparedRun> run = prepareRun(request, console);
    if (!run) return kExitFailure;
    const PortFactory makePort = tracedPorts(global, true);
    Counts counts;
    const StationShared shared{request, *run, makePort, console, counts};
    const auto say = [&](const std::string& path, const std::string& text) {
        if (!global.json) console.line(path, text);
    };

    std::mutex mutex;
    std::condition_variable_any wake;
    std::map<std::string, SlotState> slots;
    // Said once each: a path that is no serial device, a path whose device another slot has.
    std::set<std::string> refusedSaid;
    // Plain slots and patterns that had nothing at the start, until something appears.
    std::set<std::string> awaited;
    for (const auto& given : request.slotSpecs) {
        if (isPattern(given)) {
            if (slotPaths(given).empty()) {
                say(given, "matches no device yet; waiting for one to appear");
                awaited.insert(given);
            }
        } else if (const SlotDevice device = slotDevice(given);
                   device.kind == SlotDevice::Kind::Missing) {
            say(given, "not there yet; waiting for it to appear");
            awaited.insert(given);
        } else if (device.kind == SlotDevice::Kind::NotADevice) {
            say(given, kNotADevice);
            refusedSaid.insert(given);
        }
    }
    for (const auto& given : request.slotSpecs) {
        if (!awaited.contains(given) && !refusedSaid.contains(given))
            say(given, "waiting for a reader");
    }
    const std::stop_callback woken(stop, [&] { wake.notify_all(); });
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        // A watcher whose device went is joined, so that the device can come back.
        for (auto it = slots.begin(); it != slots.end();) {
            if (it->second.done->load()) {
                it->second.watcher.join();
                it = slots.erase(it);
            } else {
                ++it;
            }
        }
        std::map<dev_t, std::string> owners;
        for (const auto& [path, state] : slots) owners.emplace(state.device, path);
        for (const auto& given : request.slotSpecs) {
            const auto paths = slotPaths(given);
            if (awaited.contains(given) && !paths.empty() &&
                slotDevice(paths.front()).kind != SlotDevice::Kind::Missing) {
                awaited.erase(given);
                if (isPattern(given)) {
                    say(given, "a device appeared: " + paths.front());
                } else {
                    say(given, "appeared; waiting for a reader");
                }
            }
            for (const auto& path : paths) {
                if (slots.contains(path)) continue;
                const SlotDevice device = slotDevice(path);
                if (device.kind == SlotDevice::Kind::Missing) continue;
                if (device.kind == SlotDevice::Kind::NotADevice) {
                    if (refusedSaid.insert(path).second) {
                        say(path, kNotADevice);
                    }
                    continue;
                }
                if (const auto owner = owners.find(device.device); owner != owners.end()) {
                    if (refusedSaid.insert(path).second) {
                        say(path, "ignored: the same device as " + owner->second);
                    }
                    continue;
                }
                refusedSaid.erase(path);
                owners.emplace(device.device, path);
                SlotState& state = slots[path];
                state.device = device.device;
                state.watcher = std::jthread([&shared, &mutex, &wake, path, device = device.device,
                                              done = state.done](std::stop_token own) {
                    // Asked to stop when the station stops.
                    SlotWatcher(shared, path, device).watch(own);
                    const std::lock_guard finished(mutex);
                    done->store(true);
                    wake.notify_all();
                });
            }
        }
        wake.wait_for(lock, kSlotPollInterval, [&] { return stop.stop_requested(); });
    }
    lock.unlock();
    // Every slot's transfer ends after its block in flight; the receipts are stored.
    for (auto& [path, state] : slots) {
        state.watcher.request_stop();
        if (state.watcher.joinable()) state.watcher.join();
    }
    if (run->sink->forwarder) run->sink->forwarder->settle(stop);
    keepUnstored(*run->sink, console);
    const int runs = counts.passed + counts.unchanged + counts.failed;
    console.plain("station stopped: " + std::to_string(runs) + " runs, " +
                  std::to_string(counts.passed.load()) + " passed, " +
                  std::to_string(counts.unchanged.load()) + " unchanged, " +
                  std::to_string(counts.failed.load()) + " failed");
    return counts.failed.load() == 0 ? kExitOk : kExitFailure;
}

}  // namespace cli
