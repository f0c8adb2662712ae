#pragma once

// The steps that the parameter write and the environment matching share: re-identifying the
// reader and preparing the page for its kind, the values the page gives, and the writes.
// Window thread only. A step that fails says which ending it calls for; the workflow takes it
// through WriteEndings with its own starting button.

#include <QColor>
#include <QPushButton>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "configuration/reader_kind.h"

class MyForm;

namespace configuration {

// A page value that cannot be sent; ends the workflow on its catch-all path.
class UnsendableValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

enum class WriteEnding {
    None,     // go on
    Failure,  // message, red light, port closed
    Stopped,  // message, port left open, the reader not reporting
    Refused,  // Set_Group_Area refused (status 2): message 33 after f5 is closed, port open
};
struct StepResult {
    WriteEnding ending = WriteEnding::None;
    int message = 0;
    bool failed() const { return ending != WriteEnding::None; }
};

// The endings of a writing workflow, in the starting button's colours.
class WriteEndings {
public:
    WriteEndings(MyForm& form, QPushButton* startButton) : form_(form), button_(startButton) {}
    // j_value 1, Countlabel " ", window enabled, f5 closed, starting button black.
    void normal();
    // Message, red light, port closed, then the normal ending.
    void failure(int message);
    // Takes the ending a step called for.
    void take(const StepResult& result);

private:
    MyForm& form_;
    QPushButton* button_;
};

// Steps 4 to 7 of a write: Reader_stop (9), Read_ID (29; RS485ID), Read_Version (29), the
// support check (57), the page prepared for the reader's kind (messages 31, 32), then
// Read_Parameter (29) with strtmp1 and strtmp2 set from its region and group.
struct IdentifiedReader {
    StepResult result;
    uint32_t model = 0;
    ReaderKind kind = ReaderKind::Unsupported;
    std::string areaIni;  // as stored (Big5), empty without the file
};
IdentifiedReader identifyForWrite(MyForm& form);

// What the page gives the writes. Sets Byte_1, Bit_1 and Outputvalue2 and comboBox8's state
// as the write does. Throws UnsendableValue for a delay, offset, region, group or (checkBox5
// ticked) Repeat_time that cannot be sent.
struct WriteValues {
    int32_t power = 0;
    int32_t sensitivity = 0;
    int32_t delay = 0;
    int32_t regionCode = 0;
    int32_t groupIndex = 0;
    int32_t outputCode = 0;
    int32_t oldStyleWiegandCode = 0;
    int32_t repeatTime = 1;
};
WriteValues computeWriteValues(MyForm& form, ReaderKind kind, const std::string& areaIni);

// Set_Power, Set_Sensitivity, Set_Delay, and Set_Gen2 when checkBox5 is ticked (29).
StepResult writeBasics(MyForm& form, const WriteValues& values);
// The frequency plan of area.bin for the region and GroupcomboBox's group: 34 (stopped) for a
// frequency outside its bounds or beyond the reader's table, 29 for a failed Set_Freq.
StepResult writeFrequencyPlan(MyForm& form, const WriteValues& values);
// Set_Group_Area (refused, or 29) then Set_Output with Outputvalue2 (29).
StepResult writeGroupAreaAndOutput(MyForm& form, const WriteValues& values);
// Old-style reader: Set_Area_29 then Set_Output_29 (29).
StepResult writeOldStyleArea(MyForm& form, const WriteValues& values);
// Set_472_WG when checkBox4 is ticked (29); throws UnsendableValue for its time boxes.
StepResult writeReportOptions(MyForm& form);

}  // namespace configuration
