#pragma once

// One reader's provisioning run, as it is stored, exported and handed to the customer. The
// JSON member names are a contract that other systems read: never rename them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

// What the reader answered about itself.
struct ReaderAnswer {
    uint32_t address = 0;
    uint32_t model = 0;
    uint32_t version = 0;
    std::string kind;  // "old-style", "new-style", "neither", "unsupported"
    friend bool operator==(const ReaderAnswer&, const ReaderAnswer&) = default;
};

// The Gen2 and Wiegand report options as the reader answered them, numbers in frame order;
// an option the reader was not asked for is empty.
struct ReaderOptions {
    std::optional<std::vector<int32_t>>
        gen2;  // link frequency code, Miller, session, pilot, Tari, Q, repeat
    std::optional<std::vector<int32_t>> wiegandReport;  // enabled, tag, type, card time, send time
    friend bool operator==(const ReaderOptions&, const ReaderOptions&) = default;
};

struct Difference {
    std::string setting;
    std::string before;
    std::string after;
    friend bool operator==(const Difference&, const Difference&) = default;
};

struct Step {
    std::string name;
    std::string result;  // "ok", "failed", "skipped"
    double seconds = 0;
    friend bool operator==(const Step&, const Step&) = default;
};

inline constexpr const char* kResultOk = "ok";
inline constexpr const char* kResultFailed = "failed";
inline constexpr const char* kResultSkipped = "skipped";  // a step the run did not need

struct Receipt {
    std::string uuid;
    std::string station;
    std::string operatorName;  // "operator" in JSON
    std::string batch;
    std::string slot;
    std::string port;
    std::string started;  // UTC, ISO 8601 with milliseconds
    std::string ended;
    std::optional<ReaderAnswer> readerBefore;
    std::optional<ReaderAnswer> readerAfter;
    std::optional<std::string> adapterSerial;
    std::optional<std::string> job;
    std::optional<std::string> jobSha256;
    std::optional<std::string> parameters;
    std::optional<std::string> parametersSha256;
    std::optional<std::string> firmware;
    std::optional<std::string> firmwareSha256;
    std::string settingsBefore;  // parameter-set text
    std::string settingsAfter;
    std::optional<ReaderOptions> optionsBefore;
    std::optional<ReaderOptions> optionsAfter;
    std::vector<Difference> differences;
    std::optional<std::string> matchValues;  // the readout's CSV text
    std::vector<Step> steps;
    std::string result = kResultFailed;
    std::optional<std::string> failedStep;
    std::optional<std::string> message;
    std::optional<std::string> reason;
    std::string toolVersion;
    friend bool operator==(const Receipt&, const Receipt&) = default;
};

// A fresh random UUID in its 36-character text form.
std::string newUuid();
// Now, in UTC: "2026-12-21T06:02:13.417Z".
std::string utcNow();

// One JSON object on one line (no line end).
std::string toJson(const Receipt& receipt);
// nullopt when `json` is not an object with the receipt's members of the right types.
std::optional<Receipt> fromJson(const std::string& json);

// The settings whose text differs, in the parameter-set file's order of keys; both texts are
// parameter-set files ("[Setting]" and key=value lines).
std::vector<Difference> settingDifferences(const std::string& before, const std::string& after);

// One CSV row per receipt, with a header row; quoted as spreadsheets expect (RFC 4180). A cell
// that begins with "=", "+", "-", "@", a tab or a carriage return gets a leading "'", so a
// spreadsheet shows it as text instead of running it as a formula.
std::string csvHeader();
std::string csvRow(const Receipt& receipt);

}  // namespace records
