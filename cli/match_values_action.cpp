#include <fstream>
#include <string>

#include "cli/actions.h"
#include "protocol/traffic_trace.h"
#include "reader/match_value_readout.h"
#include "tuning/match_values.h"

namespace cli {
namespace {

bool writeWhole(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace

PortJob matchValuesJob(const MatchValuesRequest& request, const SideFiles& files, bool manyPorts) {
    PortJob job;
    job.run = [&request, &files, manyPorts](PortContext& context) -> JobResult {
        const auto readout = [&context] {
            const ElapsedProgress ticking(context);
            return reader::readMatchValues(context.port(), context.stopToken());
        }();
        if (!readout) return {false, files.failureText(readout.failure())};
        // The CSV is made from the readout's text, as the window makes it from its text box.
        const std::string text = match_values::readoutText(readout->bytes);
        const std::u16string shown(text.begin(), text.end());
        const auto records = match_values::recordsFromText(shown);
        if (context.console().json()) {
            std::string list;
            for (const auto& r : records.records) {
                list += std::string(list.empty() ? "" : ", ") + "[" + std::to_string(r.b0) + ", " +
                        std::to_string(r.b1) + ", " + std::to_string(r.b2) + ", " +
                        std::to_string(r.b3b4) + "]";
            }
            context.object("\"region\": " + std::to_string(readout->region) + ", \"records\": [" +
                           list + "]");
        } else {
            std::string line;
            for (const char c : text) {
                if (c == '\t') {
                    context.line(line);
                    line.clear();
                } else {
                    line += c;
                }
            }
            if (!line.empty()) context.line(line);
        }
        if (!request.csvFile.empty()) {
            const std::string path =
                manyPorts ? traffic_trace::tracePathForPort(request.csvFile, context.name())
                          : request.csvFile;
            if (!writeWhole(path, match_values::csvRows(records.records).text)) {
                return {false, path + ": " + files.message(messages::kMatchValuesCsvNotSaved)};
            }
            context.line("saved to " + path);
        }
        return {};
    };
    return job;
}

}  // namespace cli
