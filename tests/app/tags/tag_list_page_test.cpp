// SPDX-License-Identifier: Apache-2.0
// The tag list page and the match value chart in the window, against a simulated reader on a
// pty: the list fills from the tag loop without changing the tags page, Clear, Export CSV,
// the texts of area.ini, and the chart of textBox2's records.

#include <gtest/gtest.h>

#include <QFileInfo>

#include <QDateTime>
#include <QDir>
#include <QItemSelectionModel>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/my_form.h"
#include "app/tags/tag_list_model.h"
#include "app/tuning/match_chart_window.h"
#include "protocol/posix_serial_port.h"
#include "sim/reader_scenario.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"
#include "tuning/match_values.h"

namespace {

using namespace std::chrono_literals;
using quellmark::test::DialogDriver;
using quellmark::test::SimulatedReaderOnPty;
using test_side_files::SideFile;

// Upper limit for the waits on tags that stream in. A wait ends as soon as its condition holds, so
// a long limit costs time only when a test fails.
constexpr auto kFilledTimeout = 10s;

// Each line has 48 characters: the tests cut it after 24, with the EPC in front and the TID
// behind. The EPCs sort as B ("3008"), A ("E2003"), C ("E2004"), which differs from the order in
// which the tests feed them, so a sorted list can be told from an unsorted one.
const std::string kLineA = "E2003412B802011517701234E28011052000745A0D1B0AFE";
const std::string kLineB = "300833B2DDD9014000000001E2801105200074560D1B0B01";
const std::string kLineC = "E20047155F60602100C1A7B4E2801130200024B13C8C0A12";

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

class TagListPageTest : public ::testing::Test {
protected:
    // Makes a window whose port is already open on a simulated reader, so a test can click Start
    // without connecting first. The side files have to be in place and the reader has to exist
    // before the options are filled, since these take the directory and the pty's path. The port
    // is moved into the options and the options into the window.
    void start(sim::TagPopulation tags) {
        sim::ReaderScenario scenario;
        scenario.tags = std::move(tags);
        scenario.paceBaud = 115200;
        test_side_files::copySideFiles(
            dir.path(), {SideFile::TestAreaIni, SideFile::AreaBin, SideFile::IniIni});
        sim = std::make_unique<SimulatedReaderOnPty>(scenario);
        auto port = std::make_unique<PosixSerialPort>(sim->path());
        port->setBaudRate(115200);
        port->open();
        MyFormOptions options;
        options.sideFileDir = dir.path();
        options.skipSystemPorts = true;
        options.extraPortNames = {q(sim->path())};
        options.port = std::move(port);
        form = driver.makeForm(std::move(options));
    }

    // The same window with no port handed over. Tests that use it feed the tag list themselves
    // through addLines, with times of their own choosing, and so need neither a running loop nor
    // real waiting.
    void startWithoutReader() {
        test_side_files::copySideFiles(
            dir.path(), {SideFile::TestAreaIni, SideFile::AreaBin, SideFile::IniIni});
        MyFormOptions options;
        options.sideFileDir = dir.path();
        options.skipSystemPorts = true;
        form = driver.makeForm(std::move(options));
    }

