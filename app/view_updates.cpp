// SPDX-License-Identifier: Apache-2.0
// The marshalled view functions and the hand-over to the window's thread.

#include <QColor>
#include <QLineEdit>

#include <algorithm>

#include "app/my_form.h"

namespace {

// See SetText: a box given the text it holds is left alone.
void setTextIfChanged(QLineEdit* box, const QString& text) {
    if (box->text() != text) box->setText(text);
}

struct PendingCall {
    bool done = false;
    std::exception_ptr error;
};

}  // namespace

void MyForm::runOnWindowThread(std::function<void()> task) {
    auto hub = hub_;
    auto call = std::make_shared<PendingCall>();
    {
        std::lock_guard guard(hub->mutex);
        if (hub->closing) {
            throw WindowClosedError();
        }
    }
    // Posted with the window as context: if the window is destroyed first, the task is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, hub, call, task = std::move(task)] {
            std::exception_ptr error;
            if (!closing_) {
                try {
                    task();
                } catch (...) {
                    error = std::current_exception();
                }
            }
            std::lock_guard guard(hub->mutex);
            call->error = error;
            call->done = true;
            hub->served.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(hub->mutex);
    hub->served.wait(lock, [&] { return call->done || hub->closing; });
    if (!call->done) {
        throw WindowClosedError();
    }
    if (call->error) {
        std::rethrow_exception(call->error);
    }
}

void MyForm::postToWindowThread(std::function<void()> task) {
    {
        std::lock_guard guard(hub_->mutex);
        if (hub_->closing) {
            throw WindowClosedError();
        }
    }
    // The window is the context: a task still queued when it is destroyed is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            if (!closing_) task();
        },
        Qt::QueuedConnection);
}

void MyForm::releaseWaitingWorkers() {
    std::lock_guard guard(hub_->mutex);
    hub_->closing = true;
    hub_->served.notify_all();
}

void MyForm::SetText(QString text) {
    if (j != 0 || marshalled(&MyForm::SetText, text)) {
        return;
    }
    // A box is set only when its text changes, as a text box leaves itself alone when given
    // the text it holds: a selection made in it while the same tag is read stays, and the
    // stream does not lay out the same text again for every line.
    if (text != EPCtextBox->toPlainText()) {
        i = 1;
        EPCtextBox->setPlainText(text);
    }
}

void MyForm::SetText1(QString text) {
    if (j != 0 || marshalled(&MyForm::SetText1, text)) {
        return;
    }
    Countlabel->setText(text + QLatin1Char(' '));
}

void MyForm::SetText2(QString text) {
    if (j != 0 || marshalled(&MyForm::SetText2, text)) {
        return;
    }
    if (text != TIDtextBox->text()) {
        i = 1;
        TIDtextBox->setText(text);
    }
}

void MyForm::SetText3(QString a, QString b, QString c, QString d, QString e) {
    if (j != 0 || marshalled(&MyForm::SetText3, a, b, c, d, e)) {
        return;
    }
    setTextIfChanged(textBox8, chooseCardText3(a, b, c, d, e));
}

void MyForm::SetText4(QString a, QString b, QString c, QString d, QString e) {
    if (j != 0 || marshalled(&MyForm::SetText4, a, b, c, d, e)) {
        return;
    }
    setTextIfChanged(textBox8, chooseCardText4(a, b, c, d, e));
}

void MyForm::SetText5(QString a, QString b, QString c, QString d, QString e) {
    if (j != 0 || marshalled(&MyForm::SetText5, a, b, c, d, e)) {
        return;
    }
    setTextIfChanged(textBox8, chooseCardText5(a, b, c, d, e));
}

void MyForm::check_Outputvalue2() {
    if (marshalled(&MyForm::check_Outputvalue2)) {
        return;
    }
    const auto whole = [](const QComboBox* box) {
        bool ok = false;
        const int value = box->currentText().trimmed().toInt(&ok);
        if (!ok) {
            throw std::invalid_argument("offset box " + box->objectName().toStdString() +
                                        " does not hold a whole number: \"" +
                                        box->currentText().toStdString() + "\"");
        }
        return static_cast<uint32_t>(value);
    };
    Byte_1 = whole(comboBox3);
    Bit_1 = whole(comboBox1);
    Outputvalue2 = Byte_1 * 8 + Bit_1;
}

void MyForm::SetMyForm_Lock() {
    if (marshalled(&MyForm::SetMyForm_Lock)) {
        return;
    }
    setEnabled(true);
    if (f5) {
        f5->close();
    }
}

void MyForm::Setbutton2() {
    if (j_value != 0 || marshalled(&MyForm::Setbutton2)) {
        return;
    }
    Loadbutton->setEnabled(true);
    setTextColour(Loadbutton, Qt::black);
}

void MyForm::Setbutton1() {
    if (j_value != 0 || marshalled(&MyForm::Setbutton1)) {
        return;
    }
    button5->setEnabled(true);
    setTextColour(button5, Qt::black);
}

void MyForm::Settab() {
    if (j_value != 0 || marshalled(&MyForm::Settab)) {
        return;
    }
    tabPage1->setEnabled(false);
    tabPage2->setEnabled(false);
    tabPage4->setEnabled(false);
}

void MyForm::SetImage() {
    if (j_value != 0 || marshalled(&MyForm::SetImage)) {
        return;
    }
    pictureBox1->setPixmap(redLight);
    nameLinkLight();
    serialPort1->close();
}

void MyForm::Reset_match() {
    if (j_value != 0 || marshalled(&MyForm::Reset_match)) {
        return;
    }
    j_value = 1;
    Countlabel->setText(QStringLiteral(" "));
    setEnabled(true);
    if (f5) {
        f5->close();
        f5->button1->hide();
    }
    setTextColour(button3, Qt::black);
    setTextColour(button9, Qt::black);
    timer1->stop();
}

void MyForm::Setbutton() {
    if (j_value != 0 || marshalled(&MyForm::Setbutton)) {
        return;
    }
    button5->setEnabled(true);
    Loadbutton->setEnabled(false);
    tabPage1->setEnabled(true);
    tabPage2->setEnabled(true);
    tabPage4->setEnabled(true);
    setTextColour(button5, Qt::black);
}

void MyForm::Setbar() {
    stepBar(1);
}

void MyForm::stepBar(int steps) {
    if (j_value != 0) {
        return;
    }
    if (QThread::currentThread() != thread()) {
        // A step of the bar never holds up the next block: it is posted, not waited for. Posted
        // and marshalled calls run in the order they were issued, so the bar has moved before
        // any message the worker shows after it. The gate is tested again there.
        postToWindowThread([this, steps] { stepBar(steps); });
        return;
    }
    progressBar1->setValue(std::min(progressBar1->value() + steps, progressBar1->maximum()));
}

void MyForm::Setbarvalue() {
    if (j_value != 0 || marshalled(&MyForm::Setbarvalue)) {
        return;
    }
    progressBar1->setValue(0);
}
