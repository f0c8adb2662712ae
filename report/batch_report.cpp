/*
 * Collects receipts one at a time and renders them as a single HTML page with its style and SVG
 * charts inline. BatchReport::add() feeds every receipt to the tally but copies only a limited
 * number of rows into two lists; html() reads that state without changing it. Time and run-time
 * counts are first reduced to labelled pairs, and the same pairs feed a chart and the table beside
 * it, so the two agree. Rows hold raw text that is escaped when the page is put together, so a new
 * field has to pass through htmlEscaped() there.
 */
#include "report/batch_report.h"

#include <QDateTime>
#include <QFont>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "charts/bar_chart.h"

namespace report {
namespace {

// Two weeks of hours fit a chart a page wide; longer spans are drawn by day.
constexpr std::size_t kMaxTimeBars = 14 * 24;
// An upper limit, not a fixed number: runTimeBins() widens its bins until the whole range fits.
constexpr std::size_t kMaxRunTimeBins = 20;
constexpr QSize kChartSize{900, 320};

const char* outcomeWord(records::Outcome outcome) {
    switch (outcome) {
        case records::Outcome::Passed:
            return "PASSED";
        case records::Outcome::Unchanged:
            return "UNCHANGED";
        case records::Outcome::Failed:
            return "FAILED";
    }
    return "";
}

// These names must match the colour rules in kStyle; html() puts them into the class attribute of
// each receipt's outcome.
const char* outcomeClass(records::Outcome outcome) {
    switch (outcome) {
        case records::Outcome::Passed:
            return "passed";
        case records::Outcome::Unchanged:
            return "unchanged";
        case records::Outcome::Failed:
            return "failed";
    }
    return "";
}

std::string percent(int part, int whole) {
    // With nothing to divide by, a dash is shown instead of a misleading 0 %. Otherwise 7 of 8
    // gives "87.5 %".
    if (whole == 0) return "–";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * part / whole);
    return text;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "identify 0.1 s · firmware skipped · apply failed 2.0 s": a result is named when not ok.
std::string stepsText(const records::Receipt& receipt) {
    std::string text;
    for (const auto& step : receipt.steps) {
        // The separator goes in front of each step but the first, so the text never ends in one.
        if (!text.empty()) text += " · ";
        text += step.name;
        if (step.result != records::kResultOk) text += " " + step.result;
        if (step.result != "skipped") text += " " + fixed(step.seconds, 1) + " s";
    }
    return text;
}

// Eleven characters cover yyyy-MM-dd and the T after it. Requiring more than eleven also
// guarantees that html() has a time left to show when it cuts the date off with substr(11);
// shorter strings count as different days and are shown whole.
bool sameDay(const std::string& a, const std::string& b) {
    return a.size() > 11 && b.size() > 11 && a.compare(0, 11, b, 0, 11) == 0;
}

// The chart as inline SVG, without the XML declaration that only a file needs.
std::string chartSvg(const std::vector<std::pair<std::string, int>>& counts,
                     const QString& horizontal, const QString& vertical, const QString& title) {
    std::vector<double> values;
    std::vector<QString> labels;
    for (const auto& [label, count] : counts) {
        labels.push_back(QString::fromStdString(label));
        values.push_back(count);
    }
    // The bars are laid out for the plot area inside the chart, which is smaller than the chart
    // size by the room for titles and labels.
    const QRect plot = charts::plotArea(kChartSize);
    charts::BarChart chart = charts::categoryChart(values, labels, plot.width(), plot.height());
    chart.horizontalTitle = horizontal;
    chart.verticalTitle = vertical;
    chart.emptyText = QStringLiteral("No receipts");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QByteArray svg =
        charts::svg(chart, kChartSize, title,
                    title + QStringLiteral(": the table beside it has the same numbers"), font);
    std::string text = svg.toStdString();
    // Erasing up to the tag leaves it at the very start; if no tag is found the text stays as it
    // is.
    if (const auto start = text.find("<svg"); start != std::string::npos) text.erase(0, start);
    // Scales with the page, for print and narrow windows.
    if (const auto open = text.find("<svg"); open != std::string::npos) {
        // The offset of 4 is the length of "<svg", so the attributes land directly after the tag
        // name. The class is what the svg.chart rule in kStyle selects to stretch the drawing to
        // its container.
        text.insert(open + 4, " role=\"img\" class=\"chart\"");
    }
    return text;
}

// Keys come from receipts and are escaped here; the two headings go in as they are, so they must
// be plain literals.
std::string countTable(const std::vector<std::pair<std::string, int>>& counts,
                       const char* keyHeading, const char* countHeading) {
    std::string html = "<table><thead><tr><th>" + std::string(keyHeading) + "</th><th>" +
                       countHeading + "</th></tr></thead><tbody>";
    for (const auto& [key, count] : counts) {
        html += "<tr><td>" + htmlEscaped(key) + "</td><td class=\"n\">" + std::to_string(count) +
                "</td></tr>";
    }
    return html + "</tbody></table>";
}

// Unchanged readers count towards the yield: 8 passed, 1 unchanged and 1 failed out of 10 give
// "90.0 %". Rows come out sorted by key because the map is.
std::string outcomeTable(const std::map<std::string, records::OutcomeCount>& rows,
                         const char* keyHeading) {
    std::string html = "<table><thead><tr><th>" + std::string(keyHeading) +
                       "</th><th>Passed</th><th>Unchanged</th><th>Failed</th><th>Yield</th></tr>"
                       "</thead><tbody>";
    for (const auto& [key, count] : rows) {
        html += "<tr><td>" + htmlEscaped(key) + "</td><td class=\"n\">" +
                std::to_string(count.passed) + "</td><td class=\"n\">" +
                std::to_string(count.unchanged) + "</td><td class=\"n\">" +
                std::to_string(count.failed) + "</td><td class=\"n\">" +
                percent(count.passed + count.unchanged, count.total()) + "</td></tr>";
    }
    return html + "</tbody></table>";
}

// Takes finished markup for both parts and escapes nothing. The plot and numbers sit side by side
// on a wide screen, wrap on a narrow one and stack in print, all through the class names in
// kStyle.
std::string figure(const std::string& svg, const std::string& table) {
    return "<div class=\"figure\"><div class=\"plot\">" + svg + "</div><div class=\"numbers\">" +
           table + "</div></div>";
}

// Keeps the map's key order, so bars and table rows are sorted by name, not by count.
std::vector<std::pair<std::string, int>> pairsOf(const std::map<std::string, int>& counts) {
    return {counts.begin(), counts.end()};
}

std::string readersPerHour(const records::BatchTally& tally) {
    const QDateTime first =
        QDateTime::fromString(QString::fromStdString(tally.firstStarted), Qt::ISODateWithMs);
    const QDateTime last =
        QDateTime::fromString(QString::fromStdString(tally.lastEnded), Qt::ISODateWithMs);
    // Times that do not parse, and a span of zero or less, give a dash; this also keeps the
    // division below away from zero.
    if (!first.isValid() || !last.isValid() || first.msecsTo(last) <= 0) return "–";
    // The span is wall-clock time from the first start to the last end, pauses included: 90
    // readers over 5,400,000 ms, or 1.5 hours, give "60.0".
    const double hours = static_cast<double>(first.msecsTo(last)) / 3'600'000.0;
    return fixed(tally.all.total() / hours, 1);
}

// Embedded in the page's head, so the report needs no stylesheet beside it. The class names are
// shared with outcomeClass(), figure(), chartSvg() and html(); renaming one here without its
// counterpart silently drops the styling.
constexpr const char* kStyle = R"(
body { font-family: "DejaVu Sans", sans-serif; font-size: 14px; color: #111; margin: 24px; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 2px solid #ccc; }
p.meta { color: #444; margin: 2px 0; }
table { border-collapse: collapse; margin: 4px 0; }
th, td { border: 1px solid #bbb; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #eee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.summary td { font-size: 16px; }
.figure { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
.plot { flex: 1 1 560px; max-width: 900px; }
svg.chart { width: 100%; height: auto; }
.passed { color: #0a6b1f; } .unchanged { color: #2b4f9e; } .failed { color: #a4141b; }
details { margin: 0 0 2px 0; font-size: 13px; }
details summary { font-family: "DejaVu Sans Mono", monospace; cursor: pointer; }
details[open] { margin-bottom: 8px; }
b.passed, b.unchanged, b.failed { font-weight: bold; }
.note { background: #fff6d8; border: 1px solid #e2c766; padding: 6px 10px; }
@page { size: A4; margin: 12mm; }
@media print {
  body { margin: 0; font-size: 11px; }
  .figure { display: block; }
  .plot { max-width: 100%; }
  h2 { break-after: avoid; }
  table, .figure { break-inside: auto; }
  tr { break-inside: avoid; }
}
)";

}  // namespace

// Replaces the five characters that have a meaning in markup, quotes included, so the result fits
// element text and quoted attribute values alike. Each input character is looked at once, so the
// ampersands of the entities written here are not escaped again. Calling it twice on the same text
// would do that and show the entities to the reader. Bytes of multi-byte UTF-8 characters match no
// case and pass through unchanged.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Turns the sparse hourly counts into an unbroken row of bars, so that hours or days in which
// nothing ended appear as zero instead of vanishing from the time axis. The step is an hour unless
// that would need more than maxBars bars, and then a day. An empty map gives no bars.
std::vector<std::pair<std::string, int>> finishedOverTime(
    const std::map<std::string, records::OutcomeCount>& perHour, std::size_t maxBars) {
    std::vector<std::pair<std::string, int>> bars;
    if (perHour.empty()) return bars;
    const auto hourOf = [](const std::string& key) {
        // A key holds the date and hour only, so minutes, seconds and the UTC mark are added to
        // make a complete ISO time.
        return QDateTime::fromString(QString::fromStdString(key) + QStringLiteral(":00:00Z"),
                                     Qt::ISODate);
    };
    const QDateTime first = hourOf(perHour.begin()->first);
    const QDateTime last = hourOf(perHour.rbegin()->first);
    // Without two usable ends there is no axis to fill, so each key becomes a bar of its own under
    // its raw name.
    if (!first.isValid() || !last.isValid()) {
        for (const auto& [key, count] : perHour) bars.emplace_back(key, count.total());
        return bars;
    }
    // Both end hours count, hence the one added: from 06 to 09 is a difference of 3 but 4 bars.
    // With a limit of 336, a span of 336 hours is still drawn by hour and one of 337 by day.
    const auto hours = static_cast<std::size_t>(first.secsTo(last) / 3600) + 1;
    const bool byDay = hours > maxBars;
    const int step = byDay ? 86400 : 3600;
    const QString format = byDay ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-ddTHH");
    // Day bars start at midnight UTC of the first day, not at the first hour, so that each bar
    // covers a calendar day. UTC has no clock changes, so adding 86400 seconds lands on the next
    // midnight.
    QDateTime at = byDay ? QDateTime(first.date(), QTime(0, 0), Qt::UTC) : first;
    // Shared by all the bars and moved only forwards: the keys are in time order, so one pass puts
    // each count into exactly one bar.
    auto next = perHour.begin();
    while (at <= last) {
        const QDateTime end = at.addSecs(step);
        int count = 0;
        for (; next != perHour.end(); ++next) {
            const QDateTime hour = hourOf(next->first);
            // A key in the middle that does not parse is counted in the current bar. Its receipts
            // stay in the sum, and it cannot hold up the keys after it.
            if (hour.isValid() && hour >= end) break;
            count += next->second.total();
        }
        // The hour form is cut up by position: characters 5 to 9 are month and day, and from 11 on
        // comes the hour. A change of format has to change these offsets as well.
        const std::string label = at.toString(format).toStdString();
        // "12-21 06:00": the year is in the page's first and last times.
        bars.emplace_back(byDay ? label : label.substr(5, 5) + " " + label.substr(11) + ":00",
                          count);
        at = end;
    }
    return bars;
}

// Groups whole seconds into at most maxBins bins of equal width, starting at the shortest run
// time. maxBins must be greater than zero, since the span is divided by it.
std::vector<std::pair<std::string, int>> runTimeBins(const std::map<int, int>& histogram,
                                                     std::size_t maxBins) {
    std::vector<std::pair<std::string, int>> bins;
    if (histogram.empty()) return bins;
    const int low = histogram.begin()->first;
    const int high = histogram.rbegin()->first;
    const int span = high - low + 1;
    // Rounding up keeps the number of bins within the limit. Run times from 12 to 70 s span 59
    // values; 59 / 20 is 2.95, so the width is 3 and 20 bins result, from "12–14 s" to "69–71 s".
    // The last label can therefore reach past the longest run.
    const int width = std::max(
        1, static_cast<int>(std::ceil(static_cast<double>(span) / static_cast<double>(maxBins))));
    for (int from = low; from <= high; from += width) {
        int count = 0;
        // Starts at the first run time inside the bin; a bin without any keeps its count of 0 and
        // is still added, so gaps stay visible.
        for (auto it = histogram.lower_bound(from);
             it != histogram.end() && it->first < from + width; ++it) {
            count += it->second;
        }
        const std::string label =
            width == 1 ? std::to_string(from) + " s"
                       : std::to_string(from) + "–" + std::to_string(from + width - 1) + " s";
        bins.emplace_back(label, count);
    }
    return bins;
}

// Every receipt is counted, but rows are kept only up to kListedReceipts in each list, which
// bounds the memory and the page size however many receipts are added. Failures have their own
// limit, so one that comes after the general list is full can still be shown. Rows keep the order
// in which receipts were added.
void BatchReport::add(const records::Receipt& receipt) {
    tally_.add(receipt);
    const records::Outcome outcome = records::outcomeOf(receipt);
    const bool keepListed = listed_.size() < kListedReceipts;
    const bool keepFailed = outcome == records::Outcome::Failed && failed_.size() < kListedReceipts;
    // Returns before the row is built, so a receipt beyond both limits costs no string copies.
    if (!keepListed && !keepFailed) return;
    // Absent optional texts become empty strings, which html() later tests to decide whether to
    // show them.
    Listed row{receipt.uuid,
               receipt.station,
               receipt.slot,
               receipt.started,
               receipt.ended,
               outcome,
               receipt.failedStep.value_or(""),
               receipt.message.value_or(""),
               receipt.reason.value_or(""),
               records::readerVersionName(receipt.readerBefore),
               records::readerVersionName(receipt.readerAfter),
               stepsText(receipt),
               receipt.differences.size(),
               std::nullopt};
    // The index this row is about to get in listed_, so it has to be taken before the push below.
    // html() uses it as the link target; a failed row without it gets no link.
    if (keepListed) row.listedAs = listed_.size();
    // Copied into failed_ first, because the move on the next line leaves the row's strings
    // unspecified.
    if (keepFailed) failed_.push_back(row);
    if (keepListed) listed_.push_back(std::move(row));
}

std::string BatchReport::html(const ReportHeading& heading) const {
    const records::OutcomeCount& all = tally_.all;
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Batch report: " +
        htmlEscaped(heading.selection) + "</title><style>" + kStyle + "</style></head><body>";
    page += "<h1>Batch report</h1><p class=\"meta\">" + htmlEscaped(heading.selection) +
            "</p><p class=\"meta\">Receipts from " + htmlEscaped(heading.source) + ", made " +
            htmlEscaped(heading.generated) + " by quellmark-cli " +
            htmlEscaped(heading.toolVersion) + "</p>";
    // An empty selection ends the page here with a note, before any chart or table is built from
    // empty counts.
    if (all.total() == 0) {
        page += "<p class=\"note\" id=\"no-receipts\">No receipts match this selection.</p>";
        return page + "</body></html>\n";
    }

    page += "<h2 id=\"yield\">Yield</h2><table class=\"summary\"><tbody>";
    // Writes the value unescaped, so text taken from receipts has to be escaped by the caller, as
    // the two time rows do.
    const auto summaryRow = [&page](const char* name, const std::string& value,
                                    const char* cls = "") {
        page += std::string("<tr><th>") + name + "</th><td class=\"n " + cls + "\">" + value +
                "</td></tr>";
    };
    summaryRow("Readers", std::to_string(all.total()));
    summaryRow("Passed", std::to_string(all.passed), "passed");
    summaryRow("Unchanged", std::to_string(all.unchanged), "unchanged");
    summaryRow("Failed", std::to_string(all.failed), "failed");
    summaryRow("Yield (passed and unchanged)", percent(all.passed + all.unchanged, all.total()));
    summaryRow("First started", htmlEscaped(tally_.firstStarted));
    summaryRow("Last ended", htmlEscaped(tally_.lastEnded));
    summaryRow("Readers per hour", readersPerHour(tally_));
    page += "</tbody></table>";

    const auto overTime = finishedOverTime(tally_.perHour, kMaxTimeBars);
    // finishedOverTime() does not return the step it chose, so it is read from the first label:
    // hour labels such as "12-21 06:00" contain a colon and day labels do not. Changing either
    // label format breaks this test, and with it the heading, axis title and table heading.
    const bool byDay = !overTime.empty() && overTime.front().first.find(':') == std::string::npos;
    const QString timeUnit = byDay ? QStringLiteral("day (UTC)") : QStringLiteral("hour (UTC)");
    page += std::string("<h2 id=\"per-hour\">Readers finished per ") + (byDay ? "day" : "hour") +
            "</h2>";
    page += figure(
        chartSvg(overTime, QStringLiteral("Ended in the ") + timeUnit, QStringLiteral("Readers"),
                 QStringLiteral("Readers finished per ") + timeUnit),
        countTable(overTime, byDay ? "Day (UTC)" : "Hour (UTC)", "Readers"));

    const auto steps = pairsOf(tally_.failuresByStep);
    page += "<h2 id=\"failures-by-step\">Failures by step</h2>";
    page += figure(chartSvg(steps, QStringLiteral("Step that failed"), QStringLiteral("Readers"),
                            QStringLiteral("Failures by step")),
                   countTable(steps, "Step", "Failed"));

    page +=
        "<h2 id=\"by-station\">Results by station</h2>" + outcomeTable(tally_.byStation, "Station");
    page +=
        "<h2 id=\"by-slot\">Results by slot</h2>" + outcomeTable(tally_.bySlot, "Station / slot");

    page +=
        "<h2 id=\"firmware\">Firmware versions</h2><div class=\"figure\"><div>"
        "<h3>Before</h3>" +
        countTable(pairsOf(tally_.firmwareBefore), "Reader", "Readers") +
        "</div><div><h3>After</h3>" +
        countTable(pairsOf(tally_.firmwareAfter), "Reader", "Readers") + "</div></div>";

    // Binned once and used for both the chart and its table, so their rows match bar for bar.
    const auto times = runTimeBins(tally_.runSecondsHistogram, kMaxRunTimeBins);
    page += "<h2 id=\"run-times\">Run times</h2>";
    page += figure(chartSvg(times, QStringLiteral("Seconds from start to end"),
                            QStringLiteral("Readers"), QStringLiteral("Run times")),
                   countTable(times, "Run time", "Readers"));

    page += "<h2 id=\"failed\">Failed receipts</h2>";
    if (failed_.empty()) {
        page += "<p>None.</p>";
    } else {
        page +=
            "<table><thead><tr><th>Receipt</th><th>Slot</th><th>Ended</th><th>Step</th>"
            "<th>Message</th><th>Reason</th></tr></thead><tbody>";
        for (const Listed& r : failed_) {
            const std::string uuid = htmlEscaped(r.uuid);
            // Only a receipt that also has a row in the full list gets a link, since otherwise the
            // page would hold no element with that id.
            const std::string cell =
                r.listedAs ? "<a href=\"#r" + std::to_string(*r.listedAs) + "\">" + uuid + "</a>"
                           : uuid;
            page += "<tr><td>" + cell + "</td><td>" + htmlEscaped(r.station + " / " + r.slot) +
                    "</td><td>" + htmlEscaped(r.ended) + "</td><td>" + htmlEscaped(r.failedStep) +
                    "</td><td>" + htmlEscaped(r.message) + "</td><td>" + htmlEscaped(r.reason) +
                    "</td></tr>";
        }
        page += "</tbody></table>";
        // The tally counts all failures while failed_ stops at its limit, so a difference between
        // them means the table is cut short and the page says so.
        if (static_cast<int>(failed_.size()) < all.failed) {
            page += "<p class=\"note\">The first " + std::to_string(failed_.size()) + " of " +
                    std::to_string(all.failed) + " failed receipts are listed.</p>";
        }
    }

    page += "<h2 id=\"receipts\">Every receipt</h2>";
    // The same comparison for the full list; the note also tells that the counts above it are not
    // limited.
    if (listed_.size() < static_cast<std::size_t>(all.total())) {
        page += "<p class=\"note\">The first " + std::to_string(listed_.size()) + " of " +
                std::to_string(all.total()) +
                " receipts are listed here; the charts and their tables above count every one.</p>";
    }
    // A line each, the details folded under it: ten thousand of them stay within a few
    // megabytes.
    for (std::size_t k = 0; k < listed_.size(); ++k) {
        const Listed& r = listed_[k];
        // The id is the row's index in listed_, the same number add() stored in listedAs, so the
        // links from the failed table depend on listed_ keeping its order. An end on the same day
        // as the start is shown without its date, while a run past midnight keeps both dates.
        page += "<details id=\"r" + std::to_string(k) + "\"><summary>" + htmlEscaped(r.uuid) + " " +
                htmlEscaped(r.slot) + " <b class=\"" + outcomeClass(r.outcome) + "\">" +
                outcomeWord(r.outcome) + "</b> " + htmlEscaped(r.started) + " – " +
                htmlEscaped(sameDay(r.started, r.ended) ? r.ended.substr(11) : r.ended) +
                "</summary>" + htmlEscaped(r.station) + " · " + htmlEscaped(r.readerBefore) +
                " → " + htmlEscaped(r.readerAfter) + " · " + std::to_string(r.differences) +
                " changed<br>" + htmlEscaped(r.steps);
        // A receipt without a failed step gets no failure line, and its message is then not shown
        // here.
        if (!r.failedStep.empty()) {
            page += "<br>failed at " + htmlEscaped(r.failedStep) + ": " + htmlEscaped(r.message);
            if (!r.reason.empty()) page += " (" + htmlEscaped(r.reason) + ")";
        }
        page += "</details>\n";
    }
    return page + "</body></html>\n";
}

}  // namespace report
