#pragma once

// A workflow's opening, its endings, and the hand-over of its work between the window's thread
// and the port's worker.

#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "protocol/serial_port.h"
#include "reader/outcome.h"

class MyForm;

// One run of a workflow that uses the port. The handler opens it on the window's thread, reads
// the controls, shows the progress dialog and start()s its operation; the operation runs on the
// port's worker and reaches the window only through handOver(), the message functions and the
// endings, each of which waits for the window's thread.
//
// Thread rules: open() and start() on the window's thread; everything else from either thread.
// The run is shared: the operation keeps it alive until it returns.
class WorkflowRun : public std::enable_shared_from_this<WorkflowRun> {
public:
    // The opening: lock, j_value 0, a fresh progress dialog f5, `button` (the one that started
    // the workflow; may be null) dark red. `lock` 0 makes the next Start send Inventory again.
    static std::shared_ptr<WorkflowRun> open(MyForm& form, QPushButton* button, uint32_t lock);

    // The firmware update's opening: the bar emptied, stopvalue 1, button5 dark red and off,
    // stop_lock 0 first (button4 may be pressed as soon as the transfer runs), j_value 0 and a
    // fresh progress dialog f5.
    static std::shared_ptr<WorkflowRun> openUpdate(MyForm& form);
    // The update's endings. Each gives the window back (enabled, f5 closed).
    enum class UpdateEnding {
        BeforeTransfer,      // nothing sent: button5 back, `message` shown, the flags reset
        AfterFailedCommand,  // the pages back, the flags left as they are
        Complete,            // the pages back, the flags reset
        Declined,            // the No of messages 14 and 16: button5 and Loadbutton back, lock 0
    };
    void endUpdate(UpdateEnding ending, int message = 0);

    // A short workflow that shows no progress dialog and leaves the workflow flags alone: the
    // window is only disabled while it runs, so that nothing else starts meanwhile.
    static std::shared_ptr<WorkflowRun> withoutDialog(MyForm& form);
    // Its ending: the window enabled again.
    void endWithoutDialog();

    // What a workflow's endings leave out or add (before start()).
    void keepCountAtNormalEnding() { blanksCount_ = false; }
    void keepPortOpenAtFailure() { failureClosesPort_ = false; }
    // Runs on the window's thread at the end of the normal ending.
    void atNormalEnding(std::function<void()> extra) { normalEndingExtra_ = std::move(extra); }

    MyForm& form() { return form_; }

    // Runs `operation` on the port's worker once the progress dialog, when shown, has been
    // painted on screen: no byte goes out before the user can see why the window is disabled.
    void start(std::function<void(SerialPort&, WorkflowRun&)> operation);

    // Runs `task` on the window's thread and waits for it; rethrows what it threw.
    void handOver(const std::function<void()>& task);

    // j_value 1, Countlabel " " (unless kept), window enabled, f5 closed, the button black.
    void normalEnding();
    // The message (with the port's reason beneath it when there is one), the red light, the
    // port closed (unless kept), then the normal ending.
    void failureEnding(int message, const std::string& portReason = {});
    // True when the operation was interrupted because the window is closing: the workflow then
    // ends with the window, without an ending of its own.
    bool endedByClosing(const reader::Failure& failure) const;

    // A Yes/No question (displaymesgbox1); true for Yes. Waits for the answer.
    bool ask(int message);
    // A fresh progress dialog f5 with this message, in place of the one shown.
    void showProgress(int message);

    // The message (none for 0) with the port's reason beneath it; the reason also goes to
    // standard error.
    void showMessage(int message, const std::string& portReason = {});

private:
    WorkflowRun(MyForm& form, QPushButton* button) : form_(form), button_(button) {}
    void post();

    MyForm& form_;
    QPushButton* button_;
    bool blanksCount_ = true;
    bool failureClosesPort_ = true;
    std::function<void()> normalEndingExtra_;
    std::function<void(SerialPort&, WorkflowRun&)> operation_;
    bool posted_ = false;
};
