#pragma once

// The settings page's own rules, as plain values: which offsets a Wiegand format allows,
// what the RS485 choice does to the tags page, when a region change is refused or must be
// confirmed, the baud-rate box, the matching's elapsed-time text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace configuration {

// Offset-list rule, by comboBox5's text. nullopt for "Not output", the old-style texts and
// anything else: those leave the lists and comboBox8 alone.
struct OffsetRow {
    int byteOffsetCount;  // items 0 .. count - 1 in comboBox3
    int highestByteOffset;
    bool comboBox8Enabled;
};
std::optional<OffsetRow> offsetRow(std::string_view wiegandText);
// Number of items of comboBox1 (0 .. count - 1): 1 at the row's highest byte offset, else 8.
int bitOffsetCount(const OffsetRow& row, std::string_view byteOffsetText);

// Tag-page rule, by comboBox2's text. Hints are message numbers (25, 26, 27); 0 = empty text.
struct TagPageState {
    int epcHint;
    bool epcEnabled;
    int tidHint;
    bool tidEnabled;
    int cardHint;
    bool cardEnabled;
    std::string comboBox8Text;
    std::optional<bool> comboBox8Enabled;  // nullopt: left as it is
    bool buttonsEnabled;                   // Start and Stopbutton
};
TagPageState tagPageState(std::string_view rs485Text);

// Region lock of the write: without "Unlock_area", a change from Europe to another region or
// from a named region to Europe is refused.
bool regionChangeLocked(std::string_view readerRegion, std::string_view pageRegion,
                        bool unlockArea);
// The same lock judged on the region codes: the reader's and the one the write would send. A
// name may stand for any code (an area.ini entry the name lookup misses is code 0, Europe), so a
// caller that cannot show the operator a page judges the code.
bool regionCodeChangeLocked(int32_t readerCode, int32_t sentCode, bool unlockArea);
// The write asks before changing region or group, except for an old-style reader.
bool changeNeedsConfirmation(std::string_view readerRegion, std::string_view readerGroup,
                             std::string_view pageRegion, std::string_view pageGroup,
                             bool oldStyle);

// Delay box: the text is kept when it converts to a delay that Set_Delay can carry.
bool delayTextAccepted(std::string_view text);

// Baud-rate box: the rate to use, and the text to show instead when the typed one is refused
// (not an integer, or 0 and below, which no port accepts).
struct BaudRateChoice {
    uint32_t rate;
    std::optional<std::string> replacementText;
};
BaudRateChoice baudRateChoice(std::string_view text);

// "00:" + minutes + ":" + seconds, both two digits at least: 75 -> "00:01:15".
std::string elapsedTimeText(int32_t seconds);

}  // namespace configuration
