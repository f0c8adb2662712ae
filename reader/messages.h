#pragma once

// Numbers of the messages in area.ini that the workflows show, ask or end with; together with
// the numbers of our own (data/extra_messages.h) they are every message a workflow names.

#include "data/extra_messages.h"

namespace messages {

// An ending that shows no message (the read's catch-all).
inline constexpr int kNone = 0;

// A reader command failed or an unexpected error: the firmware page, the match value readout.
inline constexpr int kCommandFailed = 1;
inline constexpr int kNoPortChosen = 2;
// Progress dialog of the connect.
inline constexpr int kConnecting = 3;
inline constexpr int kAreaBinUnreadable = 4;
// What a successful connect says, by the reader's state.
inline constexpr int kConnectedWithPlan = 5;
inline constexpr int kNotConnected = 6;
inline constexpr int kConnectedWithoutPlan = 7;
inline constexpr int kConnected = 8;
// The connect's failure; also the match value readout's failed block read.
inline constexpr int kReaderSilent = 9;

inline constexpr int kUpdateStarting = 10;
inline constexpr int kUpdateUnderWay = 11;
inline constexpr int kUpdateFinished = 12;
inline constexpr int kUpdateStopped = 13;
// Yes/No: the image has the reader's version.
inline constexpr int kAskSameVersion = 14;
inline constexpr int kOlderImageRefused = 15;
// Yes/No: the image is older and a forced update is ticked.
inline constexpr int kAskOlderVersion = 16;
inline constexpr int kImageForOtherModel = 17;
inline constexpr int kImageCrcWrong = 18;
inline constexpr int kNoImageChosen = 21;

inline constexpr int kPortNotOpen = 22;
inline constexpr int kNoCardNumber = 23;
// Progress dialog of the parameter read.
inline constexpr int kReadingParameters = 24;
// Hints of the tags page's boxes.
inline constexpr int kHintEpcOutput = 25;
inline constexpr int kHintTidOutput = 26;
inline constexpr int kHintEpcTidOutput = 27;
inline constexpr int kParametersRead = 28;
// A settings command was not carried out (read, write, matching).
inline constexpr int kCommandNotCarriedOut = 29;
// Progress dialog of the parameter write.
inline constexpr int kWritingParameters = 30;
// The page's Wiegand choice was set for the reader's kind.
inline constexpr int kWiegandSetForOldStyle = 31;
inline constexpr int kWiegandSetForNewStyle = 32;
inline constexpr int kRegionChangeRefused = 33;
inline constexpr int kFrequencyOutOfRange = 34;
// Yes/No: region or group differ from the reader's.
inline constexpr int kAskChangeRegion = 35;
inline constexpr int kParametersWritten = 36;
// The write's catch-all: the port has been closed.
inline constexpr int kWriteFailed = 37;
// Yes/No: start the environment matching.
inline constexpr int kAskStartMatching = 38;
inline constexpr int kMatchingFinished = 39;
// The matching's catch-all.
inline constexpr int kMatchingFailed = 40;

inline constexpr int kSaveSettingsTitle = 41;
inline constexpr int kLoadSettingsTitle = 42;
// Yes/No: stop the firmware update.
inline constexpr int kAskStopUpdate = 45;
inline constexpr int kChooseImageTitle = 46;
inline constexpr int kReaderNotSupported = 57;
// Progress dialog of the matching, and of a write whose region change was confirmed.
inline constexpr int kSettingUp = 58;

}  // namespace messages
