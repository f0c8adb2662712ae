/*
 * Keeps one row per distinct tag line, counts its reads and works out how often it was read
 * lately, then turns rows into display and CSV texts. TagList::add finds the row through a hash
 * index and feeds each read to two ring counters, one for the row and one for the whole list. The
 * free functions below it only read: they compare shown values, split lines into columns and
 * format text. Times come from the caller throughout.
 */
#include "tags/tag_list.h"

#include <cstdio>
#include <limits>

namespace tags {

namespace {

// 1234 ms lies in slot 2, -1 ms in slot -1 and -501 ms in slot -2. Plain division would round
// towards zero and put -1 ms into slot 0 along with the first positive times.
int64_t slotOf(Millis time) {
    const int64_t ms = time.count();
    const int64_t slot = kRateSlot.count();
    // Floor division: times before the clock's epoch keep their order too.
    return ms >= 0 ? ms / slot : -((-ms + slot - 1) / slot);
}

// The remainder of a negative slot is negative in C++, so the slot count is added before the
// second remainder: slot -1 gives index 19 of 20.
std::size_t ringIndex(int64_t slot) {
    const auto slots = static_cast<int64_t>(kRateSlots);
    return static_cast<std::size_t>(((slot % slots) + slots) % slots);
}

void appendField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

// The ring holds the 20 slots ending at newestSlot_. A newer read moves that end forward, a
// slightly late one still counts in its own slot: with newest slot 100, slot 81 is kept and slot
// 80 is counted as 100.
template <typename Count>
void RecentReads<Count>::add(Millis now) {
    int64_t slot = slotOf(now);
    if (!any_) {
        newestSlot_ = slot;
        any_ = true;
    } else if (slot > newestSlot_) {
        // The slots passed over since the newest one count nothing.
        const int64_t passed = slot - newestSlot_;
        // Going from slot 100 to 103 clears 101 to 103, whose places still hold counts from 20
        // slots earlier. After a longer gap one full round is enough, so the loop never exceeds 20
        // steps.
        const auto clear =
            static_cast<int64_t>(kRateSlots) < passed ? static_cast<int64_t>(kRateSlots) : passed;
        for (int64_t k = 1; k <= clear; ++k) counts_[ringIndex(newestSlot_ + k)] = 0;
        newestSlot_ = slot;
    } else if (slot <= newestSlot_ - static_cast<int64_t>(kRateSlots)) {
        slot = newestSlot_;  // the clock stepped back beyond the window
    }
    Count& count = counts_[ringIndex(slot)];
    if (count < std::numeric_limits<Count>::max()) ++count;
}

template <typename Count>
double RecentReads<Count>::perSecond(Millis now) const {
    if (!any_) return 0;
    // A time before the newest slot is treated as that slot, so a clock that stepped back does not
    // hide the latest reads.
    const int64_t nowSlot = slotOf(now) < newestSlot_ ? newestSlot_ : slotOf(now);
    uint64_t sum = 0;
    // Only slots up to the newest hold counts, and none older than the window before it.
    for (int64_t slot = nowSlot - static_cast<int64_t>(kRateSlots) + 1; slot <= newestSlot_;
         ++slot) {
        sum += counts_[ringIndex(slot)];
    }
    return static_cast<double>(sum) * 1000.0 / static_cast<double>(kRateWindow.count());
}

// The member bodies are in this source file, so a counter of another type needs its own line here
// to link.
template class RecentReads<uint16_t>;
template class RecentReads<uint32_t>;

TagList::Added TagList::add(std::string_view line, Millis now) {
    // The index offered is the one a new row will get, so it must be taken before push_back. For a
    // known line try_emplace changes nothing and returns the stored index.
    auto [entry, inserted] = index_.try_emplace(std::string(line), rows_.size());
    if (inserted) {
        TagRow row;
        row.line = &entry->first;
        row.firstSeen = now;
        rows_.push_back(row);
    }
    TagRow& row = rows_[entry->second];
    ++row.reads;
    // The first read sets the time whatever its value; later ones only move it forward.
    if (now > row.lastSeen || row.reads == 1) row.lastSeen = now;
    row.recent.add(now);
    ++totalReads_;
    recent_.add(now);
    return {entry->second, inserted};
}

void TagList::clear() {
    // The rows go first because they point at keys owned by the index.
    rows_.clear();
    index_.clear();
    totalReads_ = 0;
    recent_ = {};
}

bool isGone(const TagRow& row, Millis now) {
    // Exactly 5000 ms already counts as gone; a `now` before the last read does not.
    return now - row.lastSeen >= kGoneAfter;
}

ShownTagValues shownValuesOf(const TagRow& row, Millis now) {
    return {row.reads, row.lastSeen, isGone(row, now), rateText(row.recent.perSecond(now))};
}

ChangedCells changedCells(const ShownTagValues& drawn, const ShownTagValues& now) {
    // The order follows ChangedCells, where the rate comes before the greying, unlike in
    // ShownTagValues.
    return {drawn.reads != now.reads, drawn.lastSeen != now.lastSeen, drawn.rate != now.rate,
            drawn.gone != now.gone};
}

std::string lineText(std::span<const uint32_t> words) {
    std::string text;
    for (uint32_t word : words) {
        const auto byte = static_cast<unsigned char>(word & 0xFF);
        if (byte == 0 || byte == '\r' || byte == '\n') break;
        text += static_cast<char>(byte);
    }
    return text;
}

TagColumns columnsOf(std::string_view line, ReadingMode mode) {
    switch (mode) {
        case ReadingMode::Epc:
            return {line, {}};
        case ReadingMode::Tid:
            return {{}, line};
        case ReadingMode::EpcAndTid:
        case ReadingMode::None:
            break;
    }
    // 48 characters split into 24 and 24; up to 24 all go to the EPC. The results are views into
    // `line` and last only as long as its characters.
    if (line.size() <= kPartLength) return {line, {}};
    return {line.substr(0, kPartLength), line.substr(kPartLength)};
}

std::string rateText(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", perSecond);
    return text;
}

std::string csvText(std::span<const std::string> header, std::span<const TagRowTexts> rows) {
    std::string out;
    const auto endLine = [&out] { out += "\r\n"; };
    for (std::size_t k = 0; k < header.size(); ++k) {
        if (k > 0) out += ',';
        appendField(out, header[k]);
    }
    endLine();
    for (const TagRowTexts& row : rows) {
        for (std::string_view field : {std::string_view(row.epc), std::string_view(row.tid),
                                       std::string_view(row.cardNumber)}) {
            appendField(out, field);
            out += ',';
        }
        out += std::to_string(row.reads);
        out += ',';
        appendField(out, row.firstSeen);
        out += ',';
        appendField(out, row.lastSeen);
        out += ',';
        out += rateText(row.perSecond);
        endLine();
    }
    return out;
}

}  // namespace tags
