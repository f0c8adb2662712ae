/*
 * Converts settings between three forms: the reader's parameter record, the texts of the settings
 * page, and the typed values a write sends. On the way in, recordTexts turns a record into page
 * values and pageTexts flattens these into the nine texts of a parameter set. On the way out,
 * settingsToWrite checks such texts and builds a WriteSettings, or gives one reason for refusing.
 * The functions keep no state between calls, and the reader's kind decides which fields are filled
 * or required.
 */
#include "reader/page_settings.h"

#include "configuration/parameter_codec.h"
#include "data/area_ini.h"
#include "data/big5.h"
#include "data/frequency_plan.h"

namespace reader {

using configuration::ReaderKind;

// A built-in name wins over area.ini. Text from area.ini is Big5 and is converted here, so callers
// only handle UTF-8.
std::string regionName(const std::string& areaIni, uint32_t code) {
    if (auto name = configuration::builtInRegionName(static_cast<int32_t>(code))) return *name;
    return big5::toUtf8(area_ini::regionTextForCode(areaIni, code));
}

// The name goes back to Big5 before the lookup, mirroring regionName. The lookup runs even for a
// built-in name, because its result is passed along as the fallback.
int32_t regionCodeOf(const std::string& areaIni, const std::string& name) {
    return configuration::regionCode(
        name, static_cast<int32_t>(area_ini::regionCodeForName(areaIni, big5::fromUtf8(name))));
}

RecordTexts recordTexts(const ParameterRecord& record, ReaderKind kind,
                        const std::string& areaIni) {
    // The optional texts start out empty, and a kind that matches neither branch below leaves them
    // so.
    RecordTexts texts;
    texts.power = static_cast<int>(record.power);
    texts.sensitivity = configuration::sensitivityBarValue(record.sensitivity);
    texts.interval = configuration::delayText(record.delayHigh, record.delayLow);
    texts.region = regionName(areaIni, record.region);
    texts.group = configuration::groupLetter(record.group);
    if (kind == ReaderKind::NewStyle) {
        const auto offset = configuration::splitOffset(record.wiegandOffset);
        texts.byteOffset = std::to_string(offset.byteOffset);
        texts.bitOffset = std::to_string(offset.bitOffset);
        texts.rs485 = configuration::rs485Text(record.outputFormat);
        texts.wiegand = configuration::wiegandText(record.outputFormat);
    } else if (kind == ReaderKind::OldStyle) {
        texts.byteOffset = "0";
        texts.bitOffset = "1";
        texts.wiegand = configuration::oldStyleWiegandText(record.outputFormat);
    }
    return texts;
}

parameter_set::SavedValues pageTexts(const ReaderSettings& settings, const std::string& areaIni) {
    const RecordTexts t =
        recordTexts(settings.reader.record.value(), settings.reader.kind, areaIni);
    // Filled by position, so the order must follow SavedValues: interval comes after region and
    // group here, unlike in RecordTexts.
    return {t.power,
            t.sensitivity,
            t.region,
            t.group,
            t.interval,
            t.wiegand.value_or(""),
            t.rs485.value_or(""),
            t.byteOffset.value_or(""),
            t.bitOffset.value_or("")};
}

// Every value arrives present, even an empty text, so a presence check alone does not catch a box
// the read left alone.
parameter_set::LoadedValues asLoaded(const parameter_set::SavedValues& t) {
    return {t.power,   t.sensitivity, t.region,     t.group,    t.interval,
            t.wiegand, t.rs485,       t.byteOffset, t.bitOffset};
}

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

SettingsToWrite settingsToWrite(const parameter_set::LoadedValues& page, ReaderKind kind,
                                const std::string& areaIni, const std::string& areaBin,
                                std::optional<Gen2Options> gen2,
                                std::optional<WiegandReportWrite> wiegandReport) {
    // A refusal drops whatever was built so far, so a caller never gets half-filled settings.
    const auto refuse = [](std::string error) {
        return SettingsToWrite{std::nullopt, std::move(error)};
    };
    const bool newStyle = kind == ReaderKind::NewStyle;
    // These checks come first because the code below dereferences the values without testing them
    // again. The first one that fails gives the reason.
    if (!page.power) return refuse("the set holds no power the page takes");
    if (!page.sensitivity) return refuse("the set holds no sensitivity the page takes");
    if (!page.interval) return refuse("the set holds no interval");
    // No region (no area.ini): the name lookup would give code 0, Europe, unasked.
    if (!page.region || page.region->empty()) return refuse("the set holds no region");
    if (!page.group || page.group->empty()) return refuse("the set holds no group");
    if (!page.wiegand) return refuse("the set holds no Wiegand choice");
    if (newStyle && (!page.rs485 || !page.byteOffset || !page.bitOffset)) {
        return refuse("the set holds no RS485 choice or Wiegand offset");
    }

    WriteSettings w;
    w.power = *page.power;
    w.sensitivity = configuration::sensitivityByte(*page.sensitivity);
    const auto delay = configuration::delayMilliseconds(*page.interval);
    if (!delay) {
        return refuse("interval " + quoted(*page.interval) + " is not a delay the reader takes");
    }
    w.delay = *delay;
    if (newStyle) {
        // An offset beyond Set_Output's byte (a parameter set can bring one) would be cut.
        const auto offset = configuration::wiegandOffset(*page.byteOffset, *page.bitOffset);
        if (!offset) {
            return refuse("Wiegand offset " + quoted(*page.byteOffset) + "/" +
                          quoted(*page.bitOffset) + " is not one the reader takes");
        }
        w.wiegandOffset = static_cast<int32_t>(*offset);
    } else if (kind == ReaderKind::OldStyle) {
        // The page's offset texts are not read for this kind; a reader of neither kind keeps 0.
        w.wiegandOffset = 1;
    }
    w.regionCode = regionCodeOf(areaIni, *page.region);
    const auto group = configuration::groupIndex(*page.group);
    if (!group) return refuse("group " + quoted(*page.group) + " is not a group letter");
    w.groupIndex = *group;
    const auto wiegand = configuration::wiegandCode(*page.wiegand);
    // Both choices share one format code: an RS485 code of 16 and a Wiegand code of 2 would add up
    // to 18. The RS485 text may be missing here, since only a new-style reader must have it.
    w.outputCode = configuration::rs485Code(page.rs485.value_or("")) + wiegand.code;
    w.oldStyleWiegandCode = wiegand.code;
    w.gen2 = gen2;
    w.wiegandReport = wiegandReport;
    // front() needs a non-empty group, which the check near the top ensures. For other kinds the
    // plan stays empty.
    if (newStyle) {
        w.plan = frequency_plan::readPlan(areaBin, static_cast<uint32_t>(w.regionCode),
                                          page.group->front());
    }
    return {std::move(w), {}};
}

}  // namespace reader
