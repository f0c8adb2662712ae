/*
 * Builds the job that reads one reader's settings, shows them and, when asked, saves them as a
 * parameter set. The settings are read in one go, turned into texts with the help of area.ini,
 * then printed as one JSON object or as three text lines. The save comes last, so a failed read
 * ends the job with nothing printed, while a failed save still leaves the settings on the console.
 */
#include <string>

#include "cli/actions.h"
#include "configuration/reader_kind.h"
#include "protocol/traffic_trace.h"
#include "reader/page_settings.h"
#include "reader/read_settings.h"

namespace cli {
namespace {

// Joins without spaces: {1, 0, 5} gives "1,0,5" and an empty list gives "". The result goes
// unquoted between JSON brackets, so it must stay a bare list of numbers.
std::string numbers(std::initializer_list<int64_t> values) {
    std::string text;
    for (const int64_t v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

}  // namespace

PortJob readJob(const ReadRequest& request, const SideFiles& files, bool manyPorts) {
    PortJob job;
    // The request and the side files are captured by reference, so both must outlive each run of
    // the job.
    job.run = [&request, &files, manyPorts](PortContext& context) -> JobResult {
        reader::ReadEvents events;
        const auto settings =
            reader::readSettings(context.port(), {true, true}, events, context.stopToken());
        if (!settings) return {false, files.failureText(settings.failure())};
        // The same texts are printed below and saved to the file, so the two agree.
        const parameter_set::SavedValues texts = reader::pageTexts(settings.value(), files.areaIni);
        const auto& report = settings->wiegandReport;
        const auto& gen2 = settings->gen2;
        // A reader without this report leaves the text empty, which keeps the JSON valid: the key
        // is still there, with [] as its value.
        const std::string reportText =
            report ? numbers({report->enabled ? 1 : 0, report->tag, report->type, report->cardTime,
                              report->sendTime})
                   : "";
        const std::string gen2Text =
            gen2 ? numbers({gen2->linkFreq, gen2->miller, gen2->session, gen2->pilotTone,
                            gen2->tari, gen2->q, gen2->repeatTime})
                 : "";
        const std::string model = configuration::readerName(settings->reader.model);
        const std::string version = configuration::versionHexText(settings->reader.version);
        if (context.console().json()) {
            context.object("\"model_name\": " + jsonString(model) + ", \"version_text\": " +
                           jsonString(version) + ", \"power\": " + std::to_string(texts.power) +
                           ", \"sensitivity\": " + std::to_string(texts.sensitivity) +
                           ", \"interval\": " + jsonString(texts.interval) + ", \"region\": " +
                           jsonString(texts.region) + ", \"group\": " + jsonString(texts.group) +
                           ", \"wiegand\": " + jsonString(texts.wiegand) +
                           ", \"rs485\": " + jsonString(texts.rs485) +
                           ", \"byte_offset\": " + jsonString(texts.byteOffset) +
                           ", \"bit_offset\": " + jsonString(texts.bitOffset) +
                           ", \"wiegand_report\": [" + reportText + "], \"gen2\": [" + gen2Text +
                           "]");
        } else {
            context.line("model " + model + ", firmware " + version);
            // The minus sign is added for the text form alone: a stored 70 reads "sensitivity -70"
            // here but 70 in the JSON.
            context.line("power " + std::to_string(texts.power) + ", sensitivity -" +
                         std::to_string(texts.sensitivity) + ", interval " + texts.interval +
                         " s, region " + texts.region + ", group " + texts.group + ", Wiegand " +
                         texts.wiegand + ", RS485 " + texts.rs485 + ", offset " + texts.byteOffset +
                         "/" + texts.bitOffset);
            context.line("Wiegand report options (enable,tag,type,card time,send time) " +
                         reportText +
                         "; Gen2 options (link frequency,Miller,session,pilot "
                         "tone,Tari,Q,repeat time) " +
                         gen2Text);
        }
        if (!request.saveFile.empty()) {
            // With several ports the jobs share one saveFile, so the path is derived from the
            // port's name to keep them from overwriting each other.
            const std::string path =
                manyPorts ? traffic_trace::tracePathForPort(request.saveFile, context.name())
                          : request.saveFile;
            if (parameter_set::save(path, texts) != parameter_set::SaveResult::Saved) {
                return {false, path + ": the parameter set could not be saved"};
            }
            context.line("saved to " + path);
        }
        return {};
    };
    return job;
}

}  // namespace cli
