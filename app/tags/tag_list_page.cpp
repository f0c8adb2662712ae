// SPDX-License-Identifier: Apache-2.0
// The tag list page: every distinct tag line the reading loop has read, with counts and rates,
// Clear and Export CSV. Window thread only; the loop reaches it only through tagListFeed.

#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QSaveFile>
#include <QTableView>

#include <array>

#include "app/my_form.h"
#include "app/tags/tag_list_delegate.h"
#include "app/tags/tag_list_model.h"
#include "data/big5.h"
#include "data/extra_labels.h"
#include "data/extra_messages.h"
#include "reader/messages.h"
#include "tags/card_number.h"

namespace {

// Model updates are batched: the window's thread takes the fed lines this often, and while the
// page is shown it refreshes the counts, rates, greying and order every few takes. Drawing the
// table is what costs (a few ms for a screenful of rows), so it is not redrawn for every batch.
constexpr int kTagListTickMs = 100;
// At a 100 ms tick this gives a refresh about every 500 ms. Raising it makes the shown counts and
// rates older, but takes nothing from the feed later, since the lines are taken on every tick.
constexpr int kTicksPerRefresh = 5;

// Built-in texts (language 0) until area.ini is read, in label order from 46.
constexpr std::array<const char*, labels::kLastOwnLabel - labels::kFirstOwnLabel + 1>
    kBuiltInLabels{
        "標籤列表",
        "清除",
        "匯出CSV",
        "EPC",
        "TID",
        "卡號",
        "讀取次數",
        "首次讀取",
        "最後讀取",
        "每秒讀取",
        "標籤數:",
        "總讀取次數:",
        "每秒讀取:",
        "匹配值圖表",
        "匹配值",
        "匯出PNG",
        "頻率 [MHz]",
        "匹配值 [b3×256+b4]",
        "頻段",
        "沒有可繪製的匹配值,請先讀取Match Value",
        "筆紀錄無法讀取,未繪出",
    };

// The rate is worked out at the model's own time, not at a fresh clock reading, so the totals
// agree with what the model holds. Each arg() fills the lowest marker left, so the calls must stay
// in the order of the text.
QString totalsText(const MyForm& form) {
    const auto& list = form.tagListModel->list();
    const auto now = form.tagListModel->now();
    return QStringLiteral("%1 %2      %3 %4      %5 %6")
        .arg(form.ownLabel(labels::kTagListDistinctTags))
        .arg(list.rows().size())
        .arg(form.ownLabel(labels::kTagListReads))
        .arg(list.totalReads())
        .arg(form.ownLabel(labels::kTagListReadsPerSecond))
        .arg(QString::fromStdString(tags::rateText(list.totalPerSecond(now))));
}

}  // namespace

// The order of the steps matters: the built-in texts come first because ownLabel() reads them, the
// sort model needs its source, and the timer starts last, when everything its tick touches exists.
void MyForm::InitializeTagListPage() {
    for (const char* text : kBuiltInLabels) ownLabels << QString::fromUtf8(text);

    tagListPage = new QWidget;
    tagListPage->setObjectName(QStringLiteral("tagListPage"));
    tabControl1->addTab(tagListPage, ownLabel(labels::kTagListCaption));
    // All widths follow from the tab control's width at this moment. For a width of 1000,
    // pageWidth is 990: the totals run from 10 to 700, Clear from 710 to 830 and Export from 840
    // to 980.
    const int pageWidth = tabControl1->width() - 10;

    tagListTotalsLabel = new QLabel(tagListPage);
    tagListTotalsLabel->setObjectName(QStringLiteral("tagListTotalsLabel"));
    tagListTotalsLabel->setGeometry(10, 10, pageWidth - 300, 32);
    tagListClearButton = new QPushButton(ownLabel(labels::kTagListClear), tagListPage);
    tagListClearButton->setObjectName(QStringLiteral("tagListClearButton"));
    tagListClearButton->setGeometry(pageWidth - 280, 8, 120, 36);
    tagListExportButton = new QPushButton(ownLabel(labels::kTagListExport), tagListPage);
    tagListExportButton->setObjectName(QStringLiteral("tagListExportButton"));
    tagListExportButton->setGeometry(pageWidth - 150, 8, 140, 36);

    tagListModel = new tags::TagListModel(this);
    tagListSortModel = new tags::TagListSortModel(tagListModel, this);
    tagListTable = new QTableView(tagListPage);
    tagListTable->setObjectName(QStringLiteral("tagListTable"));
    tagListTable->setGeometry(10, 52, pageWidth - 20, tabControl1->height() - 100);
    tagListTable->setModel(tagListSortModel);
    // A view does not take ownership of its delegate, so the table is made its parent to have it
    // deleted.
    tagListTable->setItemDelegate(new tags::TagListDelegate(tagListTable));
    tagListTable->setSortingEnabled(true);
    // Enabling sorting sorts at once by the header's current section. Column -1 undoes that, so
    // the list starts in its natural order until a header is clicked.
    tagListTable->sortByColumn(-1, Qt::AscendingOrder);
    tagListTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    tagListTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tagListTable->setWordWrap(false);
    // The hidden header still sets the row heights: fixed at 24 pixels, so no row is measured for
    // its contents as rows pour in.
    tagListTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tagListTable->verticalHeader()->setDefaultSectionSize(24);
    tagListTable->verticalHeader()->hide();
    // The table's own font: the page's bold tab font would make the 24-digit columns too wide.
    QFont tableFont = font();
    tableFont.setPointSizeF(9);
    tagListTable->setFont(tableFont);
    QHeaderView* header = tagListTable->horizontalHeader();
    header->setFont(tableFont);
    header->setStretchLastSection(true);
    // In the order of the model's Column enum. The last width gives way to the stretch set above,
    // which fills the rest of the table.
    const std::array<int, tags::TagListModel::ColumnCount> widths{200, 200, 110, 70, 75, 75, 60};
    for (int column = 0; column < tags::TagListModel::ColumnCount; ++column) {
        tagListTable->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    }

    // Beside button12 among the engineering controls, hidden like them.
    matchChartButton = new QPushButton(ownLabel(labels::kMatchChartButton), tabPage4);
    matchChartButton->setObjectName(QStringLiteral("matchChartButton"));
    matchChartButton->setGeometry(470, 222, 150, 32);
    matchChartButton->hide();

    tagListTimer = new QTimer(this);
    tagListTimer->setObjectName(QStringLiteral("tagListTimer"));
    tagListTimer->setInterval(kTagListTickMs);
    connect(tagListTimer, &QTimer::timeout, this, &MyForm::tagListTimer_Tick);
    connect(tagListClearButton, &QPushButton::clicked, this, &MyForm::tagListClearButton_Click);
    connect(tagListExportButton, &QPushButton::clicked, this, &MyForm::tagListExportButton_Click);
    connect(matchChartButton, &QPushButton::clicked, this, &MyForm::matchChartButton_Click);
    // A page coming into view shows the list as it is now, not as at its last refresh.
    connect(tabControl1, &QTabWidget::currentChanged, this, [this] {
        if (tabControl1->currentWidget() == tagListPage) refreshTagList();
    });
    // The timer runs whichever page is shown, so the feed is emptied even while the list is out of
    // sight.
    tagListTimer->start();
    tagListTotalsLabel->setText(totalsText(*this));
}

