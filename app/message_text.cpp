/*
 * Works out, without touching a widget, what the message dialogs say and how large they are:
 * compose joins a table entry with extra text, maximumTextWidth limits how wide the text may run,
 * and layoutFor turns the size of the laid-out label into button places and a window size.
 */
#include "app/message_text.h"

#include <algorithm>

namespace message_text {

QString compose(const QString& entry, DialogKind kind, bool append, const QString& extra) {
    QString text;
    const qsizetype comma = entry.indexOf(QLatin1Char(','));
    if (comma < 0) {
        text = entry;
    } else {
        // The comma stays with the head: "Failed,Retry" gives "Failed," and ten spaces, then
        // "Retry" on the next line.
        const QString head = entry.left(comma + 1) + QString(10, QLatin1Char(' '));
        const QString tail = entry.mid(comma + 1);
        if (tail.isEmpty() && kind != DialogKind::Ok) {
            text = head;
        } else {
            text = head + QLatin1Char('\n') + tail;
        }
    }
    // The other kinds ignore `append`, so `extra` is dropped for them.
    if (append && kind == DialogKind::Ok) {
        text += extra;
    }
    return text + QString(8, QLatin1Char(' '));
}

QString portReasonExtra(const std::string& reason) {
    return QLatin1Char('\n') + QString::fromStdString(reason);
}

QString elapsedTimeExtra(int32_t seconds) {
    const auto twoDigits = [](int32_t value) {
        return QString::number(value).rightJustified(2, QLatin1Char('0'));
    };
    // 125 seconds give 00:02:05; 6000 give 00:100:00, since rightJustified pads but does not cut.
    return QString(8, QLatin1Char(' ')) + QLatin1Char('\n') + QStringLiteral("時間:") +
           QStringLiteral("00:") + twoDigits(seconds / 60) + QLatin1Char(':') +
           twoDigits(seconds % 60);
}

QString noPortListedAdvice(uint32_t language) {
    if (language == 1) {
        return QStringLiteral(
            "No serial port is listed: plug in a reader, or start with quellmark --demo (a "
            "simulated reader; quellmark-sim serves one for --port).");
    }
    return QStringLiteral(
        "未列出任何序列埠：請接上讀取器，或以 quellmark --demo 啟動"
        "（模擬讀取器；quellmark-sim 另可提供一個，以 --port 指定）。");
}

int maximumTextWidth(int availableWidth) {
    return std::max(1, availableWidth - 2 * kScreenMargin - 50);
}

DialogLayout layoutFor(DialogKind kind, QSize label) {
    const int w = label.width();
    const int h = label.height();
    // A label 60 high needs 20 + 60 + 8 = 88, which beats 80, so the buttons move down.
    const auto below = [h](int y) { return std::max(y, kTextTop + h + kTextButtonGap); };
    switch (kind) {
        case DialogKind::Ok:
            return {{w / 2, below(80)}, {}, {w + 50, h + 130}};
        case DialogKind::YesNo:
            return {{w / 2 - 50, below(80)}, {w / 2 + 50, below(80)}, {}};
        case DialogKind::Progress:
            return {{w / 2 - 15, below(75)}, {}, {w + 50, h + 130}};
    }
    return {};
}

}  // namespace message_text