    // The list's lines as the model holds them.
    std::set<std::string> listed() const {
        // The set drops order and repeats, so a comparison with it says which lines are listed but
        // not how many rows hold them or where they stand.
        std::set<std::string> lines;
        for (const auto& row : form->tagListModel->list().rows()) lines.insert(*row.line);
        return lines;
    }
    // Adds up the reads row by row, as a count independent of the list's own totalReads, with
    // which a test compares it.
    uint64_t readsListed() const {
        uint64_t sum = 0;
        for (const auto& row : form->tagListModel->list().rows()) sum += row.reads;
        return sum;
    }
    // Asks the table's model, so a row number here is the place in the shown order, which changes
    // with sorting. The rows of tagListModel->list() must be looked up by their line instead of by
    // this number.
    QString cell(int row, int column) const {
        return form->tagListTable->model()->index(row, column).data().toString();
    }
    QString header(int column) const {
        return form->tagListTable->model()->headerData(column, Qt::Horizontal).toString();
    }
    // A file that cannot be opened gives the same empty array as an empty one. Callers therefore
    // check the content or the number of lines, which fails in both cases.
    QByteArray fileBytes(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: the window goes first, while the dialog driver, the
    // simulated reader and the directory with its side files still exist. Moving the window up in
    // this list would take them away under it.
    test_side_files::TempDir dir;
    std::unique_ptr<SimulatedReaderOnPty> sim;
    DialogDriver driver;
    std::unique_ptr<MyForm> form;
};

// With raw set, the given strings carry their own line end, as in "XYZ,\"1\r\n"; otherwise they
// are given without one. The interval of 20 ms keeps the stream quick enough to fill a list well
// within kFilledTimeout.
sim::TagPopulation stream(std::vector<std::string> lines, bool raw = false) {
    sim::TagPopulation tags;
    tags.lines = std::move(lines);
    tags.raw = raw;
    tags.interval = 20ms;
    return tags;
}

TEST_F(TagListPageTest, IsTheFifthPageWithItsTextsFromAreaIniInEveryLanguage) {
    startWithoutReader();
    ASSERT_EQ(form->tabControl1->count(), 5);
    EXPECT_EQ(form->tabControl1->widget(4), form->tagListPage);
    for (QObject* control : std::initializer_list<QObject*>{
             form->tagListPage, form->tagListTotalsLabel, form->tagListTable,
             form->tagListClearButton, form->tagListExportButton, form->matchChartButton,
             form->tagListTimer}) {
        EXPECT_FALSE(control->objectName().isEmpty());
    }
    EXPECT_EQ(form->tagListPage->objectName(), "tagListPage");
    EXPECT_EQ(form->matchChartButton->objectName(), "matchChartButton");
    // At start-up language 0; then English and Chinese from comboBox6.
    for (int choice : {0, 1, 2}) {
        // Choice 0 is left alone so that the first pass checks the texts the window has at
        // start-up, not those a change of the box would set.
        if (choice > 0) form->comboBox6->setCurrentIndex(choice);
        const int language = static_cast<int>(form->textvalue);
        SCOPED_TRACE(language);
        EXPECT_EQ(language, choice);
        // The expected text is looked up with the language the window reports, which the line
        // above has already checked against the choice. A box that changed nothing would fail
        // there first.
        const auto label = [&](int k) {
            return q(test_side_files::expectedLabelText(k, language));
        };
        EXPECT_EQ(form->tabControl1->tabText(4), label(46));
        EXPECT_EQ(form->tagListClearButton->text(), label(47));
        EXPECT_EQ(form->tagListExportButton->text(), label(48));
        // The seven headers take consecutive labels: column 0 has label 49 and column 6 has label
        // 55.
        for (int column = 0; column < 7; ++column) EXPECT_EQ(header(column), label(49 + column));
        EXPECT_TRUE(form->tagListTotalsLabel->text().startsWith(label(56) + " 0"));
        EXPECT_EQ(form->matchChartButton->text(), label(59));
    }
}

TEST_F(TagListPageTest, FillsFromEveryLineTheLoopReadsWhileTheTagsPageShowsAsBefore) {
    // A stands in three of every five places, B and C in one each, which is what the comparison of
    // read counts further down relies on.
    start(stream({kLineA, kLineB, kLineA, kLineC, kLineA}));
    form->tabControl1->setCurrentWidget(form->tabPage2);
    form->Start->click();
    ASSERT_TRUE(driver.waitUntil(
        [&] {
            return listed() == std::set<std::string>{kLineA, kLineB, kLineC};
        },
        kFilledTimeout));
    // The tags page goes on showing the lines itself.
    const std::set<QString> epcs{q(kLineA.substr(0, 24)), q(kLineB.substr(0, 24)),
                                 q(kLineC.substr(0, 24))};
    EXPECT_TRUE(epcs.count(form->EPCtextBox->toPlainText()) == 1);
    form->Stopbutton->click();
    ASSERT_TRUE(driver.waitUntil([&] { return form->workflowIdle(); }));
    // The condition never holds, so this simply lets the window handle events for 300 ms. Without
    // it, lines still on their way could change the counts between the checks below.
    driver.waitUntil([&] { return false; }, 300ms);  // the last batch is taken
    const auto& list = form->tagListModel->list();
    // Each read must have been counted in exactly one row: a read lost or counted twice would make
    // the sum differ from the total.
    EXPECT_EQ(readsListed(), list.totalReads());
    for (const auto& row : list.rows()) EXPECT_LE(row.firstSeen, row.lastSeen);
    // A's share of the stream is the largest.
    const auto& rows = list.rows();
    // The wait above has already made sure that line A is listed, so the iterator can be used
    // without comparing it with the end.
    const auto a =
        std::find_if(rows.begin(), rows.end(), [](auto& r) { return *r.line == kLineA; });
    // The margin of 2 allows for lines the loop drops, which may hit A more often than the others.
    // With 4 reads of A, a row with 6 still passes and one with 7 fails.
    for (const auto& row : rows) EXPECT_GE(a->reads + 2, row.reads);

    // Shown and sorted by read count, most first (the loop's drops decide which tag that is).
    form->tabControl1->setCurrentWidget(form->tagListPage);
    form->tagListTable->sortByColumn(tags::TagListModel::Reads, Qt::DescendingOrder);
    // Called directly so that the checks do not depend on when the timer next fires.
    form->tagListTimer_Tick();
    form->refreshTagList();
    const auto most = std::max_element(rows.begin(), rows.end(),
                                       [](auto& x, auto& y) { return x.reads < y.reads; });
    EXPECT_EQ(cell(0, tags::TagListModel::Reads).toULongLong(), most->reads);
    // EPC and TID joined give back the 48 characters of the line, the key for finding the shown
    // row in the list. Two tags may share the highest count, so the test compares the counts and
    // does not insist that the top row is the one max_element found.
    const std::string first =
        (cell(0, tags::TagListModel::Epc) + cell(0, tags::TagListModel::Tid)).toStdString();
    const auto firstRow =
        std::find_if(rows.begin(), rows.end(), [&](auto& r) { return *r.line == first; });
    ASSERT_NE(firstRow, rows.end()) << first;
    EXPECT_EQ(firstRow->reads, most->reads);
    EXPECT_FALSE(cell(0, tags::TagListModel::CardNumber).isEmpty());
    // The spaces on both sides make the number stand alone: for three rows the label must hold " 3
    // ", which "13 " or "30" would not satisfy.
    EXPECT_TRUE(
        form->tagListTotalsLabel->text().contains(QStringLiteral(" %1 ").arg(list.rows().size())));
}

TEST_F(TagListPageTest, LinesOfUnexpectedLengthOrCharactersAreListedAsTheyCome) {
    // A line of unexpected length: the loop skips the first one it meets and takes the next
    // as it is, whatever its length and characters.
    start(stream({"XYZ,\"1\r\n"}, true));
    form->Start->click();
    // The line is listed without its CR LF, while the quote and the comma stay as they were
    // received.
    ASSERT_TRUE(driver.waitUntil([&] { return listed().count("XYZ,\"1") == 1; }, kFilledTimeout));
    EXPECT_EQ(listed().size(), 1u);
    form->Stopbutton->click();
    form->tabControl1->setCurrentWidget(form->tagListPage);
    form->tagListTimer_Tick();
    form->refreshTagList();
    // The line has only 6 characters, fewer than the 24 of an EPC, and all of them are in the EPC
    // column.
    EXPECT_EQ(cell(0, tags::TagListModel::Epc), "XYZ,\"1");
}

TEST_F(TagListPageTest, ClearEmptiesTheListAndExportWritesTheShownRowsAsCsv) {
    start(stream({kLineA, kLineB}));
    form->Start->click();
    ASSERT_TRUE(driver.waitUntil([&] { return listed().size() == 2; }, kFilledTimeout));
    form->Stopbutton->click();
    driver.waitUntil([&] { return false; }, 300ms);
    form->tagListTimer_Tick();
    form->refreshTagList();
    form->tabControl1->setCurrentWidget(form->tagListPage);
    // Ascending by EPC puts B ("3...") before A ("E..."), whichever the loop happened to read
    // first. This fixes the order of the rows expected in the file.
    form->tagListTable->sortByColumn(tags::TagListModel::Epc, Qt::AscendingOrder);
    form->tagListTimer_Tick();
    form->refreshTagList();

    const QString path = QString::fromStdString((dir.path() / "tags.csv").string());
    // The answer has to be set before the click, because the export asks for the file and writes
    // it before click() returns.
    driver.answerFile(path);
    form->tagListExportButton->click();
    EXPECT_TRUE(driver.messages().empty());
    const QList<QByteArray> lines = fileBytes(path).split('\n');
    ASSERT_EQ(lines.size(), 4);  // header, two rows, the empty rest after the last CR LF
    // These are labels 49 to 55 in language 0, the same texts as the table's headers. Splitting at
    // LF leaves the CR at the end of each line.
    EXPECT_EQ(lines[0], "L0-49,L0-50,L0-51,L0-52,L0-53,L0-54,L0-55\r");
    // The first two fields are EPC and TID without quotes. The comma after the TID shows that the
    // field ends there; the counts and times that follow vary from run to run and are not
    // compared.
    EXPECT_TRUE(lines[1].startsWith(
        QByteArray::fromStdString(kLineB.substr(0, 24) + "," + kLineB.substr(24) + ",")));
    EXPECT_TRUE(lines[2].startsWith(QByteArray::fromStdString(kLineA.substr(0, 24))));
    EXPECT_TRUE(lines[3].isEmpty());
    ASSERT_EQ(driver.fileRequests().size(), 1u);
    EXPECT_EQ(driver.fileRequests()[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(driver.fileRequests()[0].title, q(test_side_files::expectedMessageText(51)));
    // A time-stamped name suggested in the home folder, then in the folder last used for lists.
    const QFileInfo suggested(driver.fileRequests()[0].directory);
    EXPECT_EQ(suggested.absolutePath(), QDir::homePath());
    EXPECT_TRUE(suggested.fileName().startsWith("tags-")) << suggested.fileName().toStdString();
    // An empty answer cancels this second export, but the request is recorded all the same, and
    // its suggested folder is all that is needed here. It must be the folder of the first export.
    driver.answerFile(QString());
    form->tagListExportButton->click();
    EXPECT_EQ(QFileInfo(driver.fileRequests().back().directory).absolutePath().toStdString(),
              dir.path().string());

    form->tagListClearButton->click();
    EXPECT_EQ(form->tagListModel->rowCount(), 0);
    EXPECT_TRUE(form->tagListTotalsLabel->text().startsWith("L0-56 0 "));
}

TEST_F(TagListPageTest, ACsvFileThatCannotBeWrittenShowsMessage48AndLeavesNoFile) {
    startWithoutReader();
    // Nothing creates the folder "missing", so opening the file for writing has to fail, whatever
    // rights the user running the test has.
    const QString path = QString::fromStdString((dir.path() / "missing" / "tags.csv").string());
    driver.answerFile(path);
    form->tagListExportButton->click();
    EXPECT_EQ(driver.messages(), std::vector<int>{48});
    EXPECT_FALSE(QFile::exists(path));
    // Cancel in the dialog: nothing written, nothing said.
    driver.clear();
    driver.answerFile(QString());
    form->tagListExportButton->click();
    EXPECT_TRUE(driver.messages().empty());
}

TEST_F(TagListPageTest, ATagUnseenForFiveSecondsIsGreyed) {
    startWithoutReader();
    const tags::Millis now = tags::wallClockNow();
    // At `now` line A is 6 s old, past the limit of 5 s, and line B only 1 s. Moving the model's
    // time on by 5 s makes B 6 s old, so the test sees it turn grey without waiting.
    const std::vector<tags::FedLine> lines{{kLineA, now - 6s}, {kLineB, now - 1s}};
    form->tagListModel->addLines(lines, now);
    const auto foreground = [&](int row) {
        return form->tagListModel->index(row, 0).data(Qt::ForegroundRole);
    };
    EXPECT_TRUE(foreground(0).isValid());
    EXPECT_FALSE(foreground(1).isValid());
    form->tagListModel->advanceTo(now + 5s);
    EXPECT_TRUE(foreground(1).isValid());
}

// The shown order changes only when the page refreshes (or a header is clicked): rows that
// arrive in between go after the others, a refresh sorts them in, ties keep their order, and
// the selected row stays selected wherever it moves.
TEST_F(TagListPageTest, TheOrderIsMadeOnRefreshAndTheSelectionFollowsItsRow) {
    startWithoutReader();
    form->tabControl1->setCurrentWidget(form->tagListPage);
    const tags::Millis now = tags::wallClockNow();
    // Feeds the same line several times in one batch, all with the same time, so that the read
    // count is the only thing that sets the tags apart.
    const auto feed = [&](const std::string& line, int times) {
        std::vector<tags::FedLine> lines(static_cast<std::size_t>(times), {line, now});
        form->tagListModel->addLines(lines, now);
    };
    const auto shownEpcs = [&] {
        std::vector<std::string> epcs;
        for (int row = 0; row < form->tagListTable->model()->rowCount(); ++row) {
            epcs.push_back(cell(row, tags::TagListModel::Epc).toStdString());
        }
        return epcs;
    };
    const std::string a = kLineA.substr(0, 24);
    const std::string b = kLineB.substr(0, 24);
    const std::string c = kLineC.substr(0, 24);
    feed(kLineA, 1);
    feed(kLineB, 1);
    // A has one read and B one read, so sorting by reads is a tie here and must leave them as they
    // arrived.
    form->tagListTable->sortByColumn(tags::TagListModel::Reads, Qt::DescendingOrder);
    EXPECT_EQ(shownEpcs(), (std::vector<std::string>{a, b}));  // a tie keeps the order
    form->tagListTable->selectRow(1);

    // After these two calls A has 1 read, B has 2 and C has 3. Until the refresh C stays below the
    // others despite its highest count; the refresh then gives C, B, A.
    feed(kLineC, 3);
    feed(kLineB, 1);
    EXPECT_EQ(shownEpcs(), (std::vector<std::string>{a, b, c}));  // not sorted yet
    EXPECT_EQ(cell(1, tags::TagListModel::Reads), "2");           // but counted already
    form->refreshTagList();
    EXPECT_EQ(shownEpcs(), (std::vector<std::string>{c, b, a}));
    // selectedRows() returns the index of each selected row in the first column, which holds the
    // EPC, so its text tells which tag is selected.
    const QModelIndexList selected = form->tagListTable->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString().toStdString(), b);

    // Any column, either way; no column: the order the tags came in.
    form->tagListTable->sortByColumn(tags::TagListModel::Epc, Qt::AscendingOrder);
    EXPECT_EQ(shownEpcs(), (std::vector<std::string>{b, a, c}));
    // All reads carry the same time, so the rates rank as the counts 3, 2 and 1 do: C, B, A.
    form->tagListTable->sortByColumn(tags::TagListModel::PerSecond, Qt::DescendingOrder);
    EXPECT_EQ(shownEpcs(), (std::vector<std::string>{c, b, a}));
    form->tagListTable->sortByColumn(-1, Qt::AscendingOrder);
    EXPECT_EQ(shownEpcs(), (std::vector<std::string>{a, b, c}));
    form->tagListClearButton->click();
    EXPECT_TRUE(shownEpcs().empty());
    // The sort column is still -1 and the old rows are gone, so C, third before Clear, is now the
    // only row.
    feed(kLineC, 1);
    EXPECT_EQ(shownEpcs(), (std::vector<std::string>{c}));
}

// The texts drawn are kept between paints; a tag seen again shows its new time.
TEST_F(TagListPageTest, ATagSeenAgainShowsItsNewLastTime) {
    startWithoutReader();
    const tags::Millis first = tags::wallClockNow() - 60s;
    form->tagListModel->addLines(std::vector<tags::FedLine>{{kLineA, first}}, first);
    const auto text = [&](int column) { return cell(0, column).toStdString(); };
    // Reading both cells before the second batch matters: a text kept from this first look would
    // still be shown below if the new time did not replace it.
    const std::string firstSeen = text(tags::TagListModel::FirstSeen);
    EXPECT_EQ(text(tags::TagListModel::LastSeen), firstSeen);
    // The cells show whole seconds. A gap of 2 s is sure to change the text, while one of less
    // than a second could fall within the same second and show nothing new.
    const tags::Millis later = first + 2s;
    form->tagListModel->addLines(std::vector<tags::FedLine>{{kLineA, later}}, later);
    EXPECT_EQ(text(tags::TagListModel::FirstSeen), firstSeen);
    EXPECT_EQ(text(tags::TagListModel::LastSeen), QDateTime::fromMSecsSinceEpoch(later.count())
                                                      .toString(QStringLiteral("HH:mm:ss"))
                                                      .toStdString());
    EXPECT_NE(text(tags::TagListModel::LastSeen), firstSeen);
}

// The cells look exactly as the style draws them: plain, greyed, selected with the focus, and
// a text too long for its column, elided.
TEST_F(TagListPageTest, TheTableLooksAsTheStyleDrawsIt) {
    startWithoutReader();
    form->tabControl1->setCurrentWidget(form->tagListPage);
    form->show();
    const tags::Millis now = tags::wallClockNow();
    // One line for each look: A, unseen for 6 s, is greyed, B is selected below, C is plain, and
    // the last line has 73 characters, too many for its column.
    const std::vector<tags::FedLine> lines{
        {kLineA, now - 6s}, {kLineB, now}, {kLineC, now}, {std::string(70, 'F') + "XYZ", now}};
    form->tagListModel->addLines(lines, now);
    form->refreshTagList();
    form->tagListTable->selectRow(1);
    form->tagListTable->setFocus();
    QApplication::processEvents();
    // Both pictures come from the same table in the same state, and only the delegate is exchanged
    // between them. Any difference is therefore due to how the cells are drawn.
    const QImage ours = form->tagListTable->grab().toImage();
    QStyledItemDelegate styled;
    form->tagListTable->setItemDelegate(&styled);
    const QImage theStyles = form->tagListTable->grab().toImage();
    EXPECT_EQ(ours, theStyles);
    // The view does not own its delegate, and `styled` ends with this function while the window
    // lives on until the fixture is destroyed. It has to be taken off the table first.
    form->tagListTable->setItemDelegate(nullptr);
}

// What the table's viewport was asked to paint.
class PaintedRegion : public QObject {
public:
    // Collects from this moment on, so it should be made after the first drawing has been handled;
    // otherwise the whole viewport would already be in the region.
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the viewport is still painted while its regions
        // are collected.
        return false;
    }
};

// While the page is shown, a refresh redraws only the cells whose values changed (the rates
// once a second), and what is on screen is always what drawing the whole table afresh shows:
// the new values, in the order of the read counts.
TEST_F(TagListPageTest, ARefreshRedrawsWhatChangedWithItsNewValuesInTheRightOrder) {
    startWithoutReader();
    form->show();
    form->tabControl1->setCurrentWidget(form->tagListPage);
    form->tagListTable->sortByColumn(tags::TagListModel::Reads, Qt::DescendingOrder);
    QWidget* viewport = form->tagListTable->viewport();
    const tags::Millis now = tags::wallClockNow();
    // Gives 16 + 8 + 16 + 8 = 48 characters, the length of a real line, with the tag number in hex
    // in both halves. Tag 5 ends each half in 00000005, so every tag has an EPC and a TID of its
    // own.
    const auto line = [](int tag) {
        char text[64];
        std::snprintf(text, sizeof text, "E2003412B8020115%08XE28011052000745A%08X", tag, tag);
        return std::string(text);
    };
    const auto read = [&](int tag, int times, tags::Millis at) {
        std::vector<tags::FedLine> lines(static_cast<std::size_t>(times), {line(tag), at});
        form->tagListModel->addLines(lines, at);
    };
    constexpr int kTags = 40;
    // Tag 0 is read 40 times, tag 1 39 times and so on down to tag 39, read once. Counts without
    // ties make the row of each tag known.
    for (int tag = 0; tag < kTags; ++tag) read(tag, kTags - tag, now);  // tag k shown at row k
    form->refreshTagList();
    QApplication::processEvents();
    // The list must be longer than the screen, so that later steps can add rows below it and bring
    // a tag up from there. rowAt gives -1 where there is no row, which the first check also rules
    // out.
    const int rowsOnScreen = form->tagListTable->rowAt(viewport->height() - 1);
    ASSERT_GT(rowsOnScreen, 10);
    ASSERT_LT(rowsOnScreen, kTags - 1);

    const int rateLeft = form->tagListTable->columnViewportPosition(tags::TagListModel::PerSecond);
    // The viewport as it is on screen, beside the same drawn afresh; without the rate column
    // while its new values may still wait for their second.
    const auto onScreenIsFresh = [&](bool withRates) {
        // The part of the viewport the window shows (the window scrolls the page).
        QRect shown = viewport->visibleRegion().boundingRect();
        // Cuts off the rate column and whatever lies to the right of it, leaving the columns
        // before it to be compared.
        if (!withRates) shown.setRight(std::min(shown.right(), rateLeft - 1));
        const QPoint origin = viewport->mapTo(form.get(), shown.topLeft());
        // This takes the pixels the window has on screen, whereas viewport->grab() below makes the
        // table draw itself again. A cell that should have been repainted but was not shows up as
        // a difference. Both are converted to one format, since images in different formats never
        // compare equal.
        const QImage screen =
            form->windowHandle()
                ->screen()
                ->grabWindow(form->winId(), origin.x(), origin.y(), shown.width(), shown.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = viewport->grab(shown).toImage().convertToFormat(QImage::Format_RGB32);
        return screen == fresh;
    };
    const auto shownTags = [&] {
        std::vector<std::string> lines;
        for (int row = 0; row < form->tagListTable->model()->rowCount(); ++row) {
            lines.push_back(
                (cell(row, tags::TagListModel::Epc) + cell(row, tags::TagListModel::Tid))
                    .toStdString());
        }
        return lines;
    };
    const auto byReads = [&] {
        std::vector<std::string> lines = shownTags();
        // The stable sort starts from the shown order, so tags with equal counts stay as shown.
        // The result equals shownTags() exactly when the counts never rise from one row to the
        // next, however ties are placed.
        std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
            const auto& rows = form->tagListModel->list().rows();
            const auto reads = [&](const std::string& text) {
                return std::find_if(rows.begin(), rows.end(),
                                    [&](const auto& row) { return *row.line == text; })
                    ->reads;
            };
            return reads(a) > reads(b);
        });
        return lines;
    };
    EXPECT_TRUE(onScreenIsFresh(true));

