/*
 * Clicks the save, load and factory-set buttons of the page and compares what its widgets show
 * afterwards. Parameter sets are written into dir_ as Big5 bytes, or saved there by the page
 * itself, and the file dialogs get their paths from driver_. An answer has to be scripted before
 * the click that opens the dialog, because a dialog without one counts as cancelled. page() takes
 * a snapshot of the widgets, so a test can show that a load restored, changed or left alone what
 * was there. A file with unfit content is expected to pass without a message, while a failed save
 * is reported.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <fstream>

#include "data/big5.h"
#include "data/extra_messages.h"
#include "tests/support/workflow_fixture.h"

namespace quellmark::test {
namespace {

using V = std::vector<int>;

// No test here connects to a reader; SetUp only starts the window, and the sets act on the page
// alone.
class ParameterSetsTest : public WorkflowTest {
protected:
    void SetUp() override { start(); }
    QString path(const std::string& name) const {
        return QString::fromStdString((dir_.path() / name).string());
    }
    // Writes a parameter set given in UTF-8 as the Big5 bytes the files hold.
    void writeSet(const std::string& name, const std::string& utf8) {
        // Binary mode keeps the "\r\n" line ends exactly as given, and truncation lets a loop
        // reuse one file name without remains of a longer set from the round before.
        std::ofstream out(dir_.path() / name, std::ios::binary | std::ios::trunc);
        out << big5::fromUtf8(utf8);
    }
    // The path is queued first, since the click opens the dialog that takes it.
    void load(const std::string& name) {
        driver_.answerFile(path(name));
        form_->button8->click();
    }
    // The defaulted comparison covers each field declared here, so a widget added to the struct
    // also joins the save-and-load and nothing-changed checks.
    struct Page {
        int power, sensitivity;
        QString powerLabel, dbLabel, region, group, interval, wiegand, rs485, byteOffset, bitOffset;
        bool operator==(const Page&) const = default;
    };
    // The values are matched to the members by position. Nine of them are QStrings, so two swapped
    // lines would still compile; keep this order in step with the declaration.
    Page page() const {
        return {form_->PowerBar->value(),           form_->DbBar->value(),
                form_->Powerlabel->text(),          form_->Dblabel->text(),
                form_->AreacomboBox->currentText(), form_->GroupcomboBox->currentText(),
                form_->comboBox7->currentText(),    form_->comboBox5->currentText(),
                form_->comboBox2->currentText(),    form_->comboBox3->currentText(),
                form_->comboBox1->currentText()};
    }
};

const std::string kHeader = "[Setting]\r\n";

TEST_F(ParameterSetsTest, SavingAndLoadingRestoresEveryField) {
    // Slider and label are set separately because both belong to the snapshot; the sensitivity
    // label holds the negative of its slider, 70 and "-70".
    form_->PowerBar->setValue(25);
    form_->Powerlabel->setText("25");
    form_->DbBar->setValue(70);
    form_->Dblabel->setText("-70");
    form_->AreacomboBox->setCurrentText("USA");
    form_->GroupcomboBox->setCurrentText("B");
    form_->comboBox7->setEditText("0.5");
    form_->comboBox5->setCurrentText("Not output");
    form_->comboBox2->setCurrentText("TID");
    form_->comboBox3->setEditText("3");
    form_->comboBox1->setEditText("6");
    const Page saved = page();

    driver_.answerFile(path("custom.ini"));
    form_->button7->click();
    ASSERT_EQ(driver_.fileRequests().size(), 1u);
    const auto& request = driver_.fileRequests().front();
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(request.title.toStdString(), test_side_files::expectedMessageText(41));
    EXPECT_EQ(request.filter, "ini files (*.ini)");

    form_->button2->click();  // the factory set puts other values on the page
    // Without a visible difference here, the comparison after loading would pass even if the load
    // did nothing.
    ASSERT_FALSE(page() == saved);
    load("custom.ini");
    EXPECT_TRUE(page() == saved);
    EXPECT_EQ(driver_.fileRequests().back().title.toStdString(),
              test_side_files::expectedMessageText(42));
    EXPECT_EQ(driver_.fileRequests().back().kind, FileDialogRequest::Kind::Open);
    EXPECT_TRUE(answeredMessages().empty());
}

// The two ways of loading treat the interval differently. The factory set keeps only the leading
// integer, so "0.5" shows "0" and "3.9x" shows "3", while a set loaded through the dialog shows
// "0.5" as written.
TEST_F(ParameterSetsTest, FactorySetAppliesTheIntervalAsItsLeadingInteger) {
    const std::pair<std::string, QString> cases[] = {{"0.5", "0"}, {"2", "2"}, {"3.9x", "3"}};
    for (const auto& [written, shown] : cases) {
        writeSet("ini.ini", kHeader +
                                "功率=20\r\n靈敏度=85\r\n地區=Taiwan\r\n頻率組別=A\r\n"
                                "間隔時間=" +
                                written + "\r\n");
        form_->button2->click();
        EXPECT_EQ(form_->comboBox7->currentText(), shown) << written;
    }
    writeSet("custom.ini", kHeader + "a=20\r\nb=85\r\nc=Taiwan\r\nd=A\r\ne=0.5\r\n");
    load("custom.ini");
    EXPECT_EQ(form_->comboBox7->currentText(), "0.5");
    EXPECT_EQ(form_->Dblabel->text(), "-85");
}

TEST_F(ParameterSetsTest, FieldsAreAppliedByPositionNotByKey) {
    // The keys name other fields on purpose: the first line under the header still sets the power
    // to 12 and the second the sensitivity to 60.
    writeSet("custom.ini", kHeader + "Bit=12\r\nByte=60\r\n");
    load("custom.ini");
    EXPECT_EQ(form_->PowerBar->value(), 12);
    EXPECT_EQ(form_->DbBar->value(), 60);
    EXPECT_EQ(form_->Dblabel->text(), "-60");
}

TEST_F(ParameterSetsTest, UnfitValuesAreSkippedAndTheOthersApplied) {
    // The 50 letters are one byte more than the 49 a text may have. Like the power of 40 and the
    // sensitivity of 95 the region is skipped, yet each skipped line uses up its position, so
    // "0.8" still reaches the interval.
    const std::string longRegion(50, 'x');
    writeSet("custom.ini", kHeader + "p=40\r\ns=95\r\nr=" + longRegion +
                               "\r\ng=A\r\ni=0.8\r\nw=EPC/WG34\r\nrs=EPC\r\nby=2\r\nbi=3\r\n");
    const Page before = page();
    load("custom.ini");
    const Page after = page();
    EXPECT_EQ(after.power, before.power);
    EXPECT_EQ(after.powerLabel, before.powerLabel);
    EXPECT_EQ(after.sensitivity, before.sensitivity);
    EXPECT_EQ(after.region, before.region);
    EXPECT_EQ(after.interval, "0.8");
    EXPECT_EQ(after.wiegand, "EPC/WG34");
    EXPECT_EQ(after.rs485, "EPC");
    EXPECT_EQ(after.byteOffset, "2");
    EXPECT_EQ(after.bitOffset, "3");
}

// The command line refuses such a set; the window keeps what its page shows, as it always has.
TEST_F(ParameterSetsTest, ListTextsTheListsDoNotHoldLeaveThePagesOwn) {
    // "europe" differs from the list's text only in case and "Europe " only by a trailing space,
    // so the match has to be exact.
    const std::string regions[] = {"europe", "Atlantis", "Europe "};
    for (const std::string& region : regions) {
        // The page is put back to known choices in each round; otherwise a wrong choice from one
        // region could carry over into the next.
        form_->AreacomboBox->setCurrentText("USA");
        form_->GroupcomboBox->setCurrentText("B");
        form_->comboBox2->setCurrentText("TID");
        writeSet("custom.ini", kHeader + "p=20\r\ns=85\r\nr=" + region +
                                   "\r\ng=C\r\ni=0\r\nw=EPC/WG34\r\nrs=EPC TID\r\n");
        load("custom.ini");
        EXPECT_EQ(form_->AreacomboBox->currentText(), "USA") << region;
        EXPECT_EQ(form_->GroupcomboBox->currentText(), "B") << region;
        EXPECT_EQ(form_->comboBox2->currentText(), "TID") << region;
        EXPECT_EQ(form_->PowerBar->value(), 20) << "the fields the lists hold apply";
    }
    EXPECT_TRUE(answeredMessages().empty());
}

TEST_F(ParameterSetsTest, Big5TextShowsAsWrittenAndTextBeyondTheBufferIsSkipped) {
    // 24 double-byte characters fill 48 of the 49 bytes; 25 need 50.
    std::string fits;
    // The limit counts Big5 bytes, not the UTF-8 bytes of this source, where the same 24
    // characters take 72.
    for (int k = 0; k < 24; ++k) fits += "秒";
    // The order matters: the third case expects the text that the second one left. The fields
    // after the skipped interval must still be applied.
    const std::pair<std::string, QString> cases[] = {
        {"0.5 秒", QString::fromUtf8("0.5 秒")},
        {fits, QString::fromStdString(fits)},
        {"分" + fits, QString::fromStdString(fits)},  // skipped: the previous text stays
    };
    for (const auto& [interval, shown] : cases) {
        writeSet("custom.ini",
                 kHeader + "p=20\r\ns=85\r\nr=USA\r\ng=B\r\ni=" + interval + "\r\nw=EPC/WG34\r\n");
        load("custom.ini");
        EXPECT_EQ(form_->comboBox7->currentText(), shown);
        EXPECT_EQ(form_->AreacomboBox->currentText(), "USA");
        EXPECT_EQ(form_->comboBox5->currentText(), "EPC/WG34");
    }
}

TEST_F(ParameterSetsTest, EmptyBinaryShortAndOverlongFilesNeverBreakThePage) {
    // The binary case needs an explicit length because its literal opens with a NUL, where a plain
    // conversion would stop. The 14 bytes are the 13 written ones and the literal's closing NUL.
    const std::string cases[] = {
        "",
        std::string("\x00\xFF\x81=\x00\x01\r\n=\xFE\xFE\xFE\n", 14),
        kHeader + "p=22\r\n",
        kHeader + std::string(100000, '=') + "\r\n",
    };
    for (const auto& bytes : cases) {
        std::ofstream(dir_.path() / "odd.ini", std::ios::binary | std::ios::trunc) << bytes;
        load("odd.ini");
    }
    // The overlong file is loaded after the short one, so this also shows that its row of equals
    // signs left the power alone.
    EXPECT_EQ(form_->PowerBar->value(), 22);  // the short file set its only field
    EXPECT_TRUE(answeredMessages().empty());
}

TEST_F(ParameterSetsTest, CancelledDialogsAndMissingFilesChangeNothing) {
    const Page before = page();
    form_->button7->click();  // no file scripted: the dialog is cancelled
    form_->button8->click();
    load("missing.ini");
    // The factory button opens no dialog but reads ini.ini from this folder, so removing the file
    // is its counterpart to a missing custom set.
    std::filesystem::remove(dir_.path() / "ini.ini");
    form_->button2->click();
    EXPECT_TRUE(page() == before);
    EXPECT_TRUE(answeredMessages().empty());
}

TEST_F(ParameterSetsTest, ANameTypedWithoutSuffixIsSavedAsIni) {
    // A suffix is added only where there is none: "set2." gets "ini" after its dot instead of a
    // second dot, and "set4.txt" stays as typed.
    const std::pair<std::string, std::string> cases[] = {{"set1", "set1.ini"},
                                                         {"set2.", "set2.ini"},
                                                         {"set3.ini", "set3.ini"},
                                                         {"set4.txt", "set4.txt"}};
    for (const auto& [typed, saved] : cases) {
        driver_.answerFile(path(typed));
        form_->button7->click();
        EXPECT_TRUE(std::filesystem::is_regular_file(dir_.path() / saved)) << typed;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "set1"));
    EXPECT_TRUE(answeredMessages().empty());
}

TEST_F(ParameterSetsTest, DialogsStartAtHomeThenInTheFolderLastUsedForParameterSets) {
    // Save and load share one remembered folder. Request 0 is cancelled and request 1 still opens
    // at home, as its answer comes only afterwards; requests 2 and 3, one load and one save, then
    // open in "sets".
    const std::filesystem::path other = dir_.path() / "sets";
    std::filesystem::create_directory(other);
    form_->button8->click();  // cancelled: nothing to remember
    driver_.answerFile(QString::fromStdString((other / "a.ini").string()));
    form_->button7->click();
    form_->button8->click();
    form_->button7->click();

    const auto& requests = driver_.fileRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].directory, QDir::homePath());
    EXPECT_EQ(requests[1].directory, QDir::homePath());
    EXPECT_EQ(requests[2].directory.toStdString(), other.string());
    EXPECT_EQ(requests[3].directory.toStdString(), other.string());
    // A folder removed since falls back to the home folder.
    std::filesystem::remove_all(other);
    form_->button8->click();
    EXPECT_EQ(driver_.fileRequests().back().directory, QDir::homePath());
}

TEST_F(ParameterSetsTest, SetThatCannotBeSavedIsReported) {
    // The parent folder does not exist, so the file cannot be created there.
    driver_.answerFile(path("no-such-folder/custom.ini"));
    form_->button7->click();
    EXPECT_EQ(answeredMessages(), V{messages::kParameterSetNotSaved});
}

}  // namespace
}  // namespace quellmark::test