// Label numbers start at kFirstOwnLabel, the list at 0: label 46 is entry 0, 47 is entry 1. A
// number outside the list gives a null text instead of failing.
QString MyForm::ownLabel(int number) const {
    const int k = number - labels::kFirstOwnLabel;
    return k >= 0 && k < ownLabels.size() ? ownLabels[k] : QString();
}

// labelTexts is indexed by the full label number and holds Big5, while ownLabels counts from the
// first own label and holds Unicode. The widgets keep copies of their texts, so each must be set
// again after the list changes.
void MyForm::applyOwnLabels(const std::vector<std::string>& labelTexts) {
    if (tagListPage == nullptr) return;
    for (int number = labels::kFirstOwnLabel; number <= labels::kLastOwnLabel; ++number) {
        const auto k = static_cast<std::size_t>(number);
        // A file without our labels keeps the texts shown.
        if (k < labelTexts.size() && !labelTexts[k].empty()) {
            ownLabels[number - labels::kFirstOwnLabel] =
                QString::fromStdString(big5::toUtf8(labelTexts[k]));
        }
    }
    tabControl1->setTabText(tabControl1->indexOf(tagListPage), ownLabel(labels::kTagListCaption));
    tagListClearButton->setText(ownLabel(labels::kTagListClear));
    tagListExportButton->setText(ownLabel(labels::kTagListExport));
    matchChartButton->setText(ownLabel(labels::kMatchChartButton));
    QStringList headers;
    // The column labels are numbered consecutively in column order, so label and header stay
    // paired by a plain offset.
    for (int column = 0; column < labels::kTagListColumns; ++column) {
        headers << ownLabel(labels::kTagListFirstColumn + column);
    }
    tagListModel->setHeaders(headers);
    tagListTotalsLabel->setText(totalsText(*this));
}

