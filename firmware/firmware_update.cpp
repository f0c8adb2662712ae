// SPDX-License-Identifier: Apache-2.0
// The firmware update: choosing the image, starting and stopping the transfer, and the
// worker that checks the reader and the image and sends the blocks.

#include <QColor>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "app/my_form.h"
#include "configuration/reader_kind.h"
#include "data/extra_messages.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_timeouts.h"

namespace {

enum Message : int32_t {
    kCommandFailed = 1,
    kUpdateStarting = 10,
    kUpdateUnderWay = 11,
    kUpdateFinished = 12,
    kUpdateStopped = 13,
    kSameVersion = 14,
    kOlderRefused = 15,
    kOlderForced = 16,
    kOtherModel = 17,
    kBadCrc = 18,
    kNoImage = 21,
    kPortNotOpen = 22,
    kStopAsked = 45,
    kChooseImageTitle = 46,
    kReaderNotSupported = 57,
};

constexpr int32_t kDone = 1;
constexpr int32_t kTimedOut = 5;

// Ending before anything was sent: button5 back, the workflow's flags reset.
void endBeforeTransfer(MyForm& form, int32_t message) {
    form.Setbutton1();
    form.displaymesgbox(message, 0, QString());
    form.stop_lock = 1;
    form.j_value = 1;
    form.SetMyForm_Lock();
}

// After a failed command: the window usable again, the workflow's flags left as they are.
void shortEnding(MyForm& form) {
    form.Setbutton();
    form.SetMyForm_Lock();
}

void fullEnding(MyForm& form) {
    form.Setbutton();
    form.stop_lock = 1;
    form.j_value = 1;
    form.SetMyForm_Lock();
}

void failCommand(MyForm& form) {
    form.displaymesgbox(kCommandFailed, 0, QString());
    shortEnding(form);
}

// The No of messages 14 and 16: nothing sent, button5 and Loadbutton usable again.
void declineUpdate(MyForm& form) {
    form.Setbutton1();
    form.Setbutton2();
    form.lock = 0;
    form.SetMyForm_Lock();
}

bool sendBlock(SerialPort& port, std::span<const uint8_t> image, const firmware::Block& block) {
    int32_t status = 0;
    rfid::write::Update_data(port, status, image.data() + block.offset,
                             static_cast<uint32_t>(block.length));
    return status == kDone;
}

// Erase, blocks, and message 12 or 13. False when a command failed; the short ending has
// then run. The worker reads stopvalue once after each full block: a stop takes effect
// after the block in flight, whose first R bytes then close the transfer.
bool transfer(MyForm& form, std::span<const uint8_t> image, bool recovery) {
    SerialPort& port = *form.serialPort1;
    form.Settab();
    form.enableWindowForTransfer();

    const firmware::ImageHeader header = firmware::readHeader(image);
    const auto& args = header.eraseArguments;
    int32_t status = 0;
    rfid::write::Update_erase(port, status, args[0], args[1], args[2], args[3]);
    if (recovery && status == kTimedOut) {
        rfid::write::Update_erase(port, status, args[0], args[1], args[2], args[3]);
    }
    if (status != kDone) {
        failCommand(form);
        return false;
    }

    const firmware::BlockPlan plan = firmware::planBlocks(image.size());
    std::size_t k = 0;
    while (k < plan.fullBlocks) {
        if (!sendBlock(port, image, firmware::fullBlock(k))) {
            failCommand(form);
            return false;
        }
        if (form.stopvalue == 0) {
            form.Setbarvalue();
            break;
        }
        form.Setbar();
        ++k;
    }
    if (!sendBlock(port, image, firmware::closingBlock(plan, k))) {
        failCommand(form);
        return false;
    }
    form.Setbar();

    if (form.stopvalue == 1) {
        form.displaymesgbox(kUpdateFinished, 0, QString());
    } else {
        form.displaymesgbox(kUpdateStopped, 0, QString());
        form.Setbarvalue();
    }
    return true;
}

void askThenTransfer(MyForm& form, std::span<const uint8_t> image, int32_t question) {
    form.displaymesgbox1(question);
    if (!form.f4->check_temp_value) {
        declineUpdate(form);
        return;
    }
    if (transfer(form, image, false)) fullEnding(form);
}

void runUpdate(MyForm& form, const MyForm::UpdateRequest& request) {
    SerialPort& port = *form.serialPort1;
    if (!port.isOpen()) {
        endBeforeTransfer(form, kPortNotOpen);
        return;
    }
    if (request.image.empty()) {
        endBeforeTransfer(form, kNoImage);
        return;
    }
    // Refused before the reader hears anything: the image must fit what is sent of it.
    const firmware::ImageFile file = firmware::readImageFile(request.image);
    switch (file.status) {
        case firmware::ImageFileStatus::Ok:
            break;
        case firmware::ImageFileStatus::Unreadable:
            endBeforeTransfer(form, messages::kFirmwareImageUnreadable);
            return;
        case firmware::ImageFileStatus::TooShort:
        case firmware::ImageFileStatus::TooLong:
            endBeforeTransfer(form, messages::kFirmwareImageWrongSize);
            return;
    }
    const std::span<const uint8_t> image(file.bytes);

    form.displaymesgbox2(kUpdateStarting);
    if (form.j == 0) {
        form.j = 1;
        form.i = 0;
    }

    int32_t status = 0;
    rfid::write::Reader_stop(port, status);
    if (status != kDone) {
        failCommand(form);
        return;
    }

    port.setReadTimeout(firmware::kIdentifyTimeout);
    std::array<uint32_t, 30> words{};
    rfid::write::Read_ID(port, status, words);
    if (status == kTimedOut) {
        // A reader without a working program does not answer: load it without the checks.
        port.setReadTimeout(firmware::kTransferTimeout);
        if (transfer(form, image, true)) shortEnding(form);
        return;
    }
    if (status != kDone) {
        failCommand(form);
        return;
    }

    words.fill(0);
    rfid::write::Read_Version(port, status, words);
    if (status != kDone) {
        failCommand(form);
        return;
    }
    const firmware::ReaderIdentity reader{words[0], words[1]};
    if (!configuration::connectionAllowed(reader.model, reader.version)) {
        // button5 comes back too: nothing else would ever enable it again.
        form.Setbutton1();
        form.displaymesgbox(kReaderNotSupported, 0, QString());
        port.close();
        form.SetMyForm_Lock();
        return;
    }

    switch (firmware::decideUpdate(image, reader, request.forceOlder)) {
        case firmware::UpdateDecision::RefuseCrc:
            form.displaymesgbox(kBadCrc, 0, QString());
            form.Setbutton1();
            fullEnding(form);
            return;
        case firmware::UpdateDecision::RefuseModel:
            form.displaymesgbox(kOtherModel, 0, QString());
            form.Setbutton1();
            fullEnding(form);
            return;
        case firmware::UpdateDecision::Transfer:
            form.displaymesgbox2(kUpdateUnderWay);
            if (transfer(form, image, false)) fullEnding(form);
            return;
        case firmware::UpdateDecision::AskSame:
            askThenTransfer(form, image, kSameVersion);
            return;
        case firmware::UpdateDecision::RefuseOlder:
            form.displaymesgbox(kOlderRefused, 0, QString());
            fullEnding(form);
            return;
        case firmware::UpdateDecision::AskOlder:
            askThenTransfer(form, image, kOlderForced);
            return;
    }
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
    request.title = messageText(kChooseImageTitle);
    request.directory = startFolder(textBox1->toPlainText());
    request.filter = QStringLiteral("bin files (*.bin);;All files (*)");
    request.fileKind = QStringLiteral("firmware");
    const QString chosen = chooseFile(request);
    if (chosen.isEmpty()) return;
    textBox1->setPlainText(chosen);
    Filename = QFile::encodeName(chosen).toStdString();
}

void MyForm::button5_Click() {
    progressBar1->setValue(0);
    stopvalue = 1;
    if (j == 0) {
        j = 1;
        i = 1;
    }
    setTextColour(button5, Qt::darkRed);
    button5->setEnabled(false);

    // The worker gets what it needs now: it must not read controls. The image is the one
    // textBox1 names, also when the path was typed rather than chosen.
    const QString shown = textBox1->toPlainText();
    updateRequest.image = std::filesystem::path(QFile::encodeName(shown).toStdString());
    updateRequest.forceOlder = checkBox3->isChecked();
    // Set here rather than in the worker: button4 may be pressed as soon as it runs, and f5
    // is a window, which only this thread may create.
    stop_lock = 0;
    j_value = 0;
    f5 = std::make_unique<MyForm4>();
    startWorker(Update_Thread, &MyForm::Update_Thread_Safe);
}

void MyForm::button4_Click() {
    if (stop_lock != 0) return;
    displaymesgbox1(kStopAsked);
    if (f4->check_temp_value) {
        stopvalue = 0;
        stop_lock = 1;
    } else {
        // stop_lock was 0 when asked; the transfer may have ended while the question was
        // open, and its ending's 1 must stay, or the idle stop button would ask again.
        stopvalue = 1;
    }
}

void MyForm::checkBox3_CheckedChanged() {}

void MyForm::enableWindowForTransfer() {
    if (j_value != 0 || marshalled(&MyForm::enableWindowForTransfer)) return;
    setEnabled(true);
}

// Update worker. Reaches the window only through the marshalled view and message functions;
// shares stopvalue and stop_lock with button4_Click, and the port with nobody while it runs
// (button5, the other pages and the forced erase stay off until an ending).
void MyForm::Update_Thread_Safe() {
    const UpdateRequest request = updateRequest;
    try {
        runUpdate(*this, request);
    } catch (const WindowClosedError&) {
        throw;
    } catch (const std::exception&) {
        // A port failure (the line hung up, the port vanished) or anything unforeseen.
        displaymesgbox(kCommandFailed, 0, QString());
        fullEnding(*this);
    }
}
