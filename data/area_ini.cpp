/*
 * Reads area.ini in two ways. readStartup and readLabels sort whole lines by their prefix and
 * collect the groups in them, while the two region lookups split each line into words and look
 * only at words with a region prefix. Numbering carries on from line to line through counters that
 * the callers own, except in regionTextForCode, where every word starts again at 0. Each kept text
 * passes through cut, which applies the size limits.
 */
#include "data/area_ini.h"

#include "data/big5.h"
#include "data/side_file.h"
#include "data/text_groups.h"

namespace area_ini {
namespace {

// A plain range test suits Big5 bytes: where char is signed, a lead byte is negative, and
// std::isdigit is undefined for such values.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns a copy, so the results do not depend on the file bytes staying alive.
std::string cut(std::string_view text, std::size_t maxBytes) {
    return std::string(text.substr(0, big5::cutLength(text, maxBytes)));
}

// One or two decimal digits right after the comma; anything else is no count.
std::int32_t groupCount(std::string_view afterComma) {
    if (afterComma.empty() || !isDigit(afterComma[0])) return 0;
    const std::int32_t first = afterComma[0] - '0';
    // A third digit is ignored: "12" and "123" both give 12, and "7x" gives 7.
    if (afterComma.size() >= 2 && isDigit(afterComma[1])) {
        return first * 10 + (afterComma[1] - '0');
    }
    return first;
}

void addRegions(std::string_view line, StartupContents& contents) {
    for (std::string_view group : text_groups::groupsOf(line)) {
        const std::size_t index = contents.regionNames.size();
        // Also keeps band[index] in range, since band has exactly kMaxRegions elements.
        if (index >= kMaxRegions) return;
        const std::size_t comma = group.find(',');
        // Without a comma, find gives npos, so substr takes the whole group as the name and band
        // keeps its 0.
        contents.regionNames.push_back(cut(group.substr(0, comma), kMaxRegionNameBytes));
        if (comma != std::string_view::npos) {
            contents.band[index] = groupCount(group.substr(comma + 1));
        }
    }
}

// Labels keep their file numbering; numbers beyond the table only advance the count.
void addLabels(std::string_view line, std::vector<std::string>& labels, std::size_t& number) {
    for (std::string_view group : text_groups::groupsOf(line)) {
        // Below the limit, number equals labels.size(), so the position in the vector is the
        // label's number.
        if (number < kMaxLabels) {
            labels.push_back(cut(group, kMaxLabelBytes));
        }
        ++number;
    }
}

void addMessages(std::string_view line, std::array<std::string, kMessagesPerLanguage>& messages,
                 std::size_t& number) {
    for (std::string_view group : text_groups::groupsOf(line)) {
        if (number < kMessagesPerLanguage) {
            messages[number] = cut(group, kMaxMessageBytes);
        }
        ++number;
    }
}

constexpr std::array<std::string_view, kLanguages> kLabelPrefixes{"L00", "L01", "L02"};
constexpr std::array<std::string_view, kLanguages> kMessagePrefixes{"M00", "M01", "M02"};
constexpr std::string_view kRegionPrefix = "I000";
constexpr std::string_view kMoreRegionsPrefix = "I001";

}  // namespace

StartupContents readStartup(std::string_view fileBytes) {
    StartupContents contents;
    std::size_t labelNumber = 0;
    // One counter per language, so the message lines of the three languages may be mixed in the
    // file without disturbing each other's numbers.
    std::array<std::size_t, kLanguages> messageNumber{};
    for (std::string_view line : text_groups::linesOf(fileBytes, kMaxLineBytes)) {
        if (line.starts_with(kRegionPrefix)) {
            addRegions(line, contents);
        } else if (line.starts_with(kLabelPrefixes[0])) {
            addLabels(line, contents.labels, labelNumber);
        } else {
            for (std::size_t language = 0; language < kLanguages; ++language) {
                if (line.starts_with(kMessagePrefixes[language])) {
                    addMessages(line, contents.messages[language], messageNumber[language]);
                    break;
                }
            }
        }
    }
    return contents;
}

std::vector<std::string> readLabels(std::string_view fileBytes, std::uint32_t language) {
    // Any language above 1 uses "L02": 5, for example, is out of range and picks index 2.
    const std::string_view prefix = kLabelPrefixes[language < kLanguages ? language : 2];
    std::vector<std::string> labels;
    std::size_t number = 0;
    for (std::string_view line : text_groups::linesOf(fileBytes, kMaxLineBytes)) {
        if (line.starts_with(prefix)) {
            addLabels(line, labels, number);
        }
    }
    return labels;
}

std::string regionTextForCode(std::string_view fileBytes, std::uint32_t code, WordTable table) {
    if (code >= table.entries) return {};
    std::string entry;
    for (std::string_view line : text_groups::linesOf(fileBytes, kMaxLineBytes)) {
        for (std::string_view word : text_groups::wordsOf(line)) {
            if (!word.starts_with(kRegionPrefix)) continue;
            const auto groups = text_groups::groupsOf(word);
            // A later word replaces the text only if it is long enough. For code 2, a word of five
            // groups followed by one of two groups leaves the first word's text standing.
            if (code < groups.size()) {
                entry = cut(groups[code], table.textBytes);
            }
        }
    }
    return entry;
}

std::uint32_t regionCodeForName(std::string_view fileBytes, std::string_view name) {
    std::uint32_t code = 0;
    std::size_t number = 0;
    for (std::string_view line : text_groups::linesOf(fileBytes, kMaxLineBytes)) {
        for (std::string_view word : text_groups::wordsOf(line)) {
            if (!word.starts_with(kRegionPrefix) && !word.starts_with(kMoreRegionsPrefix)) {
                continue;
            }
            for (std::string_view group : text_groups::groupsOf(word)) {
                // The whole group text is compared, comma and count included. The search does not
                // stop at a match, so if groups 1 and 4 are equal the code is 4.
                if (number < kMaxRegions && cut(group, kWriteWordTable.textBytes) == name) {
                    code = static_cast<std::uint32_t>(number);
                }
                // Counts groups that do not match as well, and runs on across words: after three
                // groups under "I000", the first group of a following "I001" word is number 3.
                ++number;
            }
        }
    }
    return code;
}

bool isPresent(const std::filesystem::path& file) {
    return side_file::hasFirstLine(file);
}

}  // namespace area_ini
