// SPDX-License-Identifier: Apache-2.0
// Saving the match values shown in textBox2 as a CSV file named from the local time, in the
// working directory. Window thread.

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "app/my_form.h"
#include "data/extra_messages.h"
#include "tuning/match_values.h"

namespace {

match_values::LocalTime localTimeNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

// Creates or empties the file and writes the whole text; false on any failure.
bool writeWhole(const QString& path, const std::string& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const auto size = static_cast<qint64>(text.size());
    const bool written = file.write(text.data(), size) == size && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

}  // namespace

void MyForm::button12_Click() {
    const QString shown = textBox2->toPlainText();
    if (shown.isEmpty()) return;
    const auto parsed = match_values::recordsFromText(shown.toStdU16String());
    const auto rows = match_values::csvRows(parsed.records);
    const QString name = QString::fromStdString(match_values::csvFileName(localTimeNow()));
    const bool written = writeWhole(QDir::current().filePath(name), rows.text);
    // The file holds every record of the text, or the user hears that it does not.
    if (!written || parsed.truncated || rows.recordsLeftOut > 0) {
        displaymesgbox(messages::kMatchValuesCsvNotSaved, 0, {});
    }
}
