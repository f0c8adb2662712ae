// SPDX-License-Identifier: Apache-2.0
// Arbitrary tag lines through the card-number functions: every reading mode, every offset
// the first bytes pick, and every choice table over texts the input supplies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tags/card_number.h"
#include "tags/tag_list.h"

namespace {

void requireFixedWidths(const tags::CardNumberTexts& texts) {
    const std::size_t widths[] = {11, 10, 11, 10, 16};
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (texts[k].size() != widths[k]) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const uint32_t offset = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8);
    const auto modeByte = data[2];
    const auto tableByte = data[3];
    data += 4;
    size -= 4;

    // The line lands in words as Read_Tag leaves it; its length is whatever the input gives.
    std::vector<uint32_t> line(data, data + size);
    const auto mode = static_cast<tags::ReadingMode>(modeByte % 4);
    const auto view = tags::viewOfTagLine(mode, line, offset);

    // The tag list keeps the line as it came, up to its end, and splits it without losing a
    // character.
    const std::string text = tags::lineText(line);
    if (text.size() > line.size() ||
        text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        __builtin_trap();
    }
    const auto columns = tags::columnsOf(text, mode);
    if (columns.epc.size() + columns.tid.size() != text.size()) {
        __builtin_trap();
    }
    tags::TagList list;
    list.add(text, tags::Millis(offset));
    if (list.add(text, tags::Millis(offset) - tags::Millis(modeByte)).isNew ||
        list.rows().at(0).reads != 2 || *list.rows()[0].line != text) {
        __builtin_trap();
    }
    for (const auto* part : {&view.first, &view.second}) {
        if (*part) {
            requireFixedWidths((*part)->cardNumbers);
            if ((*part)->text.size() > tags::kPartLength) {
                __builtin_trap();
            }
        }
    }

    // Choice texts from the input itself, split at the first three zero bytes.
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view fields[3];
    for (auto& field : fields) {
        const auto end = rest.find('\0');
        field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    if (view.first) {
        const auto shown =
            tags::cardNumberToShow(static_cast<tags::CardNumberTable>(tableByte % 3),
                                   view.first->cardNumbers, fields[0], fields[1], fields[2]);
        if (shown.kind == tags::CardNumberShown::Kind::Text && shown.text.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
