#pragma once

// Message numbers of our own, taken from the numbers the message table never used before.
// Their texts are in area.ini for all three languages, like every other message.
namespace messages {

// A parameter set could not be created or written: the save did not happen.
inline constexpr int kParameterSetNotSaved = 47;
// The CSV export of the match values could not be created or written completely.
inline constexpr int kMatchValuesCsvNotSaved = 48;
// The firmware image file cannot be opened or read.
inline constexpr int kFirmwareImageUnreadable = 49;
// The firmware image is shorter than 9 bytes or longer than 99,999 bytes.
inline constexpr int kFirmwareImageWrongSize = 50;
// Titles of the save dialogs of the tag list's CSV file and of the match value chart's picture.
inline constexpr int kSaveTagListTitle = 51;
inline constexpr int kSaveMatchChartTitle = 52;
// The chart's picture could not be written.
inline constexpr int kMatchChartNotSaved = 53;

}  // namespace messages
