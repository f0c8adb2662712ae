#pragma once

// What the parameter write and the environment matching share on the window's side: the page
// prepared for the reader's kind, the values the page gives, and the endings of a write that
// did not go through. The exchanges themselves are reader/'s (writeSettings, startMatching).

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "configuration/reader_kind.h"
#include "reader/write_settings.h"

class MyForm;
class WorkflowRun;

namespace configuration {

// A page value that cannot be sent; ends the workflow on its catch-all path.
class UnsendableValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Window thread: what the page gives the writes for a reader of `kind`. Sets Byte_1, Bit_1 and
// Outputvalue2 and comboBox8's state as the write does. Throws UnsendableValue for a delay,
// offset, region, group or (checkBox5 ticked) Repeat_time that cannot be sent.
reader::WriteSettings pageWriteSettings(MyForm& form, ReaderKind kind, const std::string& areaIni);

// The page's side of a write or matching, called on the port's worker: every control is read
// or written in a hand-over to the window's thread. The page is prepared for the reader's kind
// once its version is known (messages 31 and 32 when the Wiegand choice changes), and the
// setting-up progress and the Yes/No questions go through the window's dialogs.
class PageWriteEvents : public reader::WriteEvents {
public:
    // `adjust` changes the page's values before they are sent (the matching's power).
    PageWriteEvents(
        WorkflowRun& run, std::string areaIni,
        std::function<void(reader::WriteSettings&, const reader::Identity&)> adjust = {});
    bool ask(int message) override;
    void progress(int message) override;
    void versionRead(const reader::Identity& reader) override;
    reader::RegionChoice regionChoice() override;
    std::optional<reader::WriteSettings> settings(const reader::Identity& reader) override;
    // The tags page follows the written choice; Loadbutton is usable again.
    void settingsWritten() override;

private:
    WorkflowRun& run_;
    std::string areaIni_;
    std::function<void(reader::WriteSettings&, const reader::Identity&)> adjust_;
};

// The ending a write or matching that did not go through calls for (not Declined, not
// WrongFrequency: the workflows have their own): a failed command its message, red light and
// the port closed; the reader left stopped (33, 34) its message with the port open; a refused
// region change message 33 after the progress dialog is closed. Aborted and an interruption
// while the window stays are the catch-all message `catchAll`, with the port's words.
void endFailedWrite(WorkflowRun& run, const reader::Failure& failure, int catchAll);

}  // namespace configuration
