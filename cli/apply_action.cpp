#include <optional>
#include <string>

#include "cli/actions.h"
#include "configuration/parameter_set_check.h"
#include "data/regular_file.h"
#include "data/side_file.h"
#include "reader/matching.h"
#include "reader/page_settings.h"
#include "reader/verify_written.h"
#include "reader/write_settings.h"

namespace cli {
namespace {

// An empty list means the options were not given, so nothing is passed on. A list that isn't empty
// must hold at least seven values, in the field order of Gen2Options, as the indexing checks no
// length.
std::optional<reader::Gen2Options> gen2Of(const ApplyRequest& request) {
    if (request.gen2.empty()) return std::nullopt;
    const auto& g = request.gen2;
    return reader::Gen2Options{g[0], g[1], g[2], g[3], g[4], g[5], g[6]};
}

// Needs five numbers when not empty. The first is a switch, where 0 gives false and any other
// value true; the other four are passed on unchanged.
std::optional<reader::WiegandReportWrite> reportOf(const ApplyRequest& request) {
    if (request.wiegandReport.empty()) return std::nullopt;
    const auto& w = request.wiegandReport;
    return reader::WiegandReportWrite{w[0] != 0, w[1], w[2], w[3], w[4]};
}

// The write's questions answered from the flags; the values come from the set.
class SetWriteEvents : public reader::WriteEvents {
public:
    SetWriteEvents(const ApplyRequest& request, const parameter_set::LoadedValues& set,
                   const SideFiles& files)
        : request_(request), set_(set), files_(files) {}

    bool ask(int message) override {
        asked = message;
        return message == messages::kAskChangeRegion && request_.confirmRegionChange;
    }
    reader::RegionChoice regionChoice() override {
        return {set_.region.value_or(""), set_.group.value_or(""), request_.unlockRegion};
    }
    // The lock and the question judge the code that will be sent, whatever its name.
    std::optional<int32_t> regionCodeToSend() override {
        return reader::regionCodeOf(files_.areaIni, set_.region.value_or(""));
    }
    std::optional<reader::WriteSettings> settings(const reader::Identity& reader) override {
        kind = reader.kind;
        // The window swaps a Wiegand choice of the other kind of reader for its own (31, 32).
        const std::string wiegand = set_.wiegand.value_or("");
        if (const std::string allowed = configuration::wiegandRefusalFor(reader.kind, wiegand);
            !allowed.empty()) {
            refusal = request_.file + ": Wiegand \"" + wiegand + "\" is not a choice of this " +
                      kindText(reader.kind) + " reader; allowed: " + allowed;
            return std::nullopt;
        }
        reader::SettingsToWrite toWrite =
            reader::settingsToWrite(set_, reader.kind, files_.areaIni, files_.areaBin,
                                    gen2Of(request_), reportOf(request_));
        refusal = toWrite.error;
        written = toWrite.settings;
        return toWrite.settings;
    }

