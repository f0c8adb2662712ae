// SPDX-License-Identifier: Apache-2.0
// Every area.ini reader over arbitrary bytes: no crash, no read beyond the input, and the
// tables never exceed their sizes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/area_ini.h"
#include "data/big5.h"

// Reads the input once as a startup file, then hands the same bytes to the label, word-table and
// region-code readers, and aborts as soon as a returned size passes its limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto contents = area_ini::readStartup(bytes);
    if (contents.regionNames.size() > area_ini::kMaxRegions ||
        contents.labels.size() > area_ini::kMaxLabels) {
        std::abort();
    }
    for (const auto& name : contents.regionNames) {
        if (name.size() > area_ini::kMaxRegionNameBytes) std::abort();
        // The converted text is dropped: the call only puts names cut or garbled by the input
        // through the converter.
        big5::toUtf8(name);
    }
    for (const auto& language : contents.messages) {
        for (const auto& message : language) {
            if (message.size() > area_ini::kMaxMessageBytes) std::abort();
        }
    }
    for (std::uint32_t language = 0; language < 3; ++language) {
        for (const auto& label : area_ini::readLabels(bytes, language)) {
            if (label.size() > area_ini::kMaxLabelBytes) std::abort();
        }
    }
    // The first byte doubles as the region code and stays part of the file text; an empty input
    // has no data[0] to read, so it uses code 0.
    const std::uint32_t code = size > 0 ? data[0] : 0;
    for (const auto table : {area_ini::kReadWordTable, area_ini::kWriteWordTable}) {
        if (area_ini::regionTextForCode(bytes, code, table).size() > table.textBytes) {
            std::abort();
        }
    }
    // Looking up a name taken from the same bytes lets the search meet a name the reader found
    // there.
    const std::string name = contents.regionNames.empty() ? "" : contents.regionNames.back();
    if (area_ini::regionCodeForName(bytes, name) >= area_ini::kMaxRegions) std::abort();
    return 0;
}
