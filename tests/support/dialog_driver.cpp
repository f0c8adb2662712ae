/*
 * Lets tests drive the real window by reacting to its dialogs from inside the event loop. An
 * application-wide event filter notices a dialog being shown and queues respond(), which presses a
 * button according to the script. Message dialogs are recorded through the window's messageShown
 * signal, help and standard boxes in the filter itself. The waiting methods all go through
 * waitUntil(), which keeps events running so that queued answers are delivered meanwhile. A window
 * must be attached before waiting for a workflow, and the driver must outlive the file dialog
 * function it hands out.
 */
#include "tests/support/dialog_driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>

// fontconfig keeps its font cache for the life of the process and Qt never releases it (no
// FcFini); every test that shows a widget would otherwise fail the leak check on it. On a real
// display (xcb), libdbus keeps its process-wide connection data the same way.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by name and ignores leaks whose stack passes through a
    // listed library, one pattern to a line.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace quellmark::test {

namespace {

ShownDialog::Kind kindOf(message_text::DialogKind kind) {
    switch (kind) {
        case message_text::DialogKind::Ok:
            return ShownDialog::Kind::Ok;
        case message_text::DialogKind::YesNo:
            return ShownDialog::Kind::YesNo;
        case message_text::DialogKind::Progress:
            return ShownDialog::Kind::Progress;
    }
    // Reached only by a value outside the enumerators; with no default case, the compiler can warn
    // when a new kind is not handled.
    return ShownDialog::Kind::Ok;
}

}  // namespace

// QApplication keeps references to argc and argv, so they are static. An application that already
// exists is used as it is; one made here is never deleted and lasts until the process ends.
QApplication& application() {
    static int argc = 1;
    static char name[] = "quellmark-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app =
        qApp != nullptr ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *app;
}

DialogDriver::DialogDriver() {
    // A filter on the application object sees the events of every object in its thread, so dialogs
    // need no registration of their own.
    application().installEventFilter(this);
}

DialogDriver::~DialogDriver() {
    qApp->removeEventFilter(this);
}

// The caller's fileDialog is always replaced, its settingsFile only when empty. Messages emitted
// inside the window's constructor are not recorded, because attach() comes after it.
std::unique_ptr<MyForm> DialogDriver::makeForm(MyFormOptions options) {
    options.fileDialog = fileDialog();
    if (options.settingsFile.isEmpty()) {
        options.settingsFile = settingsFile();
    }
    auto form = std::make_unique<MyForm>(std::move(options));
    attach(*form);
    return form;
}

// Attaching a second window moves form_ to it, while messages of the first go on being recorded.
void DialogDriver::attach(MyForm& form) {
    form_ = &form;
    connect(&form, &MyForm::messageShown, this,
            [this](int number, message_text::DialogKind kind, const QString& title,
                   const QString& text) {
                shown_.push_back({kindOf(kind), number, title, text});
            });
}

void DialogDriver::answer(std::initializer_list<Answer> answers) {
    answers_.insert(answers_.end(), answers);
}

void DialogDriver::answerFile(const QString& path) {
    files_.push_back(path);
}

// Each request is recorded, also when no path is scripted. The function captures this driver.
FileDialogFunction DialogDriver::fileDialog() {
    return [this](const FileDialogRequest& request) {
        fileRequests_.push_back(request);
        if (files_.empty()) {
            return QString();
        }
        QString path = files_.front();
        files_.pop_front();
        return path;
    };
}

std::vector<int> DialogDriver::messages() const {
    std::vector<int> numbers;
    for (const ShownDialog& dialog : shown_) {
        if (dialog.message >= 0) {
            numbers.push_back(dialog.message);
        }
    }
    return numbers;
}

bool DialogDriver::wasShown(int message) const {
    return std::any_of(shown_.begin(), shown_.end(),
                       [message](const ShownDialog& dialog) { return dialog.message == message; });
}

int DialogDriver::lastMessage() const {
    const auto numbers = messages();
    return numbers.empty() ? -1 : numbers.back();
}

