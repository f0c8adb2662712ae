#include "cli/console.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace cli {
namespace {

constexpr std::chrono::seconds kProgressInterval{1};
// Held chain lines are written once they reach this much.
constexpr std::size_t kHeldBytes = 64 * 1024;

}  // namespace

// Bytes from 0x20 up, other than the quote and backslash, pass through unchanged, so UTF-8 text
// stays UTF-8.
std::string jsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

// The percentage is rounded down, while rate and time left are rounded to the nearest whole
// number. With 2 of 100 blocks done and a line rate of 3.5, the text is "2% 2/100 blocks, 4
// blocks/s, 28 s left": 98 / 3.5 uses the unrounded rate.
std::string progressText(const Progress& progress, std::chrono::duration<double> elapsed) {
    if (progress.unit == kSeconds) return "running " + std::to_string(progress.done) + " s";
    std::ostringstream text;
    const double seconds = elapsed.count();
    const bool early = progress.lineRate > 0 && progress.done < kUnitsBeforeMeasuredRate;
    // With no line rate and no time elapsed the rate is 0, which avoids a division by zero and
    // leaves out the time left.
    const double rate = early         ? progress.lineRate
                        : seconds > 0 ? static_cast<double>(progress.done) / seconds
                                      : 0;
    if (progress.total > 0) {
        text << (progress.done * 100 / progress.total) << "% " << progress.done << "/"
             << progress.total << " " << progress.unit;
    } else {
        text << progress.done << " " << progress.unit;
    }
    text << ", " << std::lround(rate) << " " << progress.unit << "/s";
    if (progress.total > 0 && rate > 0) {
        // The counts are unsigned, so a done above total would wrap to a huge remainder; the min
        // makes it 0.
        const double left =
            static_cast<double>(progress.total - std::min(progress.done, progress.total)) / rate;
        text << ", " << std::lround(left) << " s left";
    }
    return text.str();
}

Console::Console(std::ostream& out, std::ostream& err, Settings settings)
    : out_(out), err_(err), settings_(settings) {}

Console::~Console() {
    endChain();
}

void Console::writeHeld() {
    if (held_.empty()) return;
    out_.write(held_.data(), static_cast<std::streamsize>(held_.size()));
    out_.flush();
    held_.clear();
}

void Console::chainLine(std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (!settings_.holdChainLines) {
        out_ << text << '\n' << std::flush;
        return;
    }
    held_.append(text);
    held_ += '\n';
    if (held_.size() >= kHeldBytes) writeHeld();
}

void Console::endChain() {
    const std::lock_guard lock(mutex_);
    writeHeld();
}

void Console::line(std::string_view port, std::string_view text) {
    if (settings_.json) return;
    const std::lock_guard lock(mutex_);
    writeHeld();
    if (settings_.prefixPorts) out_ << port << ": ";
    out_ << text << '\n' << std::flush;
}

void Console::object(std::string_view port, std::string_view members) {
    const std::lock_guard lock(mutex_);
    writeHeld();
    out_ << "{\"port\": " << jsonString(port);
    if (!members.empty()) out_ << ", " << members;
    out_ << "}\n" << std::flush;
}

void Console::plain(std::string_view text) {
    const std::lock_guard lock(mutex_);
    writeHeld();
    out_ << text << '\n' << std::flush;
}

void Console::error(std::string_view port, std::string_view cause) {
    const std::lock_guard lock(mutex_);
    writeHeld();
    err_ << "quellmark-cli: ";
    // The port's own texts already start with its name.
    if (cause.find(port) == std::string_view::npos) err_ << port << ": ";
    err_ << cause << '\n' << std::flush;
}

void Console::progress(std::string_view port, const Progress& progress,
                       std::chrono::duration<double> elapsed) {
    if (!settings_.json && !settings_.progressOnTerminal) return;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    // A port's first call inserts its time and is shown at once; later calls find the time of the
    // last line shown.
    auto [last, first] = lastProgress_.try_emplace(std::string(port), now);
    // With an unknown total (0) no call counts as finished, so the last one may be dropped by the
    // interval.
    const bool finished = progress.total > 0 && progress.done >= progress.total;
    if (!first && !finished && now - last->second < kProgressInterval) return;
    // Only shown lines move the time. Calls at 0, 0.4 and 1.2 s show the first and third; the next
    // is due at 2.2 s unless it finishes the operation.
    last->second = now;
    if (settings_.json) {
        std::ostringstream members;
        members << "\"progress\": {\"done\": " << progress.done << ", \"total\": " << progress.total
                << ", \"unit\": " << jsonString(progress.unit)
                << ", \"seconds\": " << elapsed.count() << "}";
        out_ << "{\"port\": " << jsonString(port) << ", " << members.str() << "}\n" << std::flush;
    } else {
        err_ << port << ": " << progressText(progress, elapsed) << '\n' << std::flush;
    }
}

}  // namespace cli
