#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Readers of area.ini: the region line, the label lines and the message lines. All functions
// take the file's bytes (Big5, as stored) and return Big5 byte strings; they own nothing, keep
// no state and never throw for any input.
//
// Input beyond the tables' sizes is cut, the way fixed buffers cut it, and never read or
// written past:
// - a line longer than kMaxLineBytes is cut there; the rest of that line is ignored (it does
//   not become a line of its own), so a group left open by the cut is no group;
// - a region name longer than kMaxRegionNameBytes, a label longer than kMaxLabelBytes, a message
//   longer than kMaxMessageBytes and a word reader's group text longer than its table's text
//   size are cut at that size, never in the middle of a double-byte Big5 character;
// - region entries after the first kMaxRegions, labels numbered kMaxLabels and up, and messages
//   numbered kMessagesPerLanguage and up are dropped (they still take their numbers).
namespace area_ini {

inline constexpr std::size_t kMaxLineBytes = 999;
inline constexpr std::size_t kMaxRegionNameBytes = 49;
inline constexpr std::size_t kMaxRegions = 255;
inline constexpr std::size_t kMaxLabels = 100;
inline constexpr std::size_t kMaxLabelBytes = 99;
inline constexpr std::size_t kMessagesPerLanguage = 61;
inline constexpr std::size_t kMaxMessageBytes = 149;
inline constexpr std::size_t kLanguages = 3;

using MessageTable = std::array<std::array<std::string, kMessagesPerLanguage>, kLanguages>;

// What the window takes from the file once, at start-up.
struct StartupContents {
    // Region names in code order (entry k is region code k), cut at the comma.
    std::vector<std::string> regionNames;
    // Group count of region k: one or two decimal digits right after the comma; 0 when the
    // entry has no comma, or the comma is not followed by a digit (0 means one group).
    std::array<std::int32_t, kMaxRegions> band{};
    // Labels of language 0 in number order; labels.size() is how many the file numbered (at
    // most kMaxLabels); an empty text is a label that blanks its control.
    std::vector<std::string> labels;
    // Message n of language x is messages[x][n]; numbers the file does not reach stay empty.
    MessageTable messages;
};

// Start-up reading over the whole file: region lines ("I000"), language-0 label lines ("L00")
// and the message lines of all three languages ("M00", "M01", "M02"). Empty bytes give empty
// contents (what a missing file gives too).
StartupContents readStartup(std::string_view fileBytes);

// The label lines of one language: "L00" for 0, "L01" for 1 and "L02" for any other value, as
// the language switch chooses them. Same numbering and cuts as readStartup's labels; an empty
// result means the language has no label lines.
std::vector<std::string> readLabels(std::string_view fileBytes, std::uint32_t language);

// The table size of a word reader: the parameter read keeps 100 texts of 49 bytes, the write
// and matching workflows 101 texts of 50 bytes.
struct WordTable {
    std::size_t entries;
    std::size_t textBytes;
};
inline constexpr WordTable kReadWordTable{100, 49};
inline constexpr WordTable kWriteWordTable{101, 50};

// Region code -> whole group text (name, comma and count, as written) of entry [code] among
// the groups of the white-space separated words that begin with "I000"; the numbering restarts
// in every such word, and a later word overwrites the entries it reaches. "" when the table
// has no such entry (including every code >= table.entries).
std::string regionTextForCode(std::string_view fileBytes, std::uint32_t code,
                              WordTable table = kReadWordTable);

// Region name -> code: the groups of every word that begins with "I000" or "I001" are numbered
// on from 0 over the whole file; the number of the last group whose whole text (cut as a write
// table text) equals `name` (Big5 bytes, as AreacomboBox's text converts back) is the code. 0 when
// none equals it; groups numbered kMaxRegions or beyond are not region codes and never match.
std::uint32_t regionCodeForName(std::string_view fileBytes, std::string_view name);

// The connection workflow's presence test: the file opens and has a first line.
bool isPresent(const std::filesystem::path& file);

}  // namespace area_ini