    std::optional<int> asked;
    std::string refusal;
    std::optional<reader::WriteSettings> written;
    configuration::ReaderKind kind = configuration::ReaderKind::Unsupported;

private:
    // These are references, so the request, set and files must outlive this object.
    const ApplyRequest& request_;
    const parameter_set::LoadedValues& set_;
    const SideFiles& files_;
};

// Joins the entries with a semicolon before each but the first: a (1, 2) and b (3, 4) give "a:
// wrote 1, read back 2; b: wrote 3, read back 4".
std::string mismatchText(const std::vector<reader::Mismatch>& mismatches) {
    std::string text;
    for (const auto& m : mismatches) {
        text += (text.empty() ? "" : "; ") + m.setting + ": wrote " + m.written + ", read back " +
                m.readBack;
    }
    return text;
}

}  // namespace

LoadedSet loadSetForApply(const ApplyRequest& request, const SideFiles& files) {
    // The window's connect refuses these side files, before anything is written.
    if (!files.problem.empty()) return {std::nullopt, files.problem};
    const auto read = regular_file::read(request.file, side_file::kMaxFileBytes);
    if (read.status != regular_file::ReadStatus::Ok) {
        return {std::nullopt,
                request.file + ": cannot be read (" + regular_file::describe(read.status) + ")"};
    }
    // The window ignores a value its lists do not hold and keeps what its page shows; a script
    // has no page to keep, so such a set is refused whole, every such value named.
    const auto refusals = configuration::parameterSetRefusals(
        parameter_set::readValueLines(read.bytes), configuration::regionItems(files.areaIni));
    if (!refusals.empty()) {
        std::string error;
        for (const auto& refusal : refusals) {
            error += (error.empty() ? "" : "; ") + request.file +
                     (refusal.line == 0 ? "" : ":" + std::to_string(refusal.line)) + ": " +
                     configuration::refusalText(refusal);
        }
        return {std::nullopt, error};
    }
    const auto set = parameter_set::interpret(parameter_set::readValues(read.bytes),
                                              parameter_set::Source::Custom);
    // The checks that hold for every kind of reader, before any port is opened.
    const reader::SettingsToWrite check =
        reader::settingsToWrite(set, configuration::ReaderKind::SupportedNeither, files.areaIni,
                                files.areaBin, std::nullopt, std::nullopt);
    if (!check.settings) return {std::nullopt, request.file + ": " + check.error};
    return {set, {}};
}

reader::Outcome<bool> holdsParameterSet(SerialPort& port, const ApplyRequest& request,
                                        const parameter_set::LoadedValues& set,
                                        const SideFiles& files, const reader::ReaderSettings& read,
                                        std::stop_token stop) {
    const configuration::ReaderKind kind = read.reader.kind;
    const reader::SettingsToWrite toWrite = reader::settingsToWrite(
        set, kind, files.areaIni, files.areaBin, gen2Of(request), reportOf(request));
    if (!toWrite.settings) return false;
    const auto compared = reader::compareWithReader(port, *toWrite.settings, kind, read, stop);
    if (!compared) return compared.failure();
    return compared->empty();
}

JobResult applyParameterSet(PortContext& context, const ApplyRequest& request,
                            const parameter_set::LoadedValues& set, const SideFiles& files) {
    SetWriteEvents events(request, set, files);
    const auto written =
        reader::writeSettings(context.port(), files.areaIni, events, context.stopToken());
    if (!written) {
        const reader::Failure& failure = written.failure();
        if (failure.kind == reader::FailureKind::Declined) {
            return {false, files.message(messages::kAskChangeRegion) +
                               " (give --confirm-region-change to change it)"};
        }
        if (failure.kind == reader::FailureKind::LeftStopped &&
            failure.message == messages::kRegionChangeRefused) {
            return {false, files.failureText(failure) + " (give --unlock-region to change it)"};
        }
        // A set refused for this reader's kind is reported with the text settings() kept, ahead of
        // the general failure text.
        if (!events.refusal.empty()) return {false, events.refusal};
        return {false, files.failureText(failure)};
    }
    context.line("written");
    // The write left the reader reporting, or the matching after it will; --no-match after a
    // confirmed change leaves it silent, as the window never does.
    bool reporting = !written->changeConfirmed;
    if (written->changeConfirmed && !request.noMatch) {
        context.line("region or group changed: matching");
        // A named local, so that it lives through awaitMatching until this block ends.
        const ElapsedProgress ticking(context);
        const auto matched = reader::awaitMatching(context.port(), context.stopToken());
        if (!matched) return {false, files.failureText(matched.failure())};
        context.line("matched");
        reporting = true;
    }
    if (request.noVerify) {
        if (context.console().json()) context.object("\"written\": true, \"verified\": false");
        return {};
    }
    // Compares against the settings built during the write for this reader's kind, not against the
    // raw set. For example, a confirmed change with --no-match passes reporting as false, while a
    // write without a change passes true.
    const auto verified = reader::verifyWritten(context.port(), *events.written, events.kind,
                                                reporting, context.stopToken());
    if (!verified) return {false, "reading back: " + files.failureText(verified.failure())};
    if (!verified->empty()) {
        return {false,
                "read back differs from what was written: " + mismatchText(verified.value())};
    }
    if (context.console().json()) {
        context.object("\"written\": true, \"verified\": true");
    } else {
        context.line("read back: every written value matches");
    }
    return {};
}

PortJob applyJob(const ApplyRequest& request, const parameter_set::LoadedValues& set,
                 const SideFiles& files) {
    // The job captures its three arguments by reference, so they must stay alive until its last
    // run.
    PortJob job;
    job.run = [&request, &set, &files](PortContext& context) {
        return applyParameterSet(context, request, set, files);
    };
    return job;
}

}  // namespace cli
