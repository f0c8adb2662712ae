/*
 * Converts between a reader's parameter record and the texts of a parameter set, in both
 * directions. pageTexts goes from record to texts and asLoaded puts those into the form a loaded
 * set has. writeSettingsForSet goes back from texts to the values to send, or stops at the first
 * text it cannot use. Both directions branch on the reader kind, so a change to one usually needs
 * its counterpart in the other.
 */
#include "cli/parameter_set_values.h"

#include "configuration/parameter_codec.h"
#include "data/area_ini.h"
#include "data/big5.h"
#include "data/frequency_plan.h"

namespace cli {

using configuration::ReaderKind;

// A built-in name wins. Only a code without one is looked up in area.ini, whose Big5 text is
// turned into UTF-8.
std::string regionName(const std::string& areaIni, uint32_t code) {
    if (auto name = configuration::builtInRegionName(static_cast<int32_t>(code))) return *name;
    return big5::toUtf8(area_ini::regionTextForCode(areaIni, code));
}

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

// The record is taken without a check first, so the caller must have read one. For a kind that is
// neither new-style nor old-style, the offsets, RS485 and Wiegand texts stay as SavedValues starts
// them.
parameter_set::SavedValues pageTexts(const reader::ReaderSettings& settings,
                                     const std::string& areaIni) {
    const reader::ParameterRecord& record = settings.reader.record.value();
    const ReaderKind kind = settings.reader.kind;
    parameter_set::SavedValues texts;
    texts.power = static_cast<int>(record.power);
    texts.sensitivity = configuration::sensitivityBarValue(record.sensitivity);
    texts.interval = configuration::delayText(record.delayHigh, record.delayLow);
    texts.region = regionName(areaIni, record.region);
    texts.group = configuration::groupLetter(record.group);
    if (kind == ReaderKind::NewStyle) {
        const auto offset = configuration::splitOffset(record.wiegandOffset);
        texts.byteOffset = std::to_string(offset.byteOffset);
        texts.bitOffset = std::to_string(offset.bitOffset);
        // Both texts come from the one output format code; writeSettingsForSet adds the two parts
        // together again.
        texts.rs485 = configuration::rs485Text(record.outputFormat).value_or("");
        texts.wiegand = configuration::wiegandText(record.outputFormat).value_or("");
    } else if (kind == ReaderKind::OldStyle) {
        texts.byteOffset = "0";
        texts.bitOffset = "1";
        texts.wiegand = configuration::oldStyleWiegandText(record.outputFormat).value_or("");
    }
    return texts;
}

// The values are matched by position, in the order of LoadedValues' fields. Most are texts, so two
// swapped entries could still compile and end up in the wrong field.
parameter_set::LoadedValues asLoaded(const parameter_set::SavedValues& t) {
    return {t.power,   t.sensitivity, t.region,     t.group,    t.interval,
            t.wiegand, t.rs485,       t.byteOffset, t.bitOffset};
}

std::string setRegion(const parameter_set::LoadedValues& set) {
    return set.region.value_or("");
}

std::string setGroup(const parameter_set::LoadedValues& set) {
    return set.group.value_or("");
}

// Presence is checked for everything first, then each text is converted. The first failure returns
// its reason and no settings, so a caller never gets a half-filled set.
SetToWrite writeSettingsForSet(const parameter_set::LoadedValues& set, ReaderKind kind,
                               const std::string& areaIni, const std::string& areaBin,
                               std::optional<reader::Gen2Options> gen2,
                               std::optional<reader::WiegandReportWrite> wiegandReport) {
    const auto refuse = [](std::string error) {
        return SetToWrite{std::nullopt, std::move(error)};
    };
    const bool newStyle = kind == ReaderKind::NewStyle;
    if (!set.power) return refuse("the set holds no power the page takes");
    if (!set.sensitivity) return refuse("the set holds no sensitivity the page takes");
    if (!set.interval) return refuse("the set holds no interval");
    if (!set.region || set.region->empty()) return refuse("the set holds no region");
    // Present but empty is refused too, and the plan lookup at the end relies on it: it takes the
    // group's first character.
    if (!set.group || set.group->empty()) return refuse("the set holds no group");
    if (!set.wiegand) return refuse("the set holds no Wiegand choice");
    // Only a new-style reader needs these three; an old-style set passes without them.
    if (newStyle && (!set.rs485 || !set.byteOffset || !set.bitOffset)) {
        return refuse("the set holds no RS485 choice or Wiegand offset");
    }

    reader::WriteSettings w;
    w.power = *set.power;
    w.sensitivity = configuration::sensitivityByte(*set.sensitivity);
    const auto delay = configuration::delayMilliseconds(*set.interval);
    if (!delay)
        return refuse("interval " + quoted(*set.interval) + " is not a delay the reader takes");
    w.delay = *delay;
    if (newStyle) {
        const auto offset = configuration::wiegandOffset(*set.byteOffset, *set.bitOffset);
        if (!offset) {
            return refuse("Wiegand offset " + quoted(*set.byteOffset) + "/" +
                          quoted(*set.bitOffset) + " is not one the reader takes");
        }
        w.wiegandOffset = static_cast<int32_t>(*offset);
    } else if (kind == ReaderKind::OldStyle) {
        // Old-style readers get a fixed offset, and the set's own offset texts are not looked at.
        w.wiegandOffset = 1;
    }
    // area.ini is searched with the name turned back into Big5, the reverse of regionName. That
    // lookup runs for every region, and regionCode gets its result along with the name.
    w.regionCode = configuration::regionCode(
        *set.region,
        static_cast<int32_t>(area_ini::regionCodeForName(areaIni, big5::fromUtf8(*set.region))));
    const auto group = configuration::groupIndex(*set.group);
    if (!group) return refuse("group " + quoted(*set.group) + " is not a group letter");
    w.groupIndex = *group;
    const auto wiegand = configuration::wiegandCode(*set.wiegand);
    // A missing RS485 choice, possible for a reader that is not new-style, is looked up as the
    // empty text. The Wiegand part is also kept alone in the next field.
    w.outputCode = configuration::rs485Code(set.rs485.value_or("")) + wiegand.code;
    w.oldStyleWiegandCode = wiegand.code;
    w.gen2 = gen2;
    w.wiegandReport = wiegandReport;
    // Has to follow the region code above, since the plan is looked up by that code and the group
    // letter.
    w.plan =
        frequency_plan::readPlan(areaBin, static_cast<uint32_t>(w.regionCode), set.group->front());
    return {std::move(w), {}};
}

}  // namespace cli
