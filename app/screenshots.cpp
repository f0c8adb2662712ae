/*
 * Puts the live main window through its pages, languages and dialogs and saves a PNG of each
 * state. renderAll() is one long script whose order matters, as later pictures rest on what
 * earlier steps switched on or selected. It calls the window's own handlers directly instead of
 * waiting for clicks or timers, and feeds the tag list and the chart with made-up data. save()
 * shows, grabs and writes one widget; a failure is noted and the run goes on. The text and region
 * used for the chart are put back afterwards, whereas the language and page end on their first
 * item.
 */
#include "app/screenshots.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>

#include <string_view>

#include "app/message_text.h"
#include "app/my_form.h"
#include "app/tags/tag_list_model.h"
#include "app/tuning/match_chart_window.h"
#include "data/atomic_file.h"
#include "reader/messages.h"
#include "sim/demo_tags.h"
#include "tuning/match_values.h"

namespace screenshots {

namespace {

// A list of `count` tags as a bench might see it: the first ones answer most often, and every
// tenth has not been seen for a while (greyed).
std::vector<tags::FedLine> benchTags(std::size_t count, tags::Millis now) {
    const auto demo = sim::demoTagLines();
    std::vector<tags::FedLine> lines;
    for (std::size_t k = 0; k < count; ++k) {
        // Past the demo lines, each line is a copy of the first one with characters 16 to 23
        // replaced by k as eight hex digits, so that the copies differ from each other: k = 300
        // gives 0000012C. This needs at least one demo line, no shorter than 16 characters.
        std::string line = k < demo.size() ? demo[k] : demo[0];
        if (k >= demo.size()) {
            const std::string serial =
                QStringLiteral("%1").arg(k, 8, 16, QLatin1Char('0')).toUpper().toStdString();
            line.replace(16, serial.size(), serial);
        }
        // Tags 2, 12, 22 and so on, so even the list of 3 has one.
        const bool gone = k % 10 == 2;
        // From 1 to 40 reads, one fewer with each tag until it starts again at 40. With 3 tags
        // they are 4, 3 and 2; with 1,000 the first tag gets 1 and the second 40.
        const auto reads = 1 + (count - k) % 40;
        for (std::size_t r = 0; r < reads; ++r) {
            // Reads are made newest first. A present tag was last read at `now` itself and its 40
            // reads reach back 7.8 s; a gone tag's newest read is already 7 s old.
            const auto ago = gone ? tags::Millis(7000 + 100 * r) : tags::Millis(200 * r);
            lines.push_back({line, now - ago});
        }
    }
    return lines;
}

// Keeps the main window and a dialog apart: dialogs are grabbed on their own.
bool save(QWidget* widget, const QString& path) {
    widget->show();
    // Lets the pending layout and paint events run before the grab. Other waiting events, such as
    // timers, may run here too.
    QApplication::processEvents();
    QByteArray png;
    QBuffer buffer(&png);
    // The picture is encoded in memory first, and the chain stops at the first failure, so a
    // picture that cannot be encoded never touches the file.
    return buffer.open(QIODevice::WriteOnly) && widget->grab().save(&buffer, "PNG") &&
           atomic_file::write(
               QFile::encodeName(path).toStdString(),
               std::string_view(png.constData(), static_cast<std::size_t>(png.size()))) ==
               atomic_file::WriteResult::Written;
}

}  // namespace

QStringList renderAll(MyForm& window, const QString& dir) {
    QStringList failed;
    // Notes the full path of a picture that failed and carries on, so one bad file does not cost
    // the others.
    const auto keep = [&](QWidget* widget, const QString& name) {
        const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
        if (!save(widget, path)) {
            failed << path;
        }
    };
    // Entry k names tab k of tabControl1: the order here must follow that of the tabs.
    const QStringList pages{QStringLiteral("home"), QStringLiteral("settings"),
                            QStringLiteral("tags"), QStringLiteral("update"),
                            QStringLiteral("taglist")};
    // The whole page, whatever screen size the platform offers (offscreen: 800 x 600).
    window.resize(window.maximumSize());
    window.show();
    for (int page = 0; page < pages.size(); ++page) {
        window.tabControl1->setCurrentIndex(page);
        keep(&window, QStringLiteral("page-") + pages[page]);
    }
    // The engineering controls stay shown from here on, which is why the plain pages are taken
    // before this.
    for (int click = 0; click < 5; ++click) {
        window.label11_Click();
    }
    for (int page = 0; page < pages.size(); ++page) {
        window.tabControl1->setCurrentIndex(page);
        keep(&window, QStringLiteral("page-") + pages[page] + QStringLiteral("-engineering"));
    }
    // English labels are the longest: they show what the layout must leave room for.
    window.comboBox6->setCurrentIndex(1);
    for (int page = 0; page < pages.size(); ++page) {
        window.tabControl1->setCurrentIndex(page);
        keep(&window, QStringLiteral("page-") + pages[page] + QStringLiteral("-english"));
    }
    // The tag list with 3 tags and with 1,000, in the three languages.
    const QStringList languages{QStringLiteral("language0"), QStringLiteral("english"),
                                QStringLiteral("chinese")};
    // Item k of comboBox6 is language k; the handler runs even when the item is shown already.
    const auto useLanguage = [&](int language) {
        window.comboBox6->setCurrentIndex(language);
        window.comboBox6_SelectedIndexChanged_1();
    };
    window.tabControl1->setCurrentWidget(window.tagListPage);
    window.tagListTable->sortByColumn(tags::TagListModel::Reads, Qt::DescendingOrder);
    for (const std::size_t count : {std::size_t{3}, std::size_t{1000}}) {
        // Without this the 1,000 tags would be added to the 3 of the round before.
        window.tagListClearButton_Click();
        // One time for both the made-up reads and the list, so that the ages are exactly those
        // benchTags() chose.
        const tags::Millis now = tags::wallClockNow();
        window.tagListModel->addLines(benchTags(count, now), now);
        window.tagListTimer_Tick();
        window.refreshTagList();
        for (int language = 0; language < languages.size(); ++language) {
            useLanguage(language);
            // Ticked and refreshed by hand after each change of language, so that the picture does
            // not depend on when the timer next fires.
            window.tagListTimer_Tick();
            window.refreshTagList();
            keep(&window, QStringLiteral("page-taglist-%1-%2").arg(count).arg(languages[language]));
        }
    }
    window.tagListClearButton_Click();

    // The chart of a USA readout (region code 2: 52 records, a plan of 50 channels).
    std::vector<uint8_t> memory(match_values::blocksForRegion(2) * match_values::kBlockBytes);
    for (std::size_t i = 0; i < memory.size(); ++i) {
        // A fixed pattern (3, 10, 17, ...) rather than random bytes, so that each run draws the
        // same chart.
        memory[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    }
    // A profile a matching might leave: values rising and falling over the band.
    for (std::size_t record = 0; record * match_values::kRecordBytes < memory.size(); ++record) {
        // Climbs by 37 a record and wraps at 400: record 0 has 900, record 10 has 1270, record 11
        // falls back to 907.
        const auto value = static_cast<uint16_t>(900 + (record * 37) % 400);
        // Stored high byte first in bytes 3 and 4 of the record: 1270 becomes 04 F6.
        memory[record * match_values::kRecordBytes + 3] = static_cast<uint8_t>(value >> 8);
        memory[record * match_values::kRecordBytes + 4] = static_cast<uint8_t>(value & 0xFF);
    }
    // Kept because the chart is fed through these two controls; both are put back once its
    // pictures are taken.
    const QString shownText = window.textBox2->toPlainText();
    const int shownRegion = window.AreacomboBox->currentIndex();
    window.textBox2->setPlainText(QString::fromStdString(match_values::readoutText(memory)));
    window.AreacomboBox->setCurrentIndex(window.AreacomboBox->findText(QStringLiteral("USA")));
    for (int language = 0; language < languages.size(); ++language) {
        useLanguage(language);
        window.matchChartButton_Click();
        keep(window.matchChartWindow,
             QStringLiteral("window-match-chart-usa-%1").arg(languages[language]));
    }
    // A few characters in place of 52 records. The loop above ended on the last language, so this
    // picture is taken in that one.
    window.textBox2->setPlainText(QStringLiteral("01.0001"));
    window.matchChartButton_Click();
    keep(window.matchChartWindow, QStringLiteral("window-match-chart-damaged"));
    window.matchChartWindow->hide();
    window.textBox2->setPlainText(shownText);
    window.AreacomboBox->setCurrentIndex(shownRegion);

    // To the first item, whatever was chosen before the run; the dialogs below are taken after
    // this.
    window.comboBox6->setCurrentIndex(0);
    window.tabControl1->setCurrentIndex(0);

    window.f2->pictureBox5->setPixmap(window.f2->chinesePicture);
    keep(window.f2.get(), QStringLiteral("dialog-MyForm1-chinese"));
    window.f2->pictureBox5->setPixmap(window.f2->englishPicture);
    keep(window.f2.get(), QStringLiteral("dialog-MyForm1-english"));
    window.f2->hide();

    using message_text::DialogKind;
    // Takes the message from the window at the time of the call, then composes it for the kind of
    // dialog.
    const auto text = [&](int number, DialogKind kind) {
        return message_text::compose(window.messageText(number), kind);
    };
    const QString title = window.messageText(0);
    window.f3->showText(title, text(messages::kConnectedWithPlan, DialogKind::Ok));
    keep(window.f3.get(), QStringLiteral("dialog-MyForm2"));
    window.f3->hide();
    // The longest OK text: the matching's ending with its elapsed time on a third line.
    window.f3->showText(
        title, message_text::compose(window.messageText(messages::kMatchingFinished),
                                     DialogKind::Ok, true, message_text::elapsedTimeExtra(75)));
    keep(window.f3.get(), QStringLiteral("dialog-MyForm2-elapsed"));
    window.f3->hide();
    window.f4->showText(title, text(messages::kAskChangeRegion, DialogKind::YesNo));
    keep(window.f4.get(), QStringLiteral("dialog-MyForm3"));
    window.f4->hide();
    // Destroys the dialog f5 held before, so no pointer to that one may be used after this. The
    // new one stays with the window, hidden, after the run.
    window.f5 = std::make_unique<MyForm4>();
    // A child shown before its dialog appears together with it.
    window.f5->button1->show();
    window.f5->showText(title, text(messages::kSettingUp, DialogKind::Progress));
    keep(window.f5.get(), QStringLiteral("dialog-MyForm4"));
    window.f5->hide();
    return failed;
}

}  // namespace screenshots
