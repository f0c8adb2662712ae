#pragma once

// Writing settings and the frequency plan into the reader, in the order the reader needs.

#include <optional>
#include <stop_token>
#include <string>

#include "protocol/serial_port.h"
#include "reader/outcome.h"
#include "reader/settings.h"
#include "reader/workflow_events.h"

namespace reader {

// The region and group the write would set, as the page names them (UTF-8; the group as its
// letter, "" for none), and whether "Unlock_area" is ticked.
struct RegionChoice {
    std::string region;
    std::string group;
    bool unlockArea = false;
};

// What a write asks of whoever supplies its values, at the moments they are needed: the page
// may change between them (versionRead() prepares it for the reader's kind).
class WriteEvents : public WorkflowEvents {
public:
    // Read_Parameter has answered: the reader's settings as they are, before anything is
    // compared or written (the command line takes the values of a matching from them).
    virtual void parametersRead(const Identity& /*reader*/) {}
    // After Read_Parameter: the region and group to compare with the reader's.
    virtual RegionChoice regionChoice() = 0;
    // The code the write will send, when the caller judges by it (the command line): the lock
    // and the question then compare it with the reader's code instead of the names. The window
    // judges the names.
    virtual std::optional<int32_t> regionCodeToSend() { return std::nullopt; }
    // After the region checks and any confirmation: the values to send. Empty when one of
    // them cannot be sent; the write then ends with Aborted and its catch-all message.
    virtual std::optional<WriteSettings> settings(const Identity& reader) = 0;
    // Every setting is written; called before anything that follows them on the wire.
    virtual void settingsWritten() {}
};

struct WriteResult {
    // A region or group change was confirmed (a Yes to 35): the reader must match itself to
    // the new region now, so no Inventory was sent; run awaitMatching() next.
    bool changeConfirmed = false;
};

// On an open port:
//  1. the identification for settings (IdentifyFor::Settings: 9, 29, 57);
//  2. the region lock: without unlockArea, a change from or to Europe is refused
//     (LeftStopped, 33), judged on the codes when the events give regionCodeToSend(); `areaIni`
//     (the file's bytes, Big5; may be empty) names the reader's region when it has no built-in
//     name;
//  3. a change of region or group (not for an old-style reader) asks 35: No is Declined,
//     Yes shows progress 58;
//  4. Set_Power, Set_Sensitivity, Set_Delay, Set_Gen2 if given (29 each); new style: the plan
//     by Set_Freq at addresses 0, 3, 6, ... (a frequency outside its bounds or beyond the
//     reader's 86 entries: LeftStopped 34; a failed Set_Freq 29), Set_Group_Area (refused:
//     Refused 33; else 29), Set_Output; old style: Set_Area_29, Set_Output_29 (29 each); a
//     reader of neither kind gets neither; then Set_472_WG if given (29);
//  5. Inventory, unless the change was confirmed.
// A setting not carried out names its command and status in the Failure.
// Port failures and values that cannot be sent end with Aborted and message 37.
Outcome<WriteResult> writeSettings(SerialPort& port, const std::string& areaIni,
                                   WriteEvents& events, std::stop_token stop = {});

}  // namespace reader
