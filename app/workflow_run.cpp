/*
 * Carries a workflow from its opening on the window's thread to its operation on the port's
 * worker. An opening prepares the form and returns a shared run; start() stores the operation and
 * lets post() queue it, at once or after the progress dialog's first paint. The operation then
 * changes the window through tasks that handOver() passes to the form, and one of the endings
 * gives the window back. The callbacks in between hold the run by shared pointer, so it lasts
 * until the operation returns.
 */
#include "app/workflow_run.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <iostream>

#include "app/configuration/form_support.h"
#include "app/message_text.h"
#include "app/my_form.h"
#include "app/port_worker.h"

namespace {

// A dialog that has not been painted by then (a minimised window, a platform that paints
// nothing) does not hold the workflow back any longer.
constexpr std::chrono::milliseconds kPaintWaitLimit{500};

// Calls `painted` once, from the window's event loop, after the first paint of `dialog` has
// been put on screen, or after kPaintWaitLimit.
class FirstPaintWatcher : public QObject {
    Q_OBJECT

public:
    // The dialog owns the watcher: if the dialog is destroyed first, the pending calls go with it
    // and `painted` never runs.
    FirstPaintWatcher(QWidget* dialog, std::function<void()> painted)
        : QObject(dialog), painted_(std::move(painted)) {
        dialog->installEventFilter(this);
        QTimer::singleShot(kPaintWaitLimit, this, &FirstPaintWatcher::fire);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the paint is flushed to the screen when its handling returns.
            QMetaObject::invokeMethod(this, &FirstPaintWatcher::fire, Qt::QueuedConnection);
        }
        // False lets the event go on to the dialog; true would swallow the very paint being waited
        // for.
        return false;
    }

private:
    // Both the queued paint call and the timer can arrive here. The first empties painted_, so a
    // later one returns at once; the callback is moved to a local and run last, with the watcher's
    // own state already settled.
    void fire() {
        if (!painted_) return;
        auto painted = std::move(painted_);
        painted_ = nullptr;
        deleteLater();
        painted();
    }

    std::function<void()> painted_;
};

}  // namespace

std::shared_ptr<WorkflowRun> WorkflowRun::open(MyForm& form, QPushButton* button, uint32_t lock) {
    std::shared_ptr<WorkflowRun> run(new WorkflowRun(form, button));
    form.lock = lock;
    form.j_value = 0;
    form.f5 = std::make_unique<MyForm4>();
    form.returnFocusAfterWorkflow(button != nullptr ? button : form.focusWidget());
    if (button != nullptr) MyForm::setTextColour(button, Qt::darkRed);
    return run;
}

// The run is given no button, so normalEnding() would not recolour button5; endUpdate() is the
// matching ending.
std::shared_ptr<WorkflowRun> WorkflowRun::openUpdate(MyForm& form) {
    std::shared_ptr<WorkflowRun> run(new WorkflowRun(form, nullptr));
    form.progressBar1->setValue(0);
    form.stopvalue = 1;
    form.openingEndsTagLoop(1);
    MyForm::setTextColour(form.button5, Qt::darkRed);
    form.button5->setEnabled(false);
    form.stop_lock = 0;
    form.j_value = 0;
    form.f5 = std::make_unique<MyForm4>();
    form.returnFocusAfterWorkflow(form.button5);
    return run;
}

// `message` is used for BeforeTransfer alone. AfterFailedCommand and Declined leave stop_lock and
// j_value as they stand.
void WorkflowRun::endUpdate(UpdateEnding ending, int message) {
    switch (ending) {
        case UpdateEnding::BeforeTransfer:
            form_.Setbutton1();
            form_.displaymesgbox(message, 0, QString());
            form_.stop_lock = 1;
            form_.j_value = 1;
            break;
        case UpdateEnding::AfterFailedCommand:
            form_.Setbutton();
            break;
        case UpdateEnding::Complete:
            form_.Setbutton();
            form_.stop_lock = 1;
            form_.j_value = 1;
            break;
        case UpdateEnding::Declined:
            form_.Setbutton1();
            form_.Setbutton2();
            form_.lock = 0;
            break;
    }
    form_.SetMyForm_Lock();
}

