#include "configuration/option_lists.h"

#include <algorithm>
#include <array>
#include <vector>

namespace configuration {
namespace {

// The values of one field: every number from low to high in steps of `step`, or the listed codes.
struct FieldValues {
    const char* name;
    std::vector<int64_t> codes;  // empty: the range below
    int64_t low = 0;
    int64_t high = 0;
    int64_t step = 1;

    bool holds(int64_t value) const {
        if (!codes.empty()) return std::find(codes.begin(), codes.end(), value) != codes.end();
        return value >= low && value <= high && (value - low) % step == 0;
    }
    std::string text() const {
        std::string shown;
        if (!codes.empty()) {
            for (const int64_t code : codes) {
                shown += (shown.empty() ? "" : ", ") + std::to_string(code);
            }
            return shown;
        }
        shown = std::to_string(low) + " to " + std::to_string(high);
        if (step != 1) shown += " in steps of " + std::to_string(step);
        return shown;
    }
};

// comboBox13 to comboBox19 (Repeat_time is one byte of Set_Gen2), and groupBox2's boxes.
const std::vector<FieldValues>& fieldsOf(OptionList list) {
    static const std::vector<FieldValues> gen2{{"Link_Freq", {0, 6, 8, 9, 12, 15}},
                                               {"Miller", {}, 0, 3},
                                               {"Session", {}, 0, 3},
                                               {"Pilot_tone", {}, 0, 1},
                                               {"Tari", {}, 0, 2},
                                               {"Q", {}, 0, 15},
                                               {"Repeat_time", {}, 0, 255}};
    static const std::vector<FieldValues> report{{"En", {}, 0, 1},
                                                 {"tag", {}, 0, 1},
                                                 {"type", {}, 0, 2},
                                                 {"card_time", {}, 1, 5},
                                                 {"send_time", {}, 0, 300, 50}};
    return list == OptionList::Gen2 ? gen2 : report;
}

}  // namespace

std::size_t optionCount(OptionList list) {
    return fieldsOf(list).size();
}

std::string optionListRefusal(OptionList list, std::span<const int64_t> values) {
    const auto& fields = fieldsOf(list);
    if (values.size() != fields.size()) {
        return "needs " + std::to_string(fields.size()) + " comma-separated numbers";
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (!fields[k].holds(values[k])) {
            return std::string(fields[k].name) + " " + std::to_string(values[k]) +
                   " is not one of " + fields[k].text();
        }
    }
    return {};
}

}  // namespace configuration
