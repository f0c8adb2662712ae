// SPDX-License-Identifier: Apache-2.0
// Supervising an environment matching: the port's worker waits for Set_Match, the timer shows
// the elapsed time and notices Cancel. Whichever ending comes first sets j_value; the others
// then do nothing (Reset_match and SetImage are gated by it).

#include "app/configuration/form_support.h"
#include "app/message_text.h"
#include "app/my_form.h"
#include "configuration/page_rules.h"
#include "reader/matching.h"

namespace {

const QString kTimeLabel = QStringLiteral("\n時間:");

}  // namespace

void MyForm::startMatchSupervision() {
    f5->button1->show();
    time_temp = f5->label1->text();
    match_time = 0;
    // Cleared here rather than by the worker: the flag belongs to the window's thread.
    f5->check_temp_value = false;
    timer1->start();
    emit matchSupervisionStarted();
}

// Port's worker. Reaches the window only through the message functions, Reset_match and
// SetImage, each of which waits for the window's thread, and never touches f5: a Cancel's
// ending may let a new workflow replace it while this still runs.
void MyForm::Match_Thread_Safe(SerialPort& port) {
    runOnWindowThread([this] { startMatchSupervision(); });
    const auto matched = reader::awaitMatching(port);
    const int32_t elapsed = match_time;
    if (matched) {
        Reset_match();
        displaymesgbox(messages::kMatchingFinished, 1, message_text::elapsedTimeExtra(elapsed));
        return;
    }
    // Asked on the window's thread: the timer's Cancel ending has run (j_value 1), or is
    // still due at its next tick (the flag on this matching's dialog).
    bool cancelled = false;
    runOnWindowThread(
        [this, &cancelled] { cancelled = j_value != 0 || (f5 && f5->check_temp_value); });
    if (!cancelled) {
        displaymesgbox(messages::kCommandNotCarriedOut, 0, {});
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
        // Ends the worker's wait for Set_Match at once.
        serialPort1->close();
        Reset_match();
    }
}
