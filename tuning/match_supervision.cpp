// SPDX-License-Identifier: Apache-2.0
// Supervising an environment matching: the worker waits for Set_Match, the timer shows the
// elapsed time and notices Cancel. Whichever ending comes first sets j_value; the others then
// do nothing (Reset_match and SetImage are gated by it).

#include "app/my_form.h"
#include "configuration/form_support.h"
#include "configuration/page_rules.h"
#include "ui/message_text.h"

namespace {

const QString kTimeLabel = QStringLiteral("\n時間:");

}  // namespace

void MyForm::startMatchSupervision() {
    f5->button1->show();
    serialPort1->setReadTimeout(configuration::kMatchReadTimeout);
    time_temp = f5->label1->text();
    match_time = 0;
    // Cleared here rather than by the worker: the flag belongs to the window's thread.
    f5->check_temp_value = false;
    startWorker(Match_Thread, &MyForm::Match_Thread_Safe);
    timer1->start();
}

// Worker thread. Reaches the window only through the message functions, Reset_match and
// SetImage, each of which waits for the window's thread, and never touches f5: a Cancel's
// ending may let a new workflow replace it while this thread still runs.
void MyForm::Match_Thread_Safe() {
    int32_t status = 0;
    rfid::write::Set_Match(*serialPort1, status);
    const int32_t elapsed = match_time;
    if (status == 1) {
        try {
            rfid::write::Inventory(*serialPort1);
        } catch (const SerialPortError&) {
            // A port lost after the answer: the reader has matched, the next workflow
            // finds the port closed and says so.
        }
        Reset_match();
        displaymesgbox(39, 1, message_text::elapsedTimeExtra(elapsed));
        return;
    }
    // Asked on the window's thread: the timer's Cancel ending has run (j_value 1), or is
    // still due at its next tick (the flag on this matching's dialog).
    bool cancelled = false;
    runOnWindowThread(
        [this, &cancelled] { cancelled = j_value != 0 || (f5 && f5->check_temp_value); });
    if (!cancelled) {
        displaymesgbox(29, 0, {});
        SetImage();
        Reset_match();
    }
}

// Window thread, once a second while a matching is supervised.
void MyForm::timer1_Tick() {
    match_time += 1;
    // showText lays the dialog out again, so the longer text is not cut off.
    f5->showText(f5->windowTitle(),
                 time_temp + kTimeLabel +
                     QString::fromStdString(configuration::elapsedTimeText(match_time)));
    f5->label1->repaint();
    if (f5->check_temp_value) {
        configuration::showRedLight(*this);
        serialPort1->close();
        j_value = 1;
        Countlabel->setText(QStringLiteral(" "));
        setEnabled(true);
        f5->close();
        setTextColour(button3, Qt::black);
        setTextColour(button9, Qt::black);
        timer1->stop();
    }
}
