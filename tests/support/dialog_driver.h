#pragma once

// Answers the window's dialogs from a script and records what they showed, in order, so that
// workflow tests run offscreen without a person at the keyboard.

#include <QAbstractButton>
#include <QApplication>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/my_form.h"

namespace quellmark::test {

// The process's QApplication, created on first use (offscreen under CTest). Tests built on
// gtest_main call it (DialogDriver does) before making any widget.
QApplication& application();

// Leave: a Yes/No dialog is left open, for the program (or the test) to close.
enum class Answer { Ok, Yes, No, Close, Leave };

// One dialog as it was shown. `message` is the message number for the three message dialogs,
// -1 for the help dialog and the standard message boxes.
struct ShownDialog {
    enum class Kind { Ok, YesNo, Progress, Help, StandardNote };
    Kind kind;
    int message = -1;
    QString title;
    QString text;
};

// Window thread only. Construct it before the window, pass its fileDialog() in the window's
// options, then attach() the window (makeForm() does all three).
//
// Yes/No dialogs are answered from the script in order: Yes, No, Close (the title-bar close) or
// Leave.
// An OK dialog or standard message box is pressed OK at once and takes an Ok (or Close) from
// the front of the script only if one is there, so a script need only hold the Yes/No answers.
// The help dialog is closed. A Yes/No dialog met with an empty script is answered No and
// counted in unscriptedAnswers(), so a test never hangs on a dialog it did not expect.
// The progress dialog is not modal: it is recorded, and cancelProgress() presses its Cancel.
class DialogDriver : public QObject {
    Q_OBJECT

public:
    DialogDriver();
    ~DialogDriver() override;

    // Builds a window with `options`, the file dialogs answered by this driver, and attaches it.
    // Without a settingsFile of its own, the window remembers its folders in settingsFile(), a
    // fresh file for each driver, so no test sees another's folders or the user's.
    std::unique_ptr<MyForm> makeForm(MyFormOptions options = {});
    void attach(MyForm& form);

    // Answers for the modal dialogs to come, in order.
    void answer(std::initializer_list<Answer> answers);
    // Answers for the file dialogs to come, in order; an empty path is Cancel. Unscripted file
    // dialogs are cancelled.
    void answerFile(const QString& path);
    FileDialogFunction fileDialog();

    const std::vector<ShownDialog>& shown() const { return shown_; }
    // Message numbers of the message dialogs, in the order they were shown.
    std::vector<int> messages() const;
    bool wasShown(int message) const;
    // The last message number shown, -1 when none.
    int lastMessage() const;
    const std::vector<FileDialogRequest>& fileRequests() const { return fileRequests_; }
    int unscriptedAnswers() const { return unscripted_; }
    QString settingsFile() const { return settingsDir_.filePath(QStringLiteral("quellmark.conf")); }
    void clear();

    // Runs the window thread's events until `message` has been shown (counting from now when
    // `fresh`, else also earlier ones) or the time-out passes; true when it was shown.
    bool waitForMessage(int message, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        bool fresh = false);
    // Runs events until `condition` holds or the time-out passes.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Clicks `button`, then runs events until the workflow it started has ended (the port's
    // worker idle), or until a matching supervision has taken over; true unless timed out.
    bool press(QAbstractButton* button,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Runs events until no workflow runs (or a matching supervision has taken over).
    bool waitForWorkflowEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Presses Cancel of the window's progress dialog f5 (shows it first, as a workflow does).
    void cancelProgress();

    // Runs `look` with each modal dialog once it is shown, before it is answered (screenshot
    // tests look at the screen there); null looks at nothing.
    void lookBeforeAnswering(std::function<void(QWidget* dialog)> look) { look_ = std::move(look); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Answer nextAnswer(Answer harmless);
    void takeOk();
    void respond(QWidget* dialog);

    MyForm* form_ = nullptr;
    std::vector<ShownDialog> shown_;
    std::deque<Answer> answers_;
    std::deque<QString> files_;
    std::vector<FileDialogRequest> fileRequests_;
    int unscripted_ = 0;
    QTemporaryDir settingsDir_;
    std::function<void(QWidget*)> look_;
};

}  // namespace quellmark::test
