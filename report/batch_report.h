#pragma once

// The batch report: one self-contained HTML page (no scripts, fonts or pictures from outside;
// prints on A4) of the receipts a filter selects. Receipts are added one at a time, so that a
// year of them is read as a stream; only the first kListedReceipts are kept to be listed, the
// rest count in the charts and their tables. Painting the charts needs a QGuiApplication.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/batch_tally.h"
#include "records/receipt.h"

namespace report {

// Past this the page would grow beyond a few megabytes; the charts count every receipt.
inline constexpr std::size_t kListedReceipts = 10000;

struct ReportHeading {
    std::string selection;  // what the filter selected, e.g. "batch order 4711, since ..."
    std::string source;     // where the receipts were read: a file or a server's address
    std::string generated;  // UTC time the page was made
    std::string toolVersion;
};

class BatchReport {
public:
    void add(const records::Receipt& receipt);
    std::string html(const ReportHeading& heading) const;
    std::size_t receipts() const { return static_cast<std::size_t>(tally_.all.total()); }

private:
    // What the list and the failure table show of a receipt.
    struct Listed {
        std::string uuid;
        std::string station;
        std::string slot;
        std::string started;
        std::string ended;
        records::Outcome outcome;
        std::string failedStep;
        std::string message;
        std::string reason;
        std::string readerBefore;
        std::string readerAfter;
        std::string steps;
        std::size_t differences = 0;
        std::optional<std::size_t> listedAs;  // its place in the list, when it is listed
    };

    records::BatchTally tally_;
    std::vector<Listed> listed_;
    std::vector<Listed> failed_;
};

// Text as HTML character data or an attribute value: & < > " ' become references.
std::string htmlEscaped(std::string_view text);

// The hours from the first to the last of `perHour`'s keys ("2026-12-21T06"), every hour in
// between included with nothing; by day ("2026-12-21") when that would be more than
// `maxBars` hours. Pairs of label and count.
std::vector<std::pair<std::string, int>> finishedOverTime(
    const std::map<std::string, records::OutcomeCount>& perHour, std::size_t maxBars);

// The run times gathered into at most `maxBins` bins of whole seconds, each labelled
// "low–high s"; from the histogram of whole seconds.
std::vector<std::pair<std::string, int>> runTimeBins(const std::map<int, int>& histogram,
                                                     std::size_t maxBins);

}  // namespace report
