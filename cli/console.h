#pragma once

// What quellmark-cli shows: result lines, errors and progress from every port's thread, each
// written whole under one lock so that lines of different ports never mix.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace cli {

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

// How far a long operation has come.
struct Progress {
    uint64_t done = 0;
    uint64_t total = 0;  // 0: unknown, no percent or time left
    std::string unit;    // "bytes", "blocks", or kSeconds
    // Units a second the line itself carries (from its baud rate); 0: unknown. Until a few
    // units are in, the rate and time left are estimated from it: the time before the first
    // unit (an erase, an identification) says nothing about the rate.
    double lineRate = 0;
};
// How many units are in before the measured rate replaces the line's.
inline constexpr uint64_t kUnitsBeforeMeasuredRate = 8;
// The unit of an operation that can only say how long it has run (the matching).
inline constexpr std::string_view kSeconds = "s";

// "42% 41000/99999 bytes, 10900 bytes/s, 5 s left", or "running 12 s" for kSeconds: `elapsed`
// is the time the operation has run.
std::string progressText(const Progress& progress, std::chrono::duration<double> elapsed);

class Console {
public:
    struct Settings {
        bool json = false;
        bool prefixPorts = true;          // human lines start with "PORT: "
        bool progressOnTerminal = false;  // human progress lines on `err` (it is a terminal)
        bool holdChainLines = false;      // `out` is no terminal: chainLine() gathers
    };
    Console(std::ostream& out, std::ostream& err, Settings settings);
    // Writes what chainLine() still holds.
    ~Console();

    bool json() const { return settings_.json; }

    // One human result line of `port` (not shown with --json).
    void line(std::string_view port, std::string_view text);
    // One JSON object of `port`: `members` are the object's members after "port", without
    // braces, e.g. `"model": 19, "supported": true`.
    void object(std::string_view port, std::string_view members);
    // A line of its own on `out`, as it is (raw's JSON lines, the summary table).
    void plain(std::string_view text);
    // A line of a chain of exchanges (raw's JSON lines). Where nobody watches it come (`out`
    // is no terminal) it is held and written with the lines after it, so that an exchange
    // costs the port's write alone; endChain() or any other output writes what is held.
    void chainLine(std::string_view text);
    void endChain();
    // One line on standard error naming the port and the cause.
    void error(std::string_view port, std::string_view cause);
    // Progress of a long operation: a line on a terminal, an object with --json, else nothing.
    // At most one a second per port, and always the last (done == total).
    void progress(std::string_view port, const Progress& progress,
                  std::chrono::duration<double> elapsed);

private:
    void writeHeld();  // mutex_ held

    std::mutex mutex_;
    std::string held_;
    std::ostream& out_;
    std::ostream& err_;
    Settings settings_;
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> lastProgress_;
};

}  // namespace cli
