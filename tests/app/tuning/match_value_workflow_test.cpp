/*
 * Drives the readout of match values from a simulated reader into textBox2 (button11) and the
 * export of that text to a CSV file (button12). A readout test connects, fills the reader's memory
 * with counting bytes and presses button11, so expected values follow from byte positions. The
 * export works from the text alone, so several export tests skip the connection and set textBox2
 * themselves. Both halves check what is left behind: the text, the message numbers, the port, the
 * red light and the files in the test's folder.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include <fstream>
#include <numeric>
#include <sstream>

#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

using V = std::vector<int>;
namespace fs = std::filesystem;

// Reader memory from 0xF400: byte i = i (mod 256).
std::vector<uint8_t> countingBytes(size_t count) {
    // iota increments a uint8_t, so it wraps from 255 to 0 by itself: byte 255 is FF and byte 256
    // is 00 again.
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// Byte 4 of the parameter record selects the region, and with it how many records are read: in
// these tests 2 gives 52 records, 0 gives 4, and 11 gives none.
sim::ReaderScenario readerInRegion(uint8_t region) {
    sim::ReaderScenario scenario;
    scenario.parameterRecord[4] = region;
    return scenario;
}

// Match value readout and export with the engineering controls revealed; the working
// directory, where the CSV goes, is the test's own folder.
class MatchValueTest : public WorkflowTest {
protected:
    // Five clicks on label11 reveal button11, which has to be visible before it can be pressed.
    // The return type must stay void, because ASSERT_FALSE leaves the function with a plain
    // return.
    void startAndConnect(const sim::ReaderScenario& scenario = readerInRegion(2)) {
        start(scenario);
        for (int k = 0; k < 5; ++k) form_->label11_Click();
        ASSERT_FALSE(form_->button11->isHidden());
        connectAndClear();
        // 520 bytes are exactly the 52 records of 10 bytes that region 2 reads, fetched as 26
        // blocks of 20.
        reader().writeMemory(0xF400, countingBytes(520));
    }
    // Dialogs and frames are cleared first, so the returned message numbers and later calls of
    // commands() or framesOf() concern this press and not the connection before it.
    V press(QPushButton* button) {
        driver_.clear();
        reader().clearFrames();
        driver_.press(button);
        return answeredMessages();
    }
    QString shownText() const { return form_->textBox2->toPlainText(); }
    // The order of a directory iteration is unspecified, so callers check that there is exactly
    // one file before they use the first element.
    std::vector<fs::path> csvFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(csvDir_.path())) {
            if (entry.path().extension() == ".csv") files.push_back(entry.path());
        }
        return files;
    }
    // Splits at CR LF and drops the separators. Binary mode keeps the CR on platforms that
    // translate line ends. After the last row start must equal the text size: "a", CR LF, "b", CR
    // LF has 6 characters and leaves start at 6, while a last row without CR LF leaves it short of
    // the end.
    static std::vector<std::string> rows(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            out.push_back(text.substr(start, end - start));
        }
        EXPECT_EQ(start, text.size()) << "rows must end with CR LF";
        return out;
    }

    // Declaration order matters: workingDir_ is built from csvDir_.path(), and it is destroyed
    // before the folder it points to.
    test_side_files::TempDir csvDir_;
    test_side_files::ScopedWorkingDir workingDir_{csvDir_.path()};
};

TEST_F(MatchValueTest, UsaReaderGivesFiftyTwoRecordsWithoutTrailingTab) {
    startAndConnect();
    EXPECT_EQ(press(form_->button11), V{});
    const QString text = shownText();
    // A record takes 28 characters: two digits and a dot, 6 hex digits, a space, 4 hex digits, a
    // colon, a tab, 6 hex digits, a space, 4 hex digits and a tab. The last record has no tab,
    // hence the minus 1.
    EXPECT_EQ(text.size(), 52 * 28 - 1);
    EXPECT_TRUE(text.startsWith("01.000102 0304:\t050607 0809\t02.0A0B0C 0D0E:\t0F1011 1213\t03."))
        << text.left(60).toStdString();
    // Record 52 starts at byte 510, and 510 - 256 = 254 = FE, so the values wrap to 00 inside its
    // first group.
    EXPECT_EQ(text.mid(51 * 28), "52.FEFF00 0102:\t030405 0607");
    const auto names = commands();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"release", "Read_Version", "Read_Parameter"}));
    const auto blocks = framesOf("Read_Reader_data");
    ASSERT_EQ(blocks.size(), 26u);
    // payload: address high, address low, 00, count 20
    EXPECT_EQ(std::vector<uint8_t>(blocks[0].begin() + 9, blocks[0].begin() + 13),
              (std::vector<uint8_t>{0xF4, 0x00, 0x00, 0x14}));
    // The last block starts 25 * 20 = 500 = 0x1F4 bytes after 0xF400, which is 0xF5F4.
    EXPECT_EQ(std::vector<uint8_t>(blocks[25].begin() + 9, blocks[25].begin() + 13),
              (std::vector<uint8_t>{0xF5, 0xF4, 0x00, 0x14}));
    EXPECT_EQ(form_->lock, 0u);
    EXPECT_EQ(form_->j, 1u);
    EXPECT_TRUE(form_->serialPort1->isOpen());
}

TEST_F(MatchValueTest, EuropeReaderGivesRecords01To04) {
    startAndConnect(readerInRegion(0));
    press(form_->button11);
    EXPECT_EQ(shownText().size(), 4 * 28 - 1);
    EXPECT_EQ(shownText().mid(3 * 28, 3), "04.");
    // Four records of 10 bytes are 40 bytes, or two blocks of 20.
    EXPECT_EQ(framesOf("Read_Reader_data").size(), 2u);
}

// A region without an entry is no error: no message appears, yet the old text is replaced by an
// empty one.
TEST_F(MatchValueTest, RegionWithoutEntryEmptiesTheTextWithoutReadingMemory) {
    startAndConnect(readerInRegion(11));
    form_->textBox2->setPlainText("old");
    EXPECT_EQ(press(form_->button11), V{});
    EXPECT_EQ(shownText(), "");
    EXPECT_EQ(framesOf("Read_Reader_data").size(), 0u);
}

// One refused command and the message number it must lead to. PrintTo makes gtest print the name
// instead of the raw bytes of the struct.
struct ReadoutFailure {
    const char* name;
    const char* command;
    int message;
    friend void PrintTo(const ReadoutFailure& c, std::ostream* os) { *os << c.name; }
};

class MatchValueFailureTest : public MatchValueTest,
                              public ::testing::WithParamInterface<ReadoutFailure> {};

// The text "old" is a marker: a readout that fails at any of these commands must leave it
// untouched. A refusal is an answer, so the port stays open and the red light off.
TEST_P(MatchValueFailureTest, KeepsTheTextAndThePortAndShowsItsMessage) {
    startAndConnect();
    form_->textBox2->setPlainText("old");
    reader().setFault(GetParam().command, sim::ReplyFault{sim::ReplyFault::Kind::Refuse});
    // The braces build a vector holding the one message number; with parentheses it would be that
    // many zeros.
    EXPECT_EQ(press(form_->button11), V{GetParam().message});
    EXPECT_EQ(shownText(), "old");
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_FALSE(redLight());
    EXPECT_EQ(form_->button11->palette().color(QPalette::ButtonText), QColor(Qt::black));
}

INSTANTIATE_TEST_SUITE_P(Commands, MatchValueFailureTest,
                         ::testing::Values(ReadoutFailure{"ReadVersion", "Read_Version", 1},
                                           ReadoutFailure{"ReadParameter", "Read_Parameter", 1},
                                           ReadoutFailure{"ReadReaderData", "Read_Reader_data", 9}),
                         [](const ::testing::TestParamInfo<ReadoutFailure>& info) {
                             return info.param.name;
                         });

TEST_F(MatchValueTest, ReaderThatWillNotFallSilentShowsMessage1AndKeepsTheText) {
    startAndConnect();
    form_->textBox2->setPlainText("old");
    reader().setNeverSilent(true);
    EXPECT_EQ(press(form_->button11), V{1});
    // The silence is required before the first query, so Read_Version must not have been sent.
    EXPECT_EQ(reader().countOf("Read_Version"), 0u);
    EXPECT_EQ(shownText(), "old");
    EXPECT_TRUE(form_->serialPort1->isOpen());
    EXPECT_FALSE(redLight());
}

TEST_F(MatchValueTest, ReaderThatHangsUpDuringTheReadoutLeavesTheTextAsItWas) {
    startAndConnect();
    form_->textBox2->setPlainText("old");
    reader().configure([](sim::ReaderScenario& s) { s.hangUpAfterFrames = 5; });
    // The line goes within the block reads: an error of the port, not a reply status.
    EXPECT_EQ(press(form_->button11), V{1});
    // At least one block was requested before the line went, yet nothing of a partial readout may
    // reach the text box.
    EXPECT_GE(reader().countOf("Read_Reader_data"), 1u);
    EXPECT_EQ(shownText(), "old");
    EXPECT_EQ(form_->button11->palette().color(QPalette::ButtonText), QColor(Qt::black));
}

// No connection is made here. Unlike a refusal by a connected reader, a closed port also turns on
// the red light.
TEST_F(MatchValueTest, ReadoutWithThePortClosedShowsMessage1AndTheRedLight) {
    start(readerInRegion(2));
    form_->textBox2->setPlainText("old");
    EXPECT_EQ(press(form_->button11), V{1});
    EXPECT_TRUE(redLight());
    EXPECT_FALSE(form_->serialPort1->isOpen());
    EXPECT_EQ(shownText(), "old");
}

TEST_F(MatchValueTest, CsvOfAUsaReadoutListsTheRecordsByFrequency) {
    startAndConnect();
    press(form_->button11);
    EXPECT_EQ(press(form_->button12), V{});
    const auto files = csvFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    // 14 digits of local time plus the 4 characters of ".csv".
    EXPECT_EQ(name.size(), 18u);
    const QDateTime named = QDateTime::fromString(QString::fromStdString(name.substr(0, 14)),
                                                  QStringLiteral("yyyyMMddHHmmss"));
    ASSERT_TRUE(named.isValid()) << name;
    EXPECT_LE(std::abs(named.secsTo(QDateTime::currentDateTime())), 5);

    const auto row = rows(files[0]);
    ASSERT_EQ(row.size(), 52u);
    // A row holds the frequency, the first three bytes of the record as single numbers and the
    // next two as one big-endian number: 03 04 gives 3 * 256 + 4 = 772. The second half of the
    // record is not exported.
    EXPECT_EQ(row[8], "906250,0,1,2,772");  // record 1
    // record 50: bytes 490..494 = EA EB EC ED EE
    EXPECT_EQ(row[0], "902250,234,235,236,60910");
    // record 2 (bytes 10..14) in row 43
    EXPECT_EQ(row[42], "923250,10,11,12,3342");
    // Rows ascend by 500 from 902250 to 927750 whatever the record order: record 1 lands in row 8,
    // as 902250 + 8 * 500 = 906250.
    for (size_t r = 0; r < 52; ++r) {
        EXPECT_EQ(row[r].substr(0, 7), std::to_string(902250 + 500 * r) + ",");
    }
}

TEST_F(MatchValueTest, EmptyTextExportsNothing) {
    start();
    EXPECT_EQ(press(form_->button12), V{});
    EXPECT_TRUE(csvFiles().empty());
}

// File names resolve to one second, so a second export within it has the same name. The 255 in row
// 8 proves that the later text won and was not appended.
TEST_F(MatchValueTest, TwoExportsInTheSameSecondReplaceTheFile) {
    start();
    // Two presses may straddle a second; try until both fall within one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const auto& file : csvFiles()) fs::remove(file);
        form_->textBox2->setPlainText("01.000102 0304");
        // driver_.press is used instead of press(), which would clear the dialogs, so the check
        // for no messages below covers both exports.
        driver_.press(form_->button12);
        form_->textBox2->setPlainText("01.FF0102 0304");
        driver_.press(form_->button12);
        const auto files = csvFiles();
        // Two files mean that the second changed between the presses; the next attempt removes
        // them and starts again.
        if (files.size() != 1) continue;
        EXPECT_EQ(rows(files[0]).at(8), "906250,255,1,2,772");
        EXPECT_TRUE(driver_.messages().empty());
        return;
    }
    FAIL() << "no two exports fell within one second";
}

// Record 2 breaks off after one byte, so its row keeps the frequency but no values. The file still
// gets its 52 rows, and message 48 reports the gap.
TEST_F(MatchValueTest, TruncatedTextExportsWhatItHoldsAndSaysTheFileIsIncomplete) {
    start();
    form_->textBox2->setPlainText("01.000102 0304:\t050607 0809\t02.0A");
    EXPECT_EQ(press(form_->button12), V{48});
    const auto files = csvFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto row = rows(files[0]);
    ASSERT_EQ(row.size(), 52u);
    EXPECT_EQ(row[8], "906250,0,1,2,772");
    EXPECT_EQ(row[42], "923250,");
}

// Record 53 has no row to go to: the file stays at 52 rows and message 48 appears.
TEST_F(MatchValueTest, MoreThanFiftyTwoRecordsSaysTheFileIsIncomplete) {
    start();
    QString text;
    for (int m = 1; m <= 53; ++m)
        text += QStringLiteral("%1.000102 0304:\t050607 0809\t").arg(m, 2, 10, QChar('0'));
    form_->textBox2->setPlainText(text);
    EXPECT_EQ(press(form_->button12), V{48});
    ASSERT_EQ(csvFiles().size(), 1u);
    EXPECT_EQ(rows(csvFiles()[0]).size(), 52u);
}

TEST_F(MatchValueTest, ExportThatCannotCreateItsFileTellsTheUser) {
    start();
    form_->textBox2->setPlainText("01.000102 0304");
    // Directories in the way of the names of the next few seconds.
    const QDateTime now = QDateTime::currentDateTime();
    // A directory with the file's name makes opening the file for writing fail. Five names are
    // blocked because the clock may move on before the press.
    for (int s = 0; s < 5; ++s) {
        fs::create_directory(csvDir_.path() /
                             (now.addSecs(s).toString("yyyyMMddHHmmss").toStdString() + ".csv"));
    }
    EXPECT_EQ(press(form_->button12), V{48});
}

}  // namespace
}  // namespace quellmark::test
