// SPDX-License-Identifier: Apache-2.0
// Saving the match values shown in textBox2 as a CSV file named from the local time, in the
// working directory. Window thread.

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "app/my_form.h"
#include "data/atomic_file.h"
#include "data/extra_messages.h"
#include "tuning/match_values.h"

namespace {

match_values::LocalTime localTimeNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

}  // namespace

void MyForm::button12_Click() {
    const QString shown = textBox2->toPlainText();
    if (shown.isEmpty()) return;
    const auto parsed = match_values::recordsFromText(shown.toStdU16String());
    const auto rows = match_values::csvRows(parsed.records);
    const QString name = QString::fromStdString(match_values::csvFileName(localTimeNow()));
    const bool written =
        atomic_file::write(QFile::encodeName(QDir::current().filePath(name)).toStdString(),
                           rows.text) == atomic_file::WriteResult::Written;
    // The file holds every record of the text, or the user hears that it does not.
    if (!written || parsed.truncated || rows.recordsLeftOut > 0) {
        displaymesgbox(messages::kMatchValuesCsvNotSaved, 0, {});
    }
}