std::shared_ptr<WorkflowRun> WorkflowRun::withoutDialog(MyForm& form) {
    std::shared_ptr<WorkflowRun> run(new WorkflowRun(form, nullptr));
    // Read before the window is disabled, since Qt takes the focus away from a widget that becomes
    // disabled.
    form.returnFocusAfterWorkflow(form.focusWidget());
    form.setEnabled(false);
    return run;
}

void WorkflowRun::endWithoutDialog() {
    handOver([this] { form_.setEnabled(true); });
}

void WorkflowRun::start(std::function<void(SerialPort&, WorkflowRun&)> operation) {
    operation_ = std::move(operation);
    form_.endTagLoop();
    form_.noteWorkflowStarting();
    // The handle is null until Qt has created the native window; a visible dialog without one
    // still goes through the watcher.
    QWindow* window = form_.f5 ? form_.f5->windowHandle() : nullptr;
    if (!form_.f5 || !form_.f5->isVisible() || (window != nullptr && window->isExposed())) {
        // Not shown, or already on screen: displaymesgbox2 painted it when it showed it.
        post();
        return;
    }
    new FirstPaintWatcher(form_.f5.get(), [self = shared_from_this()] { self->post(); });
}

void WorkflowRun::post() {
    // A second post would find operation_ already moved out and call an empty function.
    if (posted_) return;
    posted_ = true;
    form_.portWorker().post([self = shared_from_this()](SerialPort& port) {
        // The destructor reports the end on a normal return and when an exception unwinds.
        // Declared before the local `operation`, it runs after that function and its captures are
        // destroyed.
        struct Ended {
            MyForm& form;
            ~Ended() { form.noteWorkflowEnded(); }
        } ended{self->form_};
        // Moved out of the run so that an operation which captured the run's shared pointer does
        // not keep it alive in a cycle.
        auto operation = std::move(self->operation_);
        operation(port, *self);
    });
}

void WorkflowRun::handOver(const std::function<void()>& task) {
    form_.onWindowThread(task);
}

void WorkflowRun::normalEnding() {
    handOver([this] {
        form_.j_value = 1;
        if (blanksCount_) form_.Countlabel->setText(QStringLiteral(" "));
        form_.setEnabled(true);
        if (form_.f5) form_.f5->close();
        if (button_ != nullptr) MyForm::setTextColour(button_, Qt::black);
        if (normalEndingExtra_) normalEndingExtra_();
    });
}

// The port is closed on the calling thread before normalEnding() enables the window, so no new
// workflow can be started from it while the old port is still closing.
void WorkflowRun::failureEnding(int message, const std::string& portReason) {
    showMessage(message, portReason);
    handOver([this] { configuration::showRedLight(form_); });
    if (failureClosesPort_) form_.serialPort1->close();
    normalEnding();
}

bool WorkflowRun::endedByClosing(const reader::Failure& failure) const {
    return failure.kind == reader::FailureKind::Interrupted && form_.isClosing();
}

bool WorkflowRun::ask(int message) {
    form_.displaymesgbox1(message);
    bool yes = false;
    // Capturing the local by reference works because handOver() returns only after the task has
    // run.
    handOver([this, &yes] { yes = form_.f4->check_temp_value; });
    return yes;
}

void WorkflowRun::showProgress(int message) {
    handOver([this, message] {
        if (form_.f5) form_.f5->close();
        form_.f5 = std::make_unique<MyForm4>();
        form_.displaymesgbox2(message);
    });
}

void WorkflowRun::showMessage(int message, const std::string& portReason) {
    // Written before the check for 0, so showMessage(0, reason) still logs the reason but opens no
    // dialog.
    if (!portReason.empty()) std::cerr << "quellmark: " << portReason << '\n';
    if (message == 0) return;
    if (portReason.empty()) {
        form_.displaymesgbox(message, 0, {});
    } else {
        form_.displaymesgbox(message, 1, message_text::portReasonExtra(portReason));
    }
}

#include "workflow_run.moc"