    // Tag 5 read once more ties with tag 4 and stays where it is: only its cells are drawn.
    PaintedRegion painted(viewport);
    // Tag 5 goes from 35 reads to 36, the count tag 4 has. As a tie keeps its order, no row moves,
    // and a repaint outside row 5 would be needless.
    read(5, 1, now + 200ms);
    form->refreshTagList();
    // A refresh only asks for a repaint; the paint events that PaintedRegion collects arrive when
    // events are processed.
    QApplication::processEvents();
    const QRect row5 =
        form->tagListTable->visualRect(form->tagListTable->model()->index(5, 0))
            .united(form->tagListTable->visualRect(
                form->tagListTable->model()->index(5, tags::TagListModel::ColumnCount - 1)));
    const QRect reads5 = form->tagListTable->visualRect(
        form->tagListTable->model()->index(5, tags::TagListModel::Reads));
    EXPECT_TRUE(painted.region.contains(reads5));
    EXPECT_TRUE(painted.region.subtracted(row5).isEmpty()) << painted.region.boundingRect().y();
    EXPECT_EQ(cell(5, tags::TagListModel::Reads), QString::number(kTags - 4));
    EXPECT_EQ(shownTags(), byReads());
    // Less than a second may have passed since the rates were last drawn, so their column is left
    // out of the comparison.
    EXPECT_TRUE(onScreenIsFresh(false));

