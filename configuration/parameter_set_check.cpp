#include "configuration/parameter_set_check.h"

#include <algorithm>
#include <array>
#include <limits>

#include "configuration/page_rules.h"
#include "configuration/parameter_codec.h"
#include "data/area_ini.h"
#include "data/big5.h"

namespace configuration {
namespace {

constexpr std::array<std::string_view, parameter_set::kFieldCount> kKeyNames{"power",
                                                                             "sensitivity",
                                                                             "region",
                                                                             "group",
                                                                             "interval",
                                                                             "Wiegand",
                                                                             "RS485",
                                                                             "Wiegand byte offset",
                                                                             "Wiegand bit offset"};
constexpr std::array<std::string_view, parameter_set::kFieldCount> kFileKeys{
    "功率", "靈敏度", "地區", "頻率組別", "間隔時間", "唯根介面", "RS485", "Byte", "Bit"};

enum Field { kPower, kSensitivity, kRegion, kGroup, kInterval, kWiegand, kRs485, kByte, kBit };

constexpr std::array<std::string_view, 4> kRs485Choices{"EPC+TID", "EPC", "TID", "Not output"};
// Byte offsets a Wiegand choice without its own list may stand beside: any the page's lists hold.
constexpr int kMostByteOffsets = 10;
constexpr int kBitOffsets = 8;

template <class Texts>
std::string joined(const Texts& texts) {
    std::string shown;
    for (const auto& text : texts) {
        shown += shown.empty() ? "" : ", ";
        shown += text;
    }
    return shown;
}

template <class Texts>
bool holds(const Texts& texts, std::string_view value) {
    return std::find(std::begin(texts), std::end(texts), value) != std::end(texts);
}

std::vector<std::string> numberTexts(int count) {
    std::vector<std::string> texts;
    for (int k = 0; k < count; ++k) texts.push_back(std::to_string(k));
    return texts;
}

std::string rangeText(int low, int high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

}  // namespace

std::vector<RegionItem> regionItems(std::string_view areaIniBytes) {
    const area_ini::StartupContents contents = area_ini::readStartup(areaIniBytes);
    std::vector<RegionItem> items;
    for (std::size_t k = 0; k < contents.regionNames.size(); ++k) {
        const int count = k < contents.band.size() ? contents.band[k] : 0;
        items.push_back({big5::toUtf8(contents.regionNames[k]), count == 0 ? 1 : count});
    }
    return items;
}

std::vector<SetRefusal> parameterSetRefusals(const std::vector<parameter_set::ValueLine>& values,
                                             const std::vector<RegionItem>& regions) {
    std::vector<SetRefusal> refusals;
    std::array<std::string, parameter_set::kFieldCount> texts;
    std::array<bool, parameter_set::kFieldCount> usable{};
    const auto refuse = [&](int field, std::string allowed) {
        const int line = static_cast<std::size_t>(field) < values.size() ? values[field].line : 0;
        refusals.push_back({line, std::string(kKeyNames[field]), std::string(kFileKeys[field]),
                            texts[field], std::move(allowed)});
        usable[field] = false;
    };
    for (std::size_t field = 0; field < parameter_set::kFieldCount; ++field) {
        if (field >= values.size()) {
            refuse(static_cast<int>(field), "");
            continue;
        }
        texts[field] = big5::toUtf8(values[field].value);
        usable[field] = true;
        if (values[field].value.size() > parameter_set::kMaxValueBytes) {
            refuse(static_cast<int>(field),
                   "at most " + std::to_string(parameter_set::kMaxValueBytes) + " bytes");
        }
    }

    if (usable[kPower]) {
        const int power = parameter_set::leadingInteger(texts[kPower]);
        if (power < parameter_set::kPowerMin || power > parameter_set::kPowerMax) {
            refuse(kPower, rangeText(parameter_set::kPowerMin, parameter_set::kPowerMax));
        }
    }
    if (usable[kSensitivity]) {
        const int sensitivity = parameter_set::leadingInteger(texts[kSensitivity]);
        if (sensitivity < parameter_set::kSensitivityMin ||
            sensitivity > parameter_set::kSensitivityMax) {
            refuse(kSensitivity,
                   rangeText(parameter_set::kSensitivityMin, parameter_set::kSensitivityMax));
        }
    }

    // AreacomboBox finds the first item of the text; its selection gives the group letters.
    const auto region = std::find_if(regions.begin(), regions.end(), [&](const RegionItem& item) {
        return item.name == texts[kRegion];
    });
    if (usable[kRegion] && region == regions.end()) {
        std::vector<std::string> names;
        for (const RegionItem& item : regions) names.push_back(item.name);
        refuse(kRegion, names.empty() ? "a region of area.ini (it lists none)" : joined(names));
    }
    if (usable[kRegion] && usable[kGroup]) {
        std::vector<std::string> letters;
        for (int k = 0; k < region->groupCount; ++k) {
            letters.push_back(groupLetter(static_cast<uint32_t>(k)));
        }
        if (!holds(letters, texts[kGroup]))
            refuse(kGroup, joined(letters) + " for " + region->name);
    }

    if (usable[kInterval] && !delayTextAccepted(texts[kInterval])) {
        refuse(kInterval, "seconds from 0 to 65.535");
    }
    if (usable[kWiegand] && !holds(kWiegandChoices, texts[kWiegand])) {
        refuse(kWiegand, joined(kWiegandChoices));
    }
    // An old-style reader has no RS485 choice: its set (as `read --save` writes one) may leave
    // the field empty, and a new-style reader refuses such a set's Wiegand choice anyway.
    const bool oldStyleSet = usable[kWiegand] && holds(kOldStyleWiegandChoices, texts[kWiegand]);
    const bool noRs485 = oldStyleSet && texts[kRs485].empty();
    if (usable[kRs485] && !noRs485 && !holds(kRs485Choices, texts[kRs485])) {
        refuse(kRs485, joined(kRs485Choices));
    }

    // The offsets' lists follow the Wiegand choice applied before them.
    const auto row = usable[kWiegand] ? offsetRow(texts[kWiegand]) : std::nullopt;
    const auto byteOffsets = numberTexts(row ? row->byteOffsetCount : kMostByteOffsets);
    if (usable[kByte] && !holds(byteOffsets, texts[kByte])) {
        refuse(kByte, joined(byteOffsets) + (row ? " for " + texts[kWiegand] : ""));
    }
    if (usable[kByte] && usable[kBit]) {
        const auto bitOffsets = numberTexts(row ? bitOffsetCount(*row, texts[kByte]) : kBitOffsets);
        if (!holds(bitOffsets, texts[kBit])) {
            refuse(kBit, joined(bitOffsets) + (row ? " at byte offset " + texts[kByte] : ""));
        }
    }

    // In the file's order; the fields it lacks come last.
    const auto order = [](const SetRefusal& r) {
        return r.line == 0 ? std::numeric_limits<int>::max() : r.line;
    };
    std::stable_sort(refusals.begin(), refusals.end(),
                     [&](const SetRefusal& a, const SetRefusal& b) { return order(a) < order(b); });
    return refusals;
}

std::string refusalText(const SetRefusal& refusal) {
    if (refusal.line == 0) {
        return refusal.key + " (key " + refusal.fileKey +
               ") is missing: the set has fewer than nine values";
    }
    return refusal.key + " \"" + refusal.value + "\" (key " + refusal.fileKey +
           ") is not allowed; allowed: " + refusal.allowed;
}

std::string wiegandRefusalFor(ReaderKind kind, std::string_view wiegand) {
    if (kind == ReaderKind::NewStyle && !holds(kNewStyleWiegandChoices, wiegand)) {
        return joined(kNewStyleWiegandChoices);
    }
    if (kind == ReaderKind::OldStyle && !holds(kOldStyleWiegandChoices, wiegand)) {
        return joined(kOldStyleWiegandChoices);
    }
    return {};
}

}  // namespace configuration
