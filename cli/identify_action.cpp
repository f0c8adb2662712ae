/*
 * Builds the job that identifies the reader on one port and reports it as a human line or a JSON
 * object. The job asks the reader library for an identity, derives the names and support status
 * from it and the side files, and prints through the port's context. Its result then tells whether
 * the reader is supported, so a reader can be reported in full and the job still fail.
 */
#include <string>

#include "cli/actions.h"
#include "configuration/parameter_codec.h"
#include "configuration/reader_kind.h"
#include "reader/identify.h"
#include "reader/page_settings.h"

namespace cli {

// Both output forms use these words, so a change here also changes the JSON "kind" value.
std::string kindText(configuration::ReaderKind kind) {
    switch (kind) {
        case configuration::ReaderKind::OldStyle:
            return "old-style";
        case configuration::ReaderKind::NewStyle:
            return "new-style";
        case configuration::ReaderKind::SupportedNeither:
            return "neither";
        case configuration::ReaderKind::Unsupported:
            return "unsupported";
    }
    // Reached only by a value outside the enumerators, which then reads as unsupported.
    return "unsupported";
}

// The job keeps a reference to the side files, so they must outlive every run of it.
PortJob identifyJob(const SideFiles& files) {
    PortJob job;
    job.opensPort = true;
    job.run = [&files](PortContext& context) -> JobResult {
        reader::FixedAnswers noQuestions(false);
        const auto identity =
            reader::identify(context.port(), reader::IdentifyFor::Connect, messages::kReaderSilent,
                             noQuestions, context.stopToken());
        if (!identity) return {false, files.failureText(identity.failure())};
        const reader::Identity& id = identity.value();
        // An identity may come without a record or an address; the report then shows a default
        // record's region and group, and address 0.
        const reader::ParameterRecord record = id.record.value_or(reader::ParameterRecord{});
        const bool supported = configuration::connectionAllowed(id.model, id.version);
        const std::string name = configuration::readerName(id.model);
        const std::string version = configuration::versionHexText(id.version);
        const std::string region = reader::regionName(files.areaIni, record.region);
        const std::string group = configuration::groupForComparison(record.group);
        const uint32_t address = id.address.value_or(0);
        if (context.console().json()) {
            // Text values go through jsonString because object() inserts members unescaped. An
            // empty region name or group stays an empty string here.
            context.object(
                "\"model\": " + std::to_string(id.model) + ", \"model_name\": " + jsonString(name) +
                ", \"version\": " + std::to_string(id.version) + ", \"version_text\": " +
                jsonString(version) + ", \"kind\": " + jsonString(kindText(id.kind)) +
                ", \"address\": " + std::to_string(address) +
                ", \"region\": " + std::to_string(record.region) +
                ", \"region_name\": " + jsonString(region) + ", \"group\": " + jsonString(group) +
                ", \"supported\": " + (supported ? "true" : "false"));
        } else {
            // A region without a name is shown by its number, and an empty group as "none".
            context.line("model " + name + " (" + std::to_string(id.model) + "), firmware " +
                         version + ", " + kindText(id.kind) + ", RS485 address " +
                         std::to_string(address) + ", region " +
                         (region.empty() ? std::to_string(record.region) : region) + ", group " +
                         (group.empty() ? "none" : group) + ", " +
                         (supported ? "supported" : "not supported"));
        }
        // Checked after the output, so the model and version of an unsupported reader are still
        // shown.
        if (!supported) return {false, files.message(messages::kReaderNotSupported)};
        return {};
    };
    return job;
}

}  // namespace cli