// The result depends on the form's controls and Outputvalue2 as they are at the call. The model
// keeps it per row, so any setting read here must also be part of the key built in
// tagListTimer_Tick, or old numbers would stay on show.
QString MyForm::cardNumberForLine(std::string_view line) {
    const auto mode = tags::readingModeFor(EPCtextBox->isEnabled(), TIDtextBox->isEnabled());
    std::vector<uint32_t> words(line.begin(), line.end());
    // Where char is signed, a byte from 0x80 up is sign-extended on widening: 0xE2 becomes
    // 0xFFFFFFE2. The mask brings back 0xE2.
    for (uint32_t& word : words) word &= 0xFF;
    const auto view = tags::viewOfTagLine(mode, words, Outputvalue2);
    if (!view.first) return {};
    // The choices the tags page makes for the line, in the order it makes them: the last one
    // that shows something is what textBox8 ends with.
    std::vector<std::pair<tags::CardNumberTable, const tags::CardNumberTexts*>> choices;
    // The choices point into view, which must therefore outlive the loop below.
    if (mode == tags::ReadingMode::EpcAndTid) {
        choices = {{tags::CardNumberTable::EpcOfBoth, &view.first->cardNumbers},
                   {tags::CardNumberTable::TidOfBoth, &view.second->cardNumbers}};
    } else {
        choices = {{tags::CardNumberTable::SinglePart, &view.first->cardNumbers}};
    }
    QString shown;
    for (const auto& [table, texts] : choices) {
        const auto choice = tags::cardNumberToShow(
            table, *texts, comboBox8->currentText().toStdString(),
            comboBox5->currentText().toStdString(), comboBox2->currentText().toStdString());
        // Any other kind leaves shown as it was. If the EPC gives a text and the TID gives
        // nothing, the EPC's text stays; if the TID gives the no-number message, that replaces it.
        if (choice.kind == tags::CardNumberShown::Kind::Text) {
            shown = QString::fromStdString(choice.text);
        } else if (choice.kind == tags::CardNumberShown::Kind::NoNumberMessage) {
            shown = messageText(messages::kNoCardNumber);
        }
    }
    return shown;
}

// Mode and card number settings go to the model before the new lines, so that a batch is added
// under the settings in force now.
void MyForm::tagListTimer_Tick() {
    const auto lines = tagListFeed.take();
    const auto mode = tags::readingModeFor(EPCtextBox->isEnabled(), TIDtextBox->isEnabled());
    tagListModel->setReadingMode(mode);
    // The function is handed over on every tick, and this key tells the model whether anything it
    // depends on has changed. While the key is equal, the numbers already made are kept.
    const QString settingsKey =
        QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(static_cast<int>(mode))
            .arg(Outputvalue2)
            .arg(comboBox8->currentText(), comboBox5->currentText(), comboBox2->currentText())
            .arg(textvalue);
    tagListModel->setCardNumbers([this](std::string_view line) { return cardNumberForLine(line); },
                                 settingsKey);
    tagListModel->addLines(lines, tags::wallClockNow());
    // The counter advances on hidden pages too, because it is incremented before the page is
    // checked.
    if (++tagListTicks % kTicksPerRefresh == 0 && tabControl1->currentWidget() == tagListPage) {
        refreshTagList();
    }
}

void MyForm::refreshTagList() {
    // Only the rows on screen need drawing again; a re-sort redraws the view in any case.
    std::vector<int> rowsInView;
    // rowAt() gives -1 where there is no row. With 24-pixel rows, unscrolled, a viewport 240 high
    // ends in row 9, so endRow is 10; if the rows do not reach the bottom, endRow is the row
    // count. An empty table gives an empty range.
    const int firstRow = std::max(0, tagListTable->rowAt(0));
    const int lastRow = tagListTable->rowAt(tagListTable->viewport()->height() - 1);
    const int endRow = lastRow < 0 ? tagListSortModel->rowCount() : lastRow + 1;
    for (int row = firstRow; row < endRow; ++row) {
        // The view counts rows in sorted order, the model in list order, so each one is mapped
        // before it is handed over.
        rowsInView.push_back(tagListSortModel->mapToSource(tagListSortModel->index(row, 0)).row());
    }
    // Values first, then order, then totals: the sort compares the values just brought up to date,
    // and the totals read the time set here.
    tagListModel->advanceTo(tags::wallClockNow(), rowsInView);
    tagListSortModel->resort();
    tagListTotalsLabel->setText(totalsText(*this));
}

void MyForm::tagListClearButton_Click() {
    // The lines still waiting are dropped; otherwise the next tick would put tags read before the
    // click back into the cleared list.
    tagListFeed.take();
    tagListModel->clear();
    refreshTagList();
}

void MyForm::tagListExportButton_Click() {
    const QString name =
        QStringLiteral("tags-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
    const QString chosen =
        chooseFile({FileDialogRequest::Kind::Save, messageText(messages::kSaveTagListTitle), name,
                    QStringLiteral("CSV files (*.csv);;All files (*)"), QStringLiteral("tagLists"),
                    QStringLiteral("csv")});
    // An empty name means no file was chosen, and nothing is written.
    if (chosen.isEmpty()) return;
    // In the order the table shows them.
    std::vector<tags::TagRowTexts> rows;
    rows.reserve(static_cast<std::size_t>(tagListSortModel->rowCount()));
    for (int row = 0; row < tagListSortModel->rowCount(); ++row) {
        rows.push_back(tagListModel->textsOf(
            tagListSortModel->mapToSource(tagListSortModel->index(row, 0)).row()));
    }
    const std::vector<std::string> headers = tagListModel->headers();
    const std::string text = tags::csvText(headers, rows);
    // QSaveFile writes to a temporary file and replaces the chosen one only on commit(). If
    // opening or writing fails, the chain stops before the commit and an existing file keeps its
    // contents.
    QSaveFile file(chosen);
    const auto size = static_cast<qint64>(text.size());
    const bool saved =
        file.open(QIODevice::WriteOnly) && file.write(text.data(), size) == size && file.commit();
    if (!saved) displaymesgbox(messages::kMatchValuesCsvNotSaved, 0, {});
}