    // Tags added below the screen.
    for (int tag = kTags; tag < kTags + 20; ++tag) read(tag, 1, now + 300ms);
    QApplication::processEvents();
    EXPECT_TRUE(onScreenIsFresh(false));

    // The last tag read most of all comes to the top, the others move down a row.
    read(kTags - 1, 2 * kTags, now + 400ms);
    form->refreshTagList();
    QApplication::processEvents();
    EXPECT_EQ(shownTags().front(), line(kTags - 1));
    EXPECT_EQ(shownTags(), byReads());
    EXPECT_TRUE(onScreenIsFresh(false));

    // A second on, the rates are drawn too.
    driver.waitUntil([&] { return false; }, 1100ms);
    form->refreshTagList();
    QApplication::processEvents();
    EXPECT_TRUE(onScreenIsFresh(true));
}

class MatchChartTest : public TagListPageTest {
protected:
    MatchChartWindow* chart() { return form->matchChartWindow; }
    // Walks along the middle of the chart pixel by pixel and notes a record when it differs from
    // the last one noted. Pixels over records 1, 1, none, 3, 3 give {1, 3}: a wide bar counts once
    // and a gap adds nothing.
    std::vector<std::size_t> drawn() {
        std::vector<std::size_t> numbers;
        const QSize size = chart()->chartView->size();
        for (int x = 0; x < size.width(); ++x) {
            if (const auto record = chart()->chartView->recordAt({x, size.height() / 2})) {
                if (numbers.empty() || numbers.back() != record->number) {
                    numbers.push_back(record->number);
                }
            }
        }
        return numbers;
    }
};

TEST_F(MatchChartTest, TheButtonShowsWithTheEngineeringControls) {
    startWithoutReader();
    // isHidden() tells the button's own state. isVisible() would also be false merely because the
    // window or the page holding the button is not shown.
    EXPECT_TRUE(form->matchChartButton->isHidden());
    for (int click = 0; click < 5; ++click) form->label11_Click();
    EXPECT_FALSE(form->matchChartButton->isHidden());
    EXPECT_FALSE(form->button12->isHidden());
}

TEST_F(MatchChartTest, AUsaReadoutDrawsABarPerChannelWithEveryFieldInItsTooltip) {
    startWithoutReader();
    // The 52 bars expected below mean 10 bytes to a record. The values count up and start again at
    // 0 after 255, so each field's value follows from its position.
    std::vector<uint8_t> bytes(520);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    form->textBox2->setPlainText(q(match_values::readoutText(bytes)));
    form->AreacomboBox->setCurrentIndex(form->AreacomboBox->findText("USA"));
    form->matchChartButton->click();
    ASSERT_NE(chart(), nullptr);
    EXPECT_TRUE(chart()->isVisible());
    // A window of its own that goes with the main window, so it never keeps the program open.
    EXPECT_TRUE(chart()->isWindow());
    EXPECT_EQ(chart()->parentWidget(), form.get());
    EXPECT_EQ(chart()->windowTitle(), q(test_side_files::expectedLabelText(60)));
    EXPECT_EQ(drawn().size(), 52u);
    // The bar at 906.25 MHz is record 1: b0..b4 = 0, 1, 2, 3, 4.
    match_chart::ChartRecord first{1, 906250, {0, 1, 2, 772}};
    EXPECT_EQ(MatchChartView::tooltipOf(first),
              QString::fromUtf8("#1  906250 kHz\nb0 0  b1 1  b2 2\nb3×256+b4 772"));
    const QImage picture = chart()->chartView->grab().toImage();
    EXPECT_FALSE(picture.isNull());
}

TEST_F(MatchChartTest, EditedOrEmptyTextDrawsTheRecordsThatCanBeReadAndNothingElse) {
    startWithoutReader();
    std::vector<uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    std::string text = match_values::readoutText(bytes);
    // Each record takes 28 characters of the text, so index 32 lies in the second one, at its
    // fifth character.
    text[28 + 4] = 'x';                                           // record 2 edited
    // Keeps 89 characters: three whole records of 28 and the first 5 characters of the fourth.
    form->textBox2->setPlainText(q(text.substr(0, 3 * 28 + 5)));  // record 4 cut away
    form->matchChartButton->click();
    ASSERT_NE(chart(), nullptr);
    // Record 3 keeps its number although record 2 cannot be read: a record is numbered by its
    // place in the text, not by how many were read before it.
    EXPECT_EQ(drawn(), (std::vector<std::size_t>{1, 3}));

    // The second click must replace the bars drawn before. With no records left the view still has
    // to paint without failing.
    form->textBox2->clear();
    form->matchChartButton->click();
    EXPECT_TRUE(drawn().empty());
    EXPECT_FALSE(chart()->chartView->grab().isNull());
}

TEST_F(MatchChartTest, ExportPngWritesThePictureOrShowsMessage53) {
    startWithoutReader();
    // textBox2 is not filled here, so the export is tried without a readout of the test's own.
    form->matchChartButton->click();
    const QString good = QString::fromStdString((dir.path() / "chart.png").string());
    driver.answerFile(good);
    chart()->exportPngButton->click();
    EXPECT_TRUE(driver.messages().empty());
    // Loading the file shows more than that it exists: QImage is null for a missing file and also
    // for one it cannot decode.
    EXPECT_FALSE(QImage(good).isNull());

    const QString bad = QString::fromStdString((dir.path() / "missing" / "chart.png").string());
    driver.answerFile(bad);
    chart()->exportPngButton->click();
    EXPECT_EQ(driver.messages(), std::vector<int>{53});
}

}  // namespace