// Forgets what was recorded but keeps the answers and paths still in the script.
void DialogDriver::clear() {
    shown_.clear();
    fileRequests_.clear();
    unscripted_ = 0;
}

bool DialogDriver::waitForMessage(int message, std::chrono::milliseconds timeout, bool fresh) {
    // With three dialogs recorded, a fresh wait searches from index 3. The list must not be
    // cleared during the wait, or this index would lie past its end.
    const std::size_t from = fresh ? shown_.size() : 0;
    return waitUntil(
        [&] {
            return std::any_of(shown_.begin() + static_cast<std::ptrdiff_t>(from), shown_.end(),
                               [message](const ShownDialog& d) { return d.message == message; });
        },
        timeout);
}

bool DialogDriver::press(QAbstractButton* button, std::chrono::milliseconds timeout) {
    // click() runs the connected slots before it returns, including any modal dialog they execute,
    // so the time-out counts only from after that.
    button->click();
    return waitForWorkflowEnd(timeout);
}

bool DialogDriver::waitForWorkflowEnd(std::chrono::milliseconds timeout) {
    // An active timer1 counts as the end too; otherwise a matching supervision would hold the wait
    // until its time-out.
    return waitUntil([this] { return form_->workflowIdle() || form_->timer1->isActive(); },
                     timeout);
}

bool DialogDriver::waitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero time-out.
    while (!condition()) {
        if (clock.elapsed() >= timeout.count()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void DialogDriver::cancelProgress() {
    if (form_ != nullptr && form_->f5) {
        form_->f5->button1->click();
    }
}

Answer DialogDriver::nextAnswer(Answer harmless) {
    if (answers_.empty()) {
        ++unscripted_;
        return harmless;
    }
    const Answer next = answers_.front();
    answers_.pop_front();
    return next;
}

// A Yes or No at the front stays for a later dialog: with the script {Yes}, an OK dialog shown
// first leaves the Yes for the question after it.
void DialogDriver::takeOk() {
    if (!answers_.empty() &&
        (answers_.front() == Answer::Ok || answers_.front() == Answer::Close)) {
        answers_.pop_front();
    }
}

bool DialogDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && (qobject_cast<MyForm1*>(widget) != nullptr ||
                                   qobject_cast<MyForm2*>(widget) != nullptr ||
                                   qobject_cast<MyForm3*>(widget) != nullptr ||
                                   qobject_cast<QMessageBox*>(widget) != nullptr)) {
            // Only these two kinds are recorded here; MyForm2 and MyForm3 come in through
            // messageShown and would otherwise be listed twice.
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                shown_.push_back(
                    {ShownDialog::Kind::StandardNote, -1, box->windowTitle(), box->text()});
            } else if (qobject_cast<MyForm1*>(widget) != nullptr) {
                shown_.push_back({ShownDialog::Kind::Help, -1, widget->windowTitle(), QString()});
            }
            // Answer once the dialog's own event loop runs.
            QTimer::singleShot(0, widget, [this, dialog = QPointer<QWidget>(widget)] {
                if (dialog && look_) look_(dialog);
                if (dialog) {
                    respond(dialog);
                }
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void DialogDriver::respond(QWidget* dialog) {
    if (auto* yesNo = qobject_cast<MyForm3*>(dialog)) {
        // The answer is taken off the script even when it is Leave. An Ok meant for another dialog
        // falls to the default and presses the same button as No.
        switch (nextAnswer(Answer::No)) {
            case Answer::Yes:
                yesNo->button1->click();
                break;
            case Answer::Close:
                yesNo->reject();
                break;
            case Answer::Leave:
                break;
            default:
                yesNo->button2->click();
                break;
        }
    } else if (auto* ok = qobject_cast<MyForm2*>(dialog)) {
        // The script is advanced before the click, since the click may set off the next dialog.
        takeOk();
        ok->button2->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        takeOk();
        box->accept();
    } else if (auto* help = qobject_cast<MyForm1*>(dialog)) {
        help->reject();
    }
}

}  // namespace quellmark::test
