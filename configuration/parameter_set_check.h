#pragma once

// Which values of a parameter set the settings page's lists do not hold. The window ignores such
// a value and keeps what its page shows; a script has no page to keep, so the command line
// refuses the whole set instead, with this list. Pure: the file's values and the window's
// region list in, the refusals out.

#include <string>
#include <string_view>
#include <vector>

#include "configuration/reader_kind.h"
#include "data/parameter_set.h"

namespace configuration {

// An item of AreacomboBox as the window fills it at start-up (UTF-8), with the number of group
// letters its selection offers.
struct RegionItem {
    std::string name;
    int groupCount = 1;
};
// The window's region list from area.ini's bytes (Big5), in code order; a region without a
// group count offers one group, as its selection handler makes it.
std::vector<RegionItem> regionItems(std::string_view areaIniBytes);

struct SetRefusal {
    int line = 0;         // the value's line in the file; 0 when the file has no such line
    std::string key;      // the field in English: "region"
    std::string fileKey;  // its key as the file format writes it (UTF-8): "地區"
    std::string value;    // as written, UTF-8
    std::string allowed;  // what the page takes there: "Europe, Japan, USA" or "0 to 34"
};

// Every refusal of a set whose value lines are `values` (parameter_set::readValueLines), in field
// order. Compared as the window compares: the texts exactly, case and spaces included, with the
// lists the page holds after the values before them are applied (a region's group letters, a
// Wiegand choice's offsets). A missing field and a value longer than the page's 49-byte buffer
// are refused too. Empty: every field means what it says.
std::vector<SetRefusal> parameterSetRefusals(const std::vector<parameter_set::ValueLine>& values,
                                             const std::vector<RegionItem>& regions);

// One refusal, without its line:
// "region \"Atlantis\" (key 地區) is not allowed; allowed: Europe, Japan, ...".
std::string refusalText(const SetRefusal& refusal);

// The Wiegand choices comboBox5 offers a reader of `kind` once the write has identified it, as
// one text ("EPC/WG26, ..."), when `wiegand` is not among them; "" when it is, or when the kind
// has no Wiegand step. The window then replaces the choice (messages 31 and 32); a script is
// refused instead, before anything is written.
std::string wiegandRefusalFor(ReaderKind kind, std::string_view wiegand);

}  // namespace configuration
