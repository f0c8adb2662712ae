#pragma once

// The tag list: every distinct tag line the reading loop has read, with its read count, when
// it was first and last seen and how often it answered lately. Pure values, no Qt; one
// owner at a time (the window's thread), no locking of its own.
//
// Times are milliseconds on a clock the caller chooses and hands in; the list never reads a
// clock. A clock that steps back is taken as "no time has passed".

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tags/card_number.h"

namespace tags {

using Millis = std::chrono::milliseconds;

// Reads per second are counted over this window, in slots of kRateSlot.
inline constexpr Millis kRateWindow{10000};
inline constexpr Millis kRateSlot{500};
inline constexpr std::size_t kRateSlots = kRateWindow / kRateSlot;
// A tag not seen for this long is shown greyed: it has probably left the field.
inline constexpr Millis kGoneAfter{5000};

// Read counts of the last kRateWindow, one count per slot. Counts saturate instead of
// wrapping, so a flood can only understate a rate.
template <typename Count>
class RecentReads {
public:
    void add(Millis now);
    // Reads in the slots that lie within the window ending at `now`, per second.
    double perSecond(Millis now) const;

private:
    std::array<Count, kRateSlots> counts_{};
    int64_t newestSlot_ = 0;
    bool any_ = false;
};

struct TagRow {
    // The line as the reader sent it, without its line end: normally EPC and TID as 48
    // hexadecimal digits, but any bytes the loop passed on (as Latin-1 characters).
    const std::string* line = nullptr;
    uint64_t reads = 0;
    Millis firstSeen{0};
    Millis lastSeen{0};
    RecentReads<uint16_t> recent;
};

class TagList {
public:
    struct Added {
        std::size_t row = 0;  // index into rows()
        bool isNew = false;   // the row was appended by this call
    };
    Added add(std::string_view line, Millis now);
    void clear();

    // In the order the tags were first seen; a row's index never changes until clear().
    const std::vector<TagRow>& rows() const { return rows_; }
    uint64_t totalReads() const { return totalReads_; }
    double totalPerSecond(Millis now) const { return recent_.perSecond(now); }

private:
    // Node-based: the rows point at their keys, which stay put when the table grows.
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<TagRow> rows_;
    uint64_t totalReads_ = 0;
    RecentReads<uint32_t> recent_;
};

bool isGone(const TagRow& row, Millis now);

// What a row shows that changes while the tags are read: a refresh redraws only the cells
// whose value differs from the one drawn at the refresh before.
struct ShownTagValues {
    uint64_t reads = 0;
    Millis lastSeen{0};
    bool gone = false;
    std::string rate;  // as rateText writes it
};
ShownTagValues shownValuesOf(const TagRow& row, Millis now);

struct ChangedCells {
    bool reads = false;
    bool lastSeen = false;
    bool rate = false;
    bool wholeRow = false;  // greyed or no longer greyed: every cell's colour changes
    bool any() const { return reads || lastSeen || rate || wholeRow; }
    bool operator==(const ChangedCells&) const = default;
};
ChangedCells changedCells(const ShownTagValues& drawn, const ShownTagValues& now);

// The text of a line the loop read: its words up to the line end (CR, LF) or the first zero
// word, each word's low byte as one Latin-1 character. Words beyond the span count as absent.
std::string lineText(std::span<const uint32_t> words);

// How a line splits into the EPC and TID columns under the reading mode the tags page is in:
// EPC+TID (and "Not output") gives the first 24 characters and the rest, EPC the whole line
// as EPC, TID the whole line as TID. A line of another length is split the same way, never
// padded or cut beyond that.
struct TagColumns {
    std::string_view epc;
    std::string_view tid;
};
TagColumns columnsOf(std::string_view line, ReadingMode mode);

// The row's texts as the table and the CSV file show them, made by the caller (the card
// number and the times depend on the window's settings and locale).
struct TagRowTexts {
    std::string epc;
    std::string tid;
    std::string cardNumber;
    uint64_t reads = 0;
    std::string firstSeen;
    std::string lastSeen;
    double perSecond = 0;
};

// Reads per second with one decimal, as both the table and the CSV file write it.
std::string rateText(double perSecond);

// A CSV file of the rows: the header, then one line per row, fields separated by "," and
// lines ended by CR LF. A field holding a comma, a quote, CR or LF is quoted, its quotes
// doubled. UTF-8 in, UTF-8 out.
std::string csvText(std::span<const std::string> header, std::span<const TagRowTexts> rows);

}  // namespace tags
