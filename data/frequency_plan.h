#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// area.bin: the frequency plans, stored as scrambled words. The tool only reads it; the
// build-time tool that makes the delivered file uses scrambleWord with the same offset.
//
// Restored words, with R the first upper-case hexadecimal digit of the region code and G the
// group letter: "F" R "Freq=" lower "~" upper (the bounds word, six characters each) and
// "F" R G "(" frequency ")" ... (a plan word). Frequencies and bounds are in kHz.
namespace frequency_plan {

// Every byte of a stored word is the plain byte plus this offset, modulo 256. Printable ASCII
// (0x21..0x7E) then lands on 0x70..0xCD: never white space, never zero.
inline constexpr std::uint8_t kScrambleOffset = 0x4F;

// Input beyond these sizes is cut and never read past: a longer word is cut (its rest is not a
// word of its own), a longer bound text or frequency text is cut before it is read as a number,
// and the groups of a plan word after the first kMaxFrequenciesPerWord are ignored. A number
// too large for 32 bits reads as 4294967295, which fails every bounds test.
inline constexpr std::size_t kMaxWordBytes = 49999;
inline constexpr std::size_t kBoundTextBytes = 6;
inline constexpr std::size_t kMaxFrequenciesPerWord = 101;
inline constexpr std::size_t kMaxFrequencyTextBytes = 50;

// The reader's frequency table holds this many entries (one-byte addresses 0, 3, ..., 255).
// readPlan hands over every frequency it finds; a caller that sends them must stop here.
inline constexpr std::size_t kReaderTableEntries = 86;

// One frequency with the bounds in force when it was read (0 and 0 before any bounds word).
struct PlanFrequency {
    std::uint32_t frequency;
    std::uint32_t lowerBound;
    std::uint32_t upperBound;

    bool operator==(const PlanFrequency&) const = default;
};

// The first upper-case hexadecimal digit of a region code without leading zeros: 2 -> '2',
// 10 -> 'A', 26 -> '1'.
char regionCharacter(std::uint32_t regionCode);

// Subtracts the offset from every non-zero byte. The restored word ends at its first zero byte.
std::string restoreWord(std::string_view stored);

// Adds the offset to every byte: the inverse of restoreWord for words without zero bytes.
std::string scrambleWord(std::string_view plain);

// The plan of one region and group over the whole file, in file order: for each stored word,
// restored, a bounds word of the region updates the bounds (the six characters after each "="
// and each "~"), and every group of a plan word for region and group (and of the region's
// bounds word) is one frequency, read as far as it has digits (0 when it has none). Bounds
// carry over across words and lines. Owns nothing; an empty file gives an empty plan.
std::vector<PlanFrequency> readPlan(std::string_view fileBytes, std::uint32_t regionCode,
                                    char groupLetter);

// The connection workflow's readability test: the file opens and has a first line.
bool isReadable(const std::filesystem::path& file);

}  // namespace frequency_plan
