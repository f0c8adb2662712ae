/*
 * Adds up receipts into counts by outcome, hour, station, slot, firmware and run time.
 * BatchTally::add() has outcomeOf() judge a receipt once and uses that verdict for each count that
 * depends on it. Receipts may come in any order, but one added twice counts twice.
 */
#include "records/batch_tally.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cmath>

#include "configuration/reader_kind.h"

namespace records {
namespace {

std::optional<QDateTime> utcTime(const std::string& text) {
    const QDateTime time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    return time;
}

}  // namespace

// Unchanged needs both a skipped step and no differences; a good receipt with a skipped step and a
// difference is Passed.
Outcome outcomeOf(const Receipt& receipt) {
    if (receipt.result != kResultOk) return Outcome::Failed;
    const bool skipped = std::any_of(receipt.steps.begin(), receipt.steps.end(),
                                     [](const Step& step) { return step.result == "skipped"; });
    return receipt.differences.empty() && skipped ? Outcome::Unchanged : Outcome::Passed;
}

void OutcomeCount::add(Outcome outcome) {
    switch (outcome) {
        case Outcome::Passed:
            ++passed;
            break;
        case Outcome::Unchanged:
            ++unchanged;
            break;
        case Outcome::Failed:
            ++failed;
            break;
    }
}

std::string readerVersionName(const std::optional<ReaderAnswer>& reader) {
    if (!reader) return "none";
    return configuration::readerName(reader->model) + ", firmware " +
           configuration::versionHexText(reader->version);
}

std::optional<double> runSeconds(const Receipt& receipt) {
    const auto started = utcTime(receipt.started);
    const auto ended = utcTime(receipt.ended);
    if (!started || !ended) return std::nullopt;
    const double seconds = static_cast<double>(started->msecsTo(*ended)) / 1000.0;
    // An end before the start gives no duration, which keeps negative seconds out of the
    // histogram.
    if (seconds < 0) return std::nullopt;
    return seconds;
}

void BatchTally::add(const Receipt& receipt) {
    const Outcome outcome = outcomeOf(receipt);
    // The total takes every receipt; the hourly count passes over one whose end time is too short
    // to hold an hour.
    all.add(outcome);
    // The hour as the receipt writes it: "2026-12-21T06" of "2026-12-21T06:02:13.417Z".
    if (receipt.ended.size() >= 13) perHour[receipt.ended.substr(0, 13)].add(outcome);
    if (outcome == Outcome::Failed) ++failuresByStep[receipt.failedStep.value_or("(none)")];
    byStation[receipt.station].add(outcome);
    bySlot[receipt.station + " / " + receipt.slot].add(outcome);
    ++firmwareBefore[readerVersionName(receipt.readerBefore)];
    ++firmwareAfter[readerVersionName(receipt.readerAfter)];
    if (const auto seconds = runSeconds(receipt)) {
        // Whole seconds, rounded down: a run of 12.9 s counts under 12.
        ++runSecondsHistogram[static_cast<int>(std::floor(*seconds))];
    }
    // Compared as text, which follows time as long as the receipts share one format and zone.
    if (firstStarted.empty() || receipt.started < firstStarted) firstStarted = receipt.started;
    if (receipt.ended > lastEnded) lastEnded = receipt.ended;
}

}  // namespace records
