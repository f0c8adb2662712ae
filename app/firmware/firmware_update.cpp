// SPDX-License-Identifier: Apache-2.0
// The firmware update: choosing the image, starting and stopping the transfer, and the
// worker that checks the reader and the image and sends the blocks.

#include <QColor>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "app/configuration/form_support.h"
#include "app/my_form.h"
#include "app/workflow_run.h"
#include "firmware/firmware_image.h"
#include "reader/firmware_transfer.h"

namespace {

// The update page's side of a transfer, on the port's worker. The worker reads stopvalue once
// after each full block: a stop takes effect after the block in flight, whose first bytes then
// close the transfer.
class UpdatePageEvents : public reader::FirmwareEvents {
public:
    explicit UpdatePageEvents(WorkflowRun& run) : run_(run), form_(run.form()) {}
    bool ask(int message) override { return run_.ask(message); }
    void progress(int message) override { form_.displaymesgbox2(message); }
    void transferStarting() override {
        form_.Settab();
        form_.enableWindowForTransfer();
    }
    // The bar's steps are gathered and handed to the window's thread at most every
    // kBarHandOverGap, the last block's at once: a hand-over a block woke the window's thread
    // a thousand times a second on a fast line, and measured it lengthened every block by
    // some 50 us. Whatever is gathered goes over before anything else the window is told.
    void blockAcknowledged(std::size_t acknowledged, std::size_t total) override {
        ++gatheredSteps_;
        if (acknowledged < total && Clock::now() - lastHandOver_ < kBarHandOverGap) return;
        handOverBarSteps();
    }
    bool stopRequested() override { return form_.stopvalue == 0; }
    void stopTaken() override {
        handOverBarSteps();
        form_.Setbarvalue();
    }
    void handOverBarSteps() {
        if (gatheredSteps_ > 0) form_.stepBar(gatheredSteps_);
        gatheredSteps_ = 0;
        lastHandOver_ = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kBarHandOverGap{20};

    WorkflowRun& run_;
    MyForm& form_;
    int gatheredSteps_ = 0;
    Clock::time_point lastHandOver_{};
};

// Beneath message 1 when a transfer broke off after the erase: the reader holds part of an
// image and may no longer start its program.
std::string transferBrokenOff(const reader::Failure& failure) {
    std::string text = failure.portReason;
    if (failure.transfer) {
        if (!text.empty()) text += '\n';
        text += "Block " + std::to_string(failure.transfer->acknowledged) + " of " +
                std::to_string(failure.transfer->total) +
                " was the last the reader acknowledged. The reader may need the update run "
                "again: a reader that no longer identifies itself takes the image without the "
                "checks.";
    }
    return text;
}

// Worker: the message and the ending of an update that has run its course.
void finishUpdate(SerialPort& port, WorkflowRun& run,
                  const reader::Outcome<reader::FirmwareResult>& updated) {
    MyForm& form = run.form();
    if (updated) {
        if (updated->stopped) {
            form.displaymesgbox(messages::kUpdateStopped, 0, QString());
            form.Setbarvalue();
        } else {
            form.displaymesgbox(messages::kUpdateFinished, 0, QString());
        }
        run.endUpdate(updated->recovery ? WorkflowRun::UpdateEnding::AfterFailedCommand
                                        : WorkflowRun::UpdateEnding::Complete);
        return;
    }
    const reader::Failure& failure = updated.failure();
    switch (failure.kind) {
        case reader::FailureKind::Declined:
            return run.endUpdate(WorkflowRun::UpdateEnding::Declined);
        case reader::FailureKind::Command:
            break;
        default:
            // A port failure (the line hung up, the port vanished) or anything unforeseen;
            // a lost line is never shown with the green light.
            if (!port.isOpen()) run.handOver([&form] { configuration::showRedLight(form); });
            run.showMessage(messages::kCommandFailed, transferBrokenOff(failure));
            return run.endUpdate(WorkflowRun::UpdateEnding::Complete);
    }
    switch (failure.message) {
        case messages::kReaderNotSupported:
            // button5 comes back too: nothing else would ever enable it again.
            form.Setbutton1();
            form.displaymesgbox(messages::kReaderNotSupported, 0, QString());
            port.close();
            form.SetMyForm_Lock();
            return;
        case messages::kImageCrcWrong:
        case messages::kImageForOtherModel:
            form.displaymesgbox(failure.message, 0, QString());
            form.Setbutton1();
            return run.endUpdate(WorkflowRun::UpdateEnding::Complete);
        case messages::kOlderImageRefused:
            form.displaymesgbox(failure.message, 0, QString());
            return run.endUpdate(WorkflowRun::UpdateEnding::Complete);
        default:
            run.showMessage(messages::kCommandFailed, transferBrokenOff(failure));
            return run.endUpdate(WorkflowRun::UpdateEnding::AfterFailedCommand);
    }
}

// Worker: the identification, the checks of the image and the transfer.
void runUpdate(SerialPort& port, WorkflowRun& run, const std::vector<uint8_t>& image,
               bool forceOlder) {
    UpdatePageEvents events(run);
    const auto updated = reader::updateFirmware(port, image, forceOlder, events);
    events.handOverBarSteps();
    if (!updated && run.endedByClosing(updated.failure())) return;
    // Before the ending's message, and again after it: button4 may have been pressed between
    // that message's OK and the ending's flags.
    run.form().closeStaleStopQuestion();
    finishUpdate(port, run, updated);
    run.form().closeStaleStopQuestion();
}

// textBox1 holds a file path (or a folder typed by hand); the dialog starts in its folder, and
// when it is empty in the folder remembered for firmware images.
QString startFolder(const QString& shown) {
    if (shown.isEmpty()) return {};
    const QFileInfo info(shown);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

}  // namespace

void MyForm::button1_Click() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.title = messageText(messages::kChooseImageTitle);
    request.directory = startFolder(textBox1->toPlainText());
    request.filter = QStringLiteral("bin files (*.bin);;All files (*)");
    request.fileKind = QStringLiteral("firmware");
    const QString chosen = chooseFile(request);
    if (chosen.isEmpty()) return;
    textBox1->setPlainText(chosen);
    Filename = QFile::encodeName(chosen).toStdString();
}

void MyForm::button5_Click() {
    auto run = WorkflowRun::openUpdate(*this);
    // The image is the one textBox1 names, also when the path was typed rather than chosen.
    const QString shown = textBox1->toPlainText();
    updateRequest.image = std::filesystem::path(QFile::encodeName(shown).toStdString());
    updateRequest.forceOlder = checkBox3->isChecked();
    Update_Thread_Safe(run);
}

void MyForm::button4_Click() {
    if (stop_lock != 0) return;
    stopQuestionShown_ = true;
    stopQuestionClosedStale_ = false;
    displaymesgbox1(messages::kAskStopUpdate);
    stopQuestionShown_ = false;
    // A No while the blocks still go out: their progress dialog comes back. Closed because the
    // transfer ended, its ending's message follows instead.
    if (!f4->check_temp_value && !stopQuestionClosedStale_) resumeProgress();
    if (f4->check_temp_value) {
        stopvalue = 0;
        stop_lock = 1;
    } else {
        // stop_lock was 0 when asked; the transfer may have ended while the question was
        // open, and its ending's 1 must stay, or the idle stop button would ask again.
        stopvalue = 1;
    }
}

void MyForm::closeStaleStopQuestion() {
    if (marshalled(&MyForm::closeStaleStopQuestion)) return;
    // The No button, so that the question ends as a No pressed by hand would end it.
    if (stopQuestionShown_ && questionShown_ != nullptr && questionShown_->isVisible()) {
        stopQuestionClosedStale_ = true;
        questionShown_->button2->click();
    }
}

void MyForm::checkBox3_CheckedChanged() {}

void MyForm::enableWindowForTransfer() {
    if (j_value != 0 || marshalled(&MyForm::enableWindowForTransfer)) return;
    setEnabled(true);
}

// Window thread: the checks before the reader hears anything, then the update on the port's
// worker, which reaches the window only through the marshalled view and message functions; it
// shares stopvalue and stop_lock with button4_Click, and the port with nobody while it runs
// (button5, the other pages and the forced erase stay off until an ending).
void MyForm::Update_Thread_Safe(const std::shared_ptr<WorkflowRun>& run) {
    using Ending = WorkflowRun::UpdateEnding;
    const UpdateRequest request = updateRequest;
    if (!serialPort1->isOpen()) {
        run->endUpdate(Ending::BeforeTransfer, messages::kPortNotOpen);
        return;
    }
    if (request.image.empty()) {
        run->endUpdate(Ending::BeforeTransfer, messages::kNoImageChosen);
        return;
    }
    // Refused before the reader hears anything: the image must fit what is sent of it.
    firmware::ImageFile file = firmware::readImageFile(request.image);
    switch (file.status) {
        case firmware::ImageFileStatus::Ok:
            break;
        case firmware::ImageFileStatus::Unreadable:
            run->endUpdate(Ending::BeforeTransfer, messages::kFirmwareImageUnreadable);
            return;
        case firmware::ImageFileStatus::TooShort:
        case firmware::ImageFileStatus::TooLong:
            run->endUpdate(Ending::BeforeTransfer, messages::kFirmwareImageWrongSize);
            return;
    }
    displaymesgbox2(messages::kUpdateStarting);
    run->start([image = std::move(file.bytes), forceOlder = request.forceOlder](
                   SerialPort& port, WorkflowRun& started) {
        runUpdate(port, started, image, forceOlder);
    });
}
