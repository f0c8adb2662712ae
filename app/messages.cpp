// SPDX-License-Identifier: Apache-2.0
// The message functions, the help dialog, the maker's links and the fixed notes.

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

#include <utility>

#include "app/file_dialogs.h"
#include "app/maker_info.h"
#include "app/message_placement.h"
#include "app/message_text.h"
#include "app/my_form.h"
#include "data/big5.h"

QString MyForm::messageText(int32_t number) const {
    if (number < 0 || number >= static_cast<int32_t>(area_ini::kMessagesPerLanguage) ||
        textvalue >= area_ini::kLanguages) {
        return {};
    }
    return QString::fromStdString(big5::toUtf8(ptr2[textvalue][static_cast<std::size_t>(number)]));
}

void MyForm::displaymesgbox(int32_t number, int32_t En, QString extra) {
    if (marshalled(&MyForm::displaymesgbox, number, En, extra)) {
        return;
    }
    const QString text =
        message_text::compose(messageText(number), message_text::DialogKind::Ok, En != 0, extra);
    // A message served while f3 is open (a worker's, during a handler's message) gets a dialog
    // of its own: an open dialog cannot be run again, and its text must stay.
    std::unique_ptr<MyForm2> nested;
    MyForm2* dialog = f3.get();
    if (dialog->isVisible()) {
        nested = std::make_unique<MyForm2>();
        dialog = nested.get();
    }
    hideProgressForMessage();
    dialog->showText(messageText(0), text);
    placeDialog(dialog);
    emit messageShown(number, message_text::DialogKind::Ok, messageText(0), text);
    dialog->exec();
}

void MyForm::displaymesgbox1(int32_t number) {
    if (marshalled(&MyForm::displaymesgbox1, number)) {
        return;
    }
    const QString text =
        message_text::compose(messageText(number), message_text::DialogKind::YesNo);
    // As for f3; the answer still ends up in f4, where the caller reads it.
    std::unique_ptr<MyForm3> nested;
    MyForm3* dialog = f4.get();
    if (dialog->isVisible()) {
        nested = std::make_unique<MyForm3>();
        dialog = nested.get();
    }
    // A question closed by its title bar is a No. Keeping the previous answer would let an
    // earlier Yes rewrite the region or start a matching or an update nobody confirmed.
    dialog->check_temp_value = false;
    hideProgressForMessage();
    dialog->showText(messageText(0), text);
    placeDialog(dialog);
    emit messageShown(number, message_text::DialogKind::YesNo, messageText(0), text);
    MyForm3* const outer = std::exchange(questionShown_, dialog);
    dialog->exec();
    questionShown_ = outer;
    if (nested) {
        f4->check_temp_value = nested->check_temp_value;
    }
}

void MyForm::displaymesgbox2(int32_t number) {
    if (marshalled(&MyForm::displaymesgbox2, number)) {
        return;
    }
    // A workflow normally creates f5 first; never dereference a missing one.
    if (!f5) {
        f5 = std::make_unique<MyForm4>();
    }
    f5->check_temp_value = false;
    const QString text =
        message_text::compose(messageText(number), message_text::DialogKind::Progress);
    f5->showText(messageText(0), text);
    placeDialog(f5.get());
    emit messageShown(number, message_text::DialogKind::Progress, messageText(0), text);
    f5->show();
    setEnabled(false);
    f5->repaint();
}

void MyForm::hideProgressForMessage() {
    if (f5 && f5->isVisible()) f5->hide();
}

void MyForm::resumeProgress() {
    if (marshalled(&MyForm::resumeProgress)) return;
    if (f5 && !f5->isVisible() && !f5->closed() && j_value == 0) {
        placeDialog(f5.get());
        f5->show();
    }
}

void MyForm::placeDialog(QWidget* dialog) {
    const bool besideTheBar = tabControl1->currentWidget() == tabPage3 && isVisible() &&
                              progressBar1->isVisible() && j_value == 0;
    if (!besideTheBar) {
        // Reused dialogs go back to the window system's place (centred) each time.
        dialog->setAttribute(Qt::WA_Moved, false);
        return;
    }
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    const auto globalRect = [](const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    const QRect watched = globalRect(progressBar1).united(globalRect(button4));
    dialog->move(message_placement::beside(dialog->size(), watched, frameGeometry(),
                                           screen->availableGeometry()));
}

void MyForm::showStandardNote(QString text, QString title) {
    if (marshalled(&MyForm::showStandardNote, text, title)) {
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("standardNote"));
    box.exec();
}

void MyForm::button6_Click() {
    f2->pictureBox5->setPixmap(textvalue == 1 ? f2->englishPicture : f2->chinesePicture);
    f2->exec();
}

void MyForm::linkLabel1_LinkClicked() {
    const QUrl target = maker_info::linkTarget(maker_info::webAddress(), textvalue);
    if (options_.urlOpener) {
        options_.urlOpener(target);
    } else {
        QDesktopServices::openUrl(target);
    }
}

void MyForm::linkLabel2_LinkClicked() {
    linkLabel1_LinkClicked();
}

QString MyForm::chooseFile(const FileDialogRequest& request) {
    QSettings settings = options_.settingsFile.isEmpty()
                             ? QSettings(QStringLiteral("Quellmark"), QStringLiteral("quellmark"))
                             : QSettings(options_.settingsFile, QSettings::IniFormat);
    const QString key = file_dialogs::folderKey(request.fileKind);
    FileDialogRequest resolved = request;
    // Empty or a bare file name: the folder last used for this kind (with that name suggested).
    if (resolved.directory.isEmpty() || QFileInfo(resolved.directory).isRelative()) {
        const QString folder =
            file_dialogs::startFolder(settings.value(key).toString(), QDir::homePath());
        resolved.directory =
            request.directory.isEmpty() ? folder : QDir(folder).filePath(request.directory);
    }
    QString chosen = options_.fileDialog ? options_.fileDialog(resolved) : runFileDialog(resolved);
    if (chosen.isEmpty()) return {};
    if (request.kind == FileDialogRequest::Kind::Save) {
        chosen = file_dialogs::withDefaultSuffix(chosen, request.defaultSuffix);
    }
    if (!request.fileKind.isEmpty()) {
        settings.setValue(key, file_dialogs::folderOf(chosen));
    }
    return chosen;
}

QString MyForm::runFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(this, request.title, request.directory, request.filter);
    const bool save = request.kind == FileDialogRequest::Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Lets the dialog itself ask before replacing "set1.ini" when "set1" was typed.
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}
