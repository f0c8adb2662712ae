/*
 * Builds the job that runs a matching on one port and reports how long it took. The job turns the
 * request into a match mode and hands startMatching an event object that answers its questions
 * from the reader's own record. That object and the job share one more thing, the refusal text,
 * which the job reads back when the start fails. In every mode but single channel a second call
 * then waits for the end.
 */
#include <cstdio>
#include <string>

#include "cli/actions.h"
#include "reader/matching.h"
#include "reader/page_settings.h"
#include "tuning/matching_rules.h"

namespace cli {
namespace {

// The matching writes the settings the page holds; here they are the reader's own, taken from
// the parameter record of the matching's own identification (the window identifies once too),
// with the matching's power.
class ReaderOwnSettings : public reader::WriteEvents {
public:
    // Only a reference is kept, so the side files must outlive this object.
    explicit ReaderOwnSettings(const SideFiles& files) : files_(files) {}

    bool ask(int /*message*/) override { return true; }
    // Fills values_, which is empty until this runs. regionChoice and settings both answer from
    // it, so they need it to have come first.
    void parametersRead(const reader::Identity& reader) override {
        values_ = reader::asLoaded(
            reader::pageTexts(reader::ReaderSettings{reader, {}, {}}, files_.areaIni));
    }
    reader::RegionChoice regionChoice() override {
        return {values_.region.value_or(""), values_.group.value_or(""), false};
    }
    std::optional<reader::WriteSettings> settings(const reader::Identity& reader) override {
        reader::SettingsToWrite toWrite = reader::settingsToWrite(
            values_, reader.kind, files_.areaIni, files_.areaBin, std::nullopt, std::nullopt);
        // The return value can only say that there are no settings, so the reason is kept here for
        // the job to show.
        refusal = toWrite.error;
        if (toWrite.settings) {
            // The power is replaced only once the settings are accepted, so the rest of them stays
            // as the record gave it.
            toWrite.settings->power =
                tuning::matchingPower(values_.power.value_or(0), reader.model, false);
        }
        return toWrite.settings;
    }

    std::string refusal;

private:
    const SideFiles& files_;
    parameter_set::LoadedValues values_;
};

}  // namespace

// The request and the side files are captured by reference and must live until the job has run on
// the last port. Channels win over a frequency when both are given; with neither, the mode stays
// at MatchRequest's default.
PortJob matchJob(const MatchRequest& request, const SideFiles& files) {
    PortJob job;
    job.run = [&request, &files](PortContext& context) -> JobResult {
        reader::MatchRequest match;
        if (!request.channels.empty()) {
            match.mode = reader::MatchMode::SingleChannel;
            std::vector<std::string> entries;
            // channelBytes takes texts, so channels 3 and 12 go in as "3" and "12".
            for (const uint8_t channel : request.channels)
                entries.push_back(std::to_string(channel));
            match.channels = tuning::channelBytes(entries);
        } else if (request.frequencyKhz) {
            match.mode = reader::MatchMode::SingleFrequency;
            match.singleFrequency = tuning::singleFrequency(std::to_string(*request.frequencyKhz));
        }
        ReaderOwnSettings events(files);
        const auto started = std::chrono::steady_clock::now();
        // Lives to the end of the job, so the ticks cover both the start and the wait.
        const ElapsedProgress ticking(context);
        const auto begun = reader::startMatching(context.port(), files.areaIni, match, events,
                                                 context.stopToken());
        if (!begun) {
            // A refusal from the event object says more than the general failure text, so it comes
            // first.
            if (!events.refusal.empty()) return {false, events.refusal};
            return {false, files.failureText(begun.failure())};
        }
        if (match.mode != reader::MatchMode::SingleChannel) {
            context.line("matching");
            const auto matched = reader::awaitMatching(context.port(), context.stopToken());
            if (!matched) return {false, files.failureText(matched.failure())};
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
        if (context.console().json()) {
            // The time goes in without quotes, so 3.5 seconds is the JSON number 3.50.
            context.object(std::string("\"matched\": true, \"seconds\": ") + elapsed);
        } else {
            context.line(files.message(messages::kMatchingFinished) + " (" + elapsed + " s)");
        }
        return {};
    };
    return job;
}

}  // namespace cli
