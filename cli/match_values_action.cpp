/*
 * Builds the job that reads the match values from one port, prints them and, when asked, saves
 * them as CSV. The bytes read become one text, and the records are parsed back from that text.
 * JSON output and the CSV use the records, while the human lines are cut from the text itself.
 * Printing comes before saving, so a failed save fails the port with its values already shown.
 */
#include <string>

#include "cli/actions.h"
#include "data/atomic_file.h"
#include "protocol/traffic_trace.h"
#include "reader/match_value_readout.h"
#include "tuning/match_values.h"

namespace cli {
namespace {

// As the window saves it: a failed save leaves the previous file as it was. Empty when
// saved, else the system's reason.
std::string writeWhole(const std::string& path, const std::string& text) {
    // Filled in by write and needed again by describeFailure, which words the reason from the
    // result and this number together.
    int errorNumber = 0;
    const auto result = atomic_file::write(path, text, errorNumber);
    if (result == atomic_file::WriteResult::Written) return {};
    return atomic_file::describeFailure(result, errorNumber);
}

}  // namespace

PortJob matchValuesJob(const MatchValuesRequest& request, const SideFiles& files, bool manyPorts) {
    PortJob job;
    // manyPorts is copied because the parameter is gone when the job runs. The request and the
    // side files are references and must outlive the job.
    job.run = [&request, &files, manyPorts](PortContext& context) -> JobResult {
        const auto readout = reader::readMatchValues(
            context.port(), context.stopToken(), [&context](std::size_t done, std::size_t total) {
                context.progress({done, total, "blocks"});
            });
        if (!readout) return {false, files.failureText(readout.failure())};
        // The CSV is made from the readout's text, as the window makes it from its text box.
        const std::string text = match_values::readoutText(readout->bytes);
        // Each char becomes one char16_t with no decoding, which fits plain ASCII text.
        const std::u16string shown(text.begin(), text.end());
        const auto records = match_values::recordsFromText(shown);
        if (context.console().json()) {
            std::string list;
            for (const auto& r : records.records) {
                // The separator goes before each record but the first, so two records give "[1, 2,
                // 3, 4], [5, 6, 7, 8]" with no trailing comma.
                list += std::string(list.empty() ? "" : ", ") + "[" + std::to_string(r.b0) + ", " +
                        std::to_string(r.b1) + ", " + std::to_string(r.b2) + ", " +
                        std::to_string(r.b3b4) + "]";
            }
            context.object("\"region\": " + std::to_string(readout->region) + ", \"records\": [" +
                           list + "]");
        } else {
            std::string line;
            for (const char c : text) {
                // A tab ends an output line and is not printed itself: "a\tb" comes out as the two
                // lines a and b.
                if (c == '\t') {
                    context.line(line);
                    line.clear();
                } else {
                    line += c;
                }
            }
            // The last piece may have no tab after it. When the text ends in a tab nothing is left
            // over, and no blank line is added.
            if (!line.empty()) context.line(line);
        }
        if (!request.csvFile.empty()) {
            // Ports run at the same time, so with several of them each needs a path of its own
            // made from its name; otherwise they would replace each other's file.
            const std::string path =
                manyPorts ? traffic_trace::tracePathForPort(request.csvFile, context.name())
                          : request.csvFile;
            const std::string failure =
                writeWhole(path, match_values::csvRows(records.records).text);
            if (!failure.empty()) {
                return {false, path + ": " + files.message(messages::kMatchValuesCsvNotSaved) +
                                   " (" + failure + ")"};
            }
            context.line("saved to " + path);
        }
        return {};
    };
    return job;
}

}  // namespace cli
