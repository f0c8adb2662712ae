#pragma once

// What a batch report counts, gathered one receipt at a time so that a year of receipts is
// read as a stream: memory grows with the hours, steps, stations, slots and versions seen,
// never with the receipts. Pure, any thread.

#include <map>
#include <string>

#include "records/receipt.h"

namespace records {

// A receipt's outcome as the station's line says it.
enum class Outcome { Passed, Unchanged, Failed };
// Unchanged: ok, nothing differed and a step was not needed (the reader was already as the
// job wants). Any other ok is passed.
Outcome outcomeOf(const Receipt& receipt);

struct OutcomeCount {
    int passed = 0;
    int unchanged = 0;
    int failed = 0;
    int total() const { return passed + unchanged + failed; }
    void add(Outcome outcome);
    friend bool operator==(const OutcomeCount&, const OutcomeCount&) = default;
};

// The reader as every output names it: "R260, firmware 3.1"; "none" without an answer.
std::string readerVersionName(const std::optional<ReaderAnswer>& reader);

// Seconds from a receipt's start to its end; nullopt when either time cannot be read or the
// end is before the start.
std::optional<double> runSeconds(const Receipt& receipt);

struct BatchTally {
    OutcomeCount all;
    std::map<std::string, OutcomeCount> perHour;  // "2026-12-21T06": receipts that ended then
    std::map<std::string, int> failuresByStep;    // the failed step, "(none)" when unnamed
    std::map<std::string, OutcomeCount> byStation;
    std::map<std::string, OutcomeCount> bySlot;  // "station / slot"
    std::map<std::string, int> firmwareBefore;   // readerVersionName -> receipts
    std::map<std::string, int> firmwareAfter;
    std::map<int, int> runSecondsHistogram;  // whole seconds -> receipts
    std::string firstStarted;                // the earliest start, the latest end
    std::string lastEnded;

    void add(const Receipt& receipt);
};

}  // namespace records
