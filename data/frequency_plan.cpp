/*
 * Picks the frequencies of one region and group out of a file of scrambled words. readPlan
 * restores one word after another, lets the region's bounds words set the current bounds, and
 * stamps those bounds on the frequencies that follow, so the order of words in the file matters.
 * Malformed numbers are not reported: they read as far as their digits go.
 */
#include "data/frequency_plan.h"

#include <limits>

#include "data/side_file.h"
#include "data/text_groups.h"

namespace frequency_plan {
namespace {

// Digits as far as they go, saturating instead of wrapping.
std::uint32_t readNumber(std::string_view text) {
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // The 64-bit value is capped after each digit, so the next multiplication by ten cannot
        // overflow.
        value = std::min(kMax, value * 10 + static_cast<std::uint64_t>(c - '0'));
    }
    return static_cast<std::uint32_t>(value);
}

// The last "marker" of the word gives the bound: the characters after it, at most six.
void readBound(std::string_view word, char marker, std::uint32_t& bound) {
    const std::size_t at = word.rfind(marker);
    if (at == std::string_view::npos) return;
    // In "F2Freq=902000~928000" the "=" gives 902000 and the "~" 928000. A shorter bound ends at
    // its first non-digit. Without the marker, the bound keeps its earlier value.
    bound = readNumber(word.substr(at + 1, kBoundTextBytes));
}

}  // namespace

// Codes with the same first digit share their words in the file: 1 and 26 both give '1'.
char regionCharacter(std::uint32_t regionCode) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    while (regionCode >= 16) regionCode /= 16;
    return kDigits[regionCode];
}

std::string restoreWord(std::string_view stored) {
    std::string plain;
    plain.reserve(stored.size());
    for (char c : stored) {
        if (c == '\0') break;
        const auto restored = static_cast<char>(static_cast<std::uint8_t>(c) - kScrambleOffset);
        // A stored 0x4F restores to zero and ends the word, just as a stored zero does; 0x95
        // restores to 0x46, 'F'.
        if (restored == '\0') break;
        plain += restored;
    }
    return plain;
}

std::string scrambleWord(std::string_view plain) {
    std::string stored;
    stored.reserve(plain.size());
    for (char c : plain) {
        stored += static_cast<char>(static_cast<std::uint8_t>(c) + kScrambleOffset);
    }
    return stored;
}

std::vector<PlanFrequency> readPlan(std::string_view fileBytes, std::uint32_t regionCode,
                                    char groupLetter) {
    const std::string boundsPrefix = std::string{'F', regionCharacter(regionCode)} + "Freq";
    const std::string planPrefix{'F', regionCharacter(regionCode), groupLetter};
    std::vector<PlanFrequency> plan;
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
    for (std::string_view stored : text_groups::wordsOf(fileBytes)) {
        const std::string word = restoreWord(stored.substr(0, kMaxWordBytes));
        const bool isBounds = word.starts_with(boundsPrefix);
        // Bounds are updated before the groups are read, so groups in a bounds word itself already
        // carry the new bounds. A group letter 'F' matches the bounds word by both prefixes, yet
        // the word is read once.
        if (isBounds) {
            readBound(word, '=', lower);
            readBound(word, '~', upper);
        }
        if (!isBounds && !word.starts_with(planPrefix)) continue;
        const auto groups = text_groups::groupsOf(word);
        const std::size_t count = std::min(groups.size(), kMaxFrequenciesPerWord);
        for (std::size_t k = 0; k < count; ++k) {
            plan.push_back({readNumber(groups[k].substr(0, kMaxFrequencyTextBytes)), lower, upper});
        }
    }
    return plan;
}

// Tests no plan content: a file that passes can still give an empty plan.
bool isReadable(const std::filesystem::path& file) {
    return side_file::hasFirstLine(file);
}

}  // namespace frequency_plan
