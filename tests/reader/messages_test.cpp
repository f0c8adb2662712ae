/*
 * Compares the English texts of the delivered area.ini with the beginnings that the message
 * constants stand for. A table pairs each constant with an expected start, and the single test
 * loads and parses the file once, then walks the table. The constant serves directly as the index
 * into the parsed list, so a renumbered constant and a reordered list both show up as a mismatch
 * in the row concerned.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "data/area_ini.h"
#include "data/big5.h"
#include "reader/messages.h"
#include "tests/support/test_side_files.h"

namespace reader_test {
namespace {

// Only the beginning is compared, so the rest of a text can be reworded without touching the
// table. The start must be long enough to tell similar messages apart: the two texts about an
// older firmware file differ only from "tick" and "update" onwards.
struct MessageRow {
    int number;
    const char* englishStart;  // how the delivered area.ini's English text begins
};

// Each name must stand for the message its name says: a number pointing at a neighbour
// shows the user the wrong dialog.
const MessageRow kMessages[] = {
    {messages::kCommandFailed, "A reader command failed"},
    {messages::kNoPortChosen, "No COM port chosen"},
    {messages::kConnecting, "Connecting to the reader"},
    {messages::kAreaBinUnreadable, "area.bin cannot be read"},
    {messages::kConnectedWithPlan, "Connected,the reader's region"},
    {messages::kNotConnected, "Not connected,the serial port is closed"},
    {messages::kConnectedWithoutPlan, "Connected but the reader has no valid region"},
    {messages::kConnected, "Connected to the reader."},
    {messages::kReaderSilent, "The reader does not answer"},
    {messages::kUpdateStarting, "Firmware update starting"},
    {messages::kUpdateUnderWay, "Updating the firmware"},
    {messages::kUpdateFinished, "Firmware update finished"},
    {messages::kUpdateStopped, "Firmware update stopped"},
    {messages::kAskSameVersion, "The firmware file has the reader's version"},
    {messages::kOlderImageRefused, "The firmware file is older than the reader's firmware,tick"},
    {messages::kAskOlderVersion, "The firmware file is older than the reader's firmware,update"},
    {messages::kImageForOtherModel, "The firmware file is for another reader model"},
    {messages::kImageCrcWrong, "The firmware file is damaged"},
    {messages::kNoImageChosen, "No firmware file chosen"},
    {messages::kPortNotOpen, "Not connected,please connect"},
    {messages::kNoCardNumber, "No card number"},
    {messages::kReadingParameters, "Reading the reader's parameters"},
    {messages::kHintEpcOutput, "Please return to set page and select EPC output"},
    {messages::kHintTidOutput, "Please return to set page and select TID output"},
    {messages::kHintEpcTidOutput, "Please return to set page and select EPC/TID output"},
    {messages::kParametersRead, "Parameters read"},
    {messages::kCommandNotCarriedOut, "The reader did not carry out a command"},
    {messages::kWritingParameters, "Preparing to write the parameters"},
    {messages::kWiegandSetForOldStyle, "This reader knows only WG26 and WG34"},
    {messages::kWiegandSetForNewStyle, "This reader uses the newer Wiegand list"},
    {messages::kRegionChangeRefused, "The region cannot be changed"},
    {messages::kFrequencyOutOfRange, "A frequency in area.bin lies outside"},
    {messages::kAskChangeRegion, "The region or frequency group differs"},
    {messages::kParametersWritten, "Parameters written"},
    {messages::kWriteFailed, "Writing the parameters failed"},
    {messages::kAskStartMatching, "Environment matching takes several minutes"},
    {messages::kMatchingFinished, "Environment matching finished"},
    {messages::kMatchingFailed, "Environment matching failed"},
    {messages::kSaveSettingsTitle, "Save custom settings"},
    {messages::kLoadSettingsTitle, "Load custom settings"},
    {messages::kAskStopUpdate, "Stop the firmware update?"},
    {messages::kChooseImageTitle, "Choose a firmware file"},
    {messages::kParameterSetNotSaved, "The custom settings were not saved"},
    {messages::kMatchValuesCsvNotSaved, "The match values were not saved"},
    {messages::kFirmwareImageUnreadable, "The firmware file cannot be used"},
    {messages::kFirmwareImageWrongSize, "The firmware file has the wrong size"},
    {messages::kReaderNotSupported, "This reader model or firmware version is not supported"},
    {messages::kSettingUp, "Setting up the reader"},
};

// The file is opened in binary mode so that its Big5 bytes and line ends reach the parser
// unchanged.
TEST(MessageNumbers, EachNameIsTheMessageItSays) {
    std::ifstream in(test_side_files::deliveredAreaIni(), std::ios::binary);
    // Without the file each row would fail with a misleading text, so the test ends here.
    ASSERT_TRUE(in);
    // The empty braces are the end-of-stream iterator, which makes the range run to the end of the
    // file.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const auto contents = area_ini::readStartup(bytes);
    constexpr int kEnglish = 1;
    for (const auto& row : kMessages) {
        // The ini text is Big5, so it is converted before the comparison, which also keeps the
        // failure output readable.
        const std::string text = big5::toUtf8(contents.messages[kEnglish][row.number]);
        // Searching backwards from position 0 can match only at the very start: the result is 0
        // for a match and npos otherwise. EXPECT lets the loop go on, so one run reports every
        // wrong row.
        EXPECT_EQ(text.rfind(row.englishStart, 0), 0u) << row.number << ": " << text;
    }
}

}  // namespace
}  // namespace reader_test
