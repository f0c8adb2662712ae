/*
 * Builds the main window under varying options and area.ini contents and checks the state it opens
 * in, then drives its controls by Qt events, slider actions or direct handler calls. Tables hold
 * the expected selections, controls and scroll limits, and widgets are looked up by object name,
 * so renaming one breaks its row. The tests on WindowTest share its form, driver, dir and the
 * records of opened links and region bands, and those that need a second window reset form first.
 * The picture tests need no window and only start the application object.
 */
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>

#include <fstream>

#include "app/maker_info.h"
#include "app/pictures.h"
#include "tests/app/ui_test_fixture.h"

namespace quellmark::test {
namespace {

// Index and text are both expected, because an editable box can show a text that does not belong
// to its current index.
struct Selection {
    const char* combo;
    const char* text;
    int index;
};

// The start-up selections, whatever area.ini holds.
const Selection kStartupSelections[] = {
    {"comboBox5", "TID/WG34", 4}, {"comboBox7", "0", 0},       {"comboBox3", "0", 0},
    {"comboBox1", "1", 1},        {"comboBox2", "EPC+TID", 0}, {"GroupcomboBox", "A", 0},
    {"comboBox9", "3", 2},        {"comboBox10", "EPC", 0},    {"comboBox11", "WG34", 1},
    {"comboBox12", "300", 6},     {"comboBox13", "256KHz", 3}, {"comboBox14", "M4", 2},
    {"comboBox15", "S0", 0},      {"comboBox16", "Short", 0},  {"comboBox17", "12.5", 1},
    {"comboBox18", "Q7", 7},
};

// The ASSERT_NE below returns from this helper only. The calling test goes on, so a missing box
// ends the checks here without stopping that test.
void expectStartupSelections(MyForm& form) {
    for (const auto& s : kStartupSelections) {
        auto* combo = form.findChild<QComboBox*>(QString::fromLatin1(s.combo));
        ASSERT_NE(combo, nullptr) << s.combo;
        EXPECT_EQ(combo->currentIndex(), s.index) << s.combo;
        EXPECT_EQ(combo->currentText().toStdString(), s.text) << s.combo;
    }
}

TEST_F(WindowTest, OpensWithoutPortsOrAreaIniKeepingBuiltInTextsAndStartupSelections) {
    // With false the fixture does not supply its own area.ini. Other tests rely on this to put a
    // file of their own in place first.
    makeWindow(false);
    EXPECT_EQ(form->COMPortcomboBox->count(), 0);
    EXPECT_EQ(form->AreacomboBox->count(), 0);
    // Qt reports -1 for a list with nothing selected, as an empty one must be.
    EXPECT_EQ(form->AreacomboBox->currentIndex(), -1);
    EXPECT_EQ(form->label8->text(), QStringLiteral("射頻功率:"));
    EXPECT_EQ(form->Loadbutton->text(), QStringLiteral("讀取參數"));
    EXPECT_EQ(form->tabControl1->tabText(0), QStringLiteral("首頁"));
    EXPECT_EQ(form->tabControl1->currentWidget(), form->tabPage4);
    expectStartupSelections(*form);
    EXPECT_EQ(form->comboBox3->count(), 9);
    EXPECT_EQ(form->comboBox1->count(), 8);
    // The RS485 choice ran its handler as a user's choice would.
    EXPECT_EQ(form->comboBox8->currentText(), QStringLiteral("WG 5:5"));
    EXPECT_FALSE(form->pictureBox1->pixmap().isNull());

    form->displaymesgbox(28, 0, QString());
    ASSERT_EQ(driver.shown().size(), 1u);
    EXPECT_EQ(driver.shown()[0].title, QString());
    // With no message texts loaded the entry is empty, and composing an empty entry still yields
    // the eight trailing spaces.
    EXPECT_EQ(driver.shown()[0].text, QString(8, QLatin1Char(' ')));
}

TEST_F(WindowTest, DamagedAreaIniStillOpensTheWindow) {
    {
        std::ofstream file(dir.path() / "area.ini", std::ios::binary);
        // One complete region, then an entry that is cut off, 5000 opening brackets, bytes that
        // are not valid UTF-8, and a label entry that is never closed.
        file << "I000(Europe,1)(Jap" << std::string(5000, '(') << "\xff\xfe\x81"
             << "\nL00(" << std::string(3000, 'x');
    }
    makeWindow(false);
    // The complete entry ahead of the damage is still used.
    EXPECT_EQ(form->AreacomboBox->itemText(0), QStringLiteral("Europe"));
    expectStartupSelections(*form);
}

TEST_F(WindowTest, FillingTheListsRunsNoHandlerOnlyTheStartupSelectionsDo) {
    // No "Taiwan": the region list is filled but nothing in it is chosen, so the region handler
    // never runs and the group list keeps its built-in letters.
    {
        std::ofstream file(dir.path() / "area.ini", std::ios::binary);
        file << "I000(Europe,1)(Japan,3)(China)\n";
    }
    makeWindow(false);
    EXPECT_EQ(form->AreacomboBox->count(), 3);
    EXPECT_EQ(form->AreacomboBox->currentIndex(), -1);
    // The built-in letters are still there: A is selected and B follows it.
    ASSERT_EQ(form->GroupcomboBox->count(), 2);
    EXPECT_EQ(form->GroupcomboBox->itemText(1), QStringLiteral("B"));
    EXPECT_EQ(form->GroupcomboBox->currentText(), QStringLiteral("A"));
    EXPECT_EQ(band[0], 1);
    EXPECT_EQ(band[1], 3);
    // "(China)" carries no number, so its band stays 0, while Europe and Japan take the 1 and 3
    // written beside their names.
    EXPECT_EQ(band[2], 0);
    expectStartupSelections(*form);
}

TEST_F(WindowTest, ReadsRegionsLabelsAndMessagesFromAreaIni) {
    makeWindow();
    EXPECT_EQ(form->AreacomboBox->itemText(0), QStringLiteral("Europe"));
    EXPECT_EQ(form->AreacomboBox->currentText(), QStringLiteral("Taiwan"));
    EXPECT_EQ(band[2], 2);
    EXPECT_EQ(form->tabControl1->tabText(0), label(0));
    EXPECT_EQ(form->tabControl1->tabText(3), label(3));
    EXPECT_EQ(form->label8->text(), label(5));
    EXPECT_EQ(form->checkBox3->text(), label(35));
    EXPECT_EQ(form->button10->text(), label(35));
    // The link label holds rich text, so the wording is looked for in its HTML-escaped form; a
    // plain comparison would fail on characters such as an ampersand.
    EXPECT_TRUE(form->linkLabel1->text().contains(label(36).toHtmlEscaped()));
    // The tag-page boxes are empty at start-up, so their labels leave them so.
    EXPECT_TRUE(form->EPCtextBox->toPlainText().isEmpty());
    EXPECT_TRUE(form->textBox8->text().isEmpty());
    expectStartupSelections(*form);
}

TEST_F(WindowTest, ListsExtraPortNamesAndSelectsTheDemoPort) {
    MyFormOptions listed;
    listed.extraPortNames = {QStringLiteral("/dev/pts/quellmark-a"),
                             QStringLiteral("/dev/pts/quellmark-b")};
    makeWindow(true, std::move(listed));
    EXPECT_EQ(form->COMPortcomboBox->count(), 2);
    // Ports are listed, but without a chosen port or the demo none is selected for the user.
    EXPECT_EQ(form->COMPortcomboBox->currentIndex(), -1);

    MyFormOptions demo;
    demo.extraPortNames = {QStringLiteral("/dev/pts/quellmark-demo")};
    demo.demo = true;
    // The old window is destroyed before its successor is built, so nothing of the first selection
    // can carry over.
    form.reset();
    makeWindow(true, std::move(demo));
    EXPECT_EQ(form->COMPortcomboBox->currentText(), QStringLiteral("/dev/pts/quellmark-demo"));
}

TEST_F(WindowTest, SelectsTheChosenPortWhenListedAndTheDemosOverIt) {
    // Three choices over the same two ports. A listed port is selected, an unlisted one selects
    // nothing, and with demo set the first port wins: "quellmark-a" is shown although
    // "quellmark-b" was asked for.
    const struct {
        const char* what;
        QString selected;
        bool demo;
        QString shown;
    } cases[] = {
        {"the first --port", QStringLiteral("/dev/pts/quellmark-b"), false,
         QStringLiteral("/dev/pts/quellmark-b")},
        {"a port not listed", QStringLiteral("/dev/pts/quellmark-z"), false, QString()},
        {"--demo besides", QStringLiteral("/dev/pts/quellmark-b"), true,
         QStringLiteral("/dev/pts/quellmark-a")},
    };
    for (const auto& c : cases) {
        MyFormOptions options;
        options.extraPortNames = {QStringLiteral("/dev/pts/quellmark-a"),
                                  QStringLiteral("/dev/pts/quellmark-b")};
        options.selectedPort = c.selected;
        options.demo = c.demo;
        form.reset();
        makeWindow(true, std::move(options));
        EXPECT_EQ(form->COMPortcomboBox->currentText(), c.shown) << c.what;
        // Still two entries, so asking for an unlisted port does not add it to the list.
        EXPECT_EQ(form->COMPortcomboBox->count(), 2) << c.what;
    }
}

TEST_F(WindowTest, StartsInTheLanguageOfTheOptionAsIfChosenOnTheHomePage) {
    for (uint32_t language = 0; language < 3; ++language) {
        MyFormOptions options;
        options.language = language;
        form.reset();
        makeWindow(true, std::move(options));
        EXPECT_EQ(form->textvalue, language);
        EXPECT_EQ(form->comboBox6->currentIndex(), static_cast<int>(language));
        // Labels are checked beside the number, because setting textvalue alone would leave the
        // controls in their old wording.
        EXPECT_EQ(form->Connectionbutton->text(), label(4, static_cast<int>(language)));
        EXPECT_EQ(form->tabControl1->tabText(1), label(1, static_cast<int>(language)));
    }
    // Without the option: language 0 with nothing chosen, as before.
    form.reset();
    makeWindow();
    EXPECT_EQ(form->textvalue, 0u);
    EXPECT_EQ(form->comboBox6->currentIndex(), -1);
    EXPECT_EQ(form->comboBox6->currentText(), QStringLiteral("指定語言"));
}

// The limits of one scroll bar, where reachable is the highest value a user can scroll to. It
// equals maximum - pageStep + 1: 34 - 5 + 1 = 30 for PowerBar and 90 - 6 + 1 = 85 for DbBar.
struct BarCase {
    const char* name;
    int minimum;
    int maximum;
    int pageStep;
    int start;
    int reachable;
};

TEST_F(WindowTest, ScrollingReachesLessThanTheMaximumThatWorkflowsMaySet) {
    makeWindow();
    const BarCase cases[] = {{"PowerBar", 0, 34, 5, 30, 30}, {"DbBar", 49, 90, 6, 85, 85}};
    for (const auto& c : cases) {
        auto* bar = form->findChild<QScrollBar*>(QString::fromLatin1(c.name));
        EXPECT_EQ(bar->minimum(), c.minimum) << c.name;
        EXPECT_EQ(bar->value(), c.start) << c.name;
        EXPECT_EQ(bar->pageStep(), c.pageStep) << c.name;
        for (auto action : {QAbstractSlider::SliderToMaximum, QAbstractSlider::SliderPageStepAdd,
                            QAbstractSlider::SliderSingleStepAdd}) {
            // Starts one below the limit and triggers the action twice: the first has to land on
            // the limit, and the second has to stay there instead of creeping on towards the
            // maximum.
            bar->setValue(c.reachable - 1);
            bar->triggerAction(action);
            bar->triggerAction(action);
            EXPECT_EQ(bar->value(), c.reachable) << c.name << " action " << action;
        }
        // A value set by the program is not held to the user's limit and may go up to the real
        // maximum.
        bar->setValue(c.maximum);
        EXPECT_EQ(bar->value(), c.maximum) << c.name;
    }
}

TEST_F(WindowTest, DraggingABarToItsEndStopsAtTheReachableMaximum) {
    makeWindow();
    // Emptied first, so that the texts awaited at the end can only come from the scroll handler.
    form->Powerlabel->clear();
    form->Dblabel->clear();
    const BarCase cases[] = {{"PowerBar", 0, 34, 5, 30, 30}, {"DbBar", 49, 90, 6, 85, 85}};
    for (const auto& c : cases) {
        auto* bar = form->findChild<QScrollBar*>(QString::fromLatin1(c.name));
        bar->setValue(c.minimum);
        // Imitates a drag: the slider is held, moved past the limit and released. Both value and
        // sliderPosition are compared afterwards, since a handle left at 34 would disagree with a
        // value of 30.
        bar->setSliderDown(true);
        bar->setSliderPosition(c.maximum);
        bar->setSliderDown(false);
        EXPECT_EQ(bar->value(), c.reachable) << c.name;
        EXPECT_EQ(bar->sliderPosition(), c.reachable) << c.name;
    }
    // Waits instead of comparing at once, because the labels need not have changed by the time the
    // slider is released. DbBar's value is shown negated, 85 as "-85".
    ASSERT_TRUE(driver.waitUntil([&] {
        return form->Powerlabel->text() == QStringLiteral("30") &&
               form->Dblabel->text() == QStringLiteral("-85");
    }));
}

TEST_F(WindowTest, UserScrollingRunsTheScrollHandlerWithTheNewValue) {
    makeWindow();
    form->PowerBar->triggerAction(QAbstractSlider::SliderPageStepSub);
    // One page step down from the start value, 30 - 5 = 25. The single step on DbBar below gives
    // 85 - 1 = 84, shown as "-84".
    ASSERT_TRUE(driver.waitUntil([&] { return form->Powerlabel->text() == QStringLiteral("25"); }));
    form->DbBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    ASSERT_TRUE(driver.waitUntil([&] { return form->Dblabel->text() == QStringLiteral("-84"); }));
}

TEST_F(WindowTest, PressingThePortListRefreshesItBeforeItOpens) {
    MyFormOptions options;
    options.extraPortNames = {QStringLiteral("/dev/pts/quellmark-x")};
    makeWindow(true, std::move(options));
    // Emptied so that the port can be found again only if the press itself refilled the list.
    form->COMPortcomboBox->clear();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->COMPortcomboBox, &press);
    EXPECT_EQ(form->COMPortcomboBox->findText(QStringLiteral("/dev/pts/quellmark-x")), 0);
    // The press leaves the box's popup open, so it is closed before the window goes away.
    form->COMPortcomboBox->hidePopup();
}

// The controls that the fifth click reveals. Each is also marked hidden in kInventory, and the two
// tables have to change together.
const char* const kEngineering[] = {"button10",     "checkBox3",    "checkBox2",    "textBox2",
                                    "textBox3",     "button11",     "button12",     "button13",
                                    "radioButton1", "radioButton2", "radioButton3", "label22",
                                    "textBox4",     "groupBox1",    "groupBox2",    "groupBox3"};

TEST_F(WindowTest, FifthClickOnLabel11RevealsTheEngineeringControlsAndNoOtherClickDoes) {
    makeWindow();
    const auto hiddenCount = [&] {
        int hidden = 0;
        for (const char* name : kEngineering) {
            // isHidden() reads the control's own flag. isVisible() would also be false for
            // controls on a page not in front, or while the window is not shown, and would prove
            // nothing here.
            hidden += form->findChild<QWidget*>(QString::fromLatin1(name))->isHidden() ? 1 : 0;
        }
        return hidden;
    };
    const int all = static_cast<int>(std::size(kEngineering));
    for (int click = 1; click <= 4; ++click) {
        // A real mouse click on the label, through the event path.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form->label11, &press);
        QApplication::sendEvent(form->label11, &release);
        EXPECT_EQ(hiddenCount(), all) << "after click " << click;
    }
    // Four press and release pairs give exactly 4, so a click is counted once and not once per
    // event.
    EXPECT_EQ(form->count_i, 4u);
    form->label11_Click();
    EXPECT_EQ(hiddenCount(), 0);
    // label25 and button6 are hidden at start-up too, but are not among the revealed controls and
    // have to stay so.
    EXPECT_TRUE(form->label25->isHidden());
    EXPECT_TRUE(form->button6->isHidden());
    // A sixth click is still counted but does not hide the controls again.
    form->label11_Click();
    EXPECT_EQ(hiddenCount(), 0);
    EXPECT_EQ(form->count_i, 6u);
}

// The kind is the class name Qt's meta-object reports, and hidden is the control's own flag, not
// whether it can be seen on the screen.
struct ControlCase {
    const char* name;
    const char* kind;
    bool hidden;
};

// A control inside a hidden container can be listed as false, since hiding a parent does not set
// the flag of its children.
const ControlCase kInventory[] = {
    {"panel1", "QLabel", false},
    {"pictureBox2", "QLabel", true},
    {"tabControl1", "QTabWidget", false},
    {"tabPage4", "QWidget", false},
    {"tabPage1", "QWidget", false},
    {"tabPage2", "QWidget", false},
    {"tabPage3", "QWidget", false},
    // Home page.
    {"label23", "QLabel", false},
    {"linkLabel1", "QLabel", false},
    {"label24", "QLabel", false},
    {"linkLabel2", "QLabel", false},
    {"label26", "QLabel", false},
    {"label27", "QLabel", false},
    {"comboBox6", "QComboBox", false},
    {"button8", "QPushButton", false},
    {"button7", "QPushButton", false},
    {"button2", "QPushButton", false},
    {"button11", "QPushButton", true},
    {"button12", "QPushButton", true},
    {"button13", "QPushButton", true},
    {"textBox2", "QPlainTextEdit", true},
    {"groupBox1", "QGroupBox", true},
    {"radioButton3", "QRadioButton", true},
    {"radioButton1", "QRadioButton", true},
    {"comboBox4", "QComboBox", false},
    {"button14", "QPushButton", false},
    {"button15", "QPushButton", false},
    {"radioButton2", "QRadioButton", true},
    {"textBox3", "QPlainTextEdit", true},
    {"label25", "QLabel", true},
    // Settings page.
    {"label22", "QLabel", true},
    {"textBox4", "QPlainTextEdit", true},
    {"label4", "QLabel", false},
    {"COMPortcomboBox", "QComboBox", false},
    {"Connectionbutton", "QPushButton", false},
    {"pictureBox1", "QLabel", false},
    {"label3", "QLabel", false},
    {"label16", "QLabel", false},
    {"label20", "QLabel", false},
    {"label21", "QLabel", false},
    {"label2", "QLabel", false},
    {"AreacomboBox", "QComboBox", false},
    {"label13", "QLabel", false},
    {"GroupcomboBox", "QComboBox", false},
    {"label8", "QLabel", false},
    {"PowerBar", "QScrollBar", false},
    {"Powerlabel", "QLabel", false},
    {"label5", "QLabel", false},
    {"label9", "QLabel", false},
    {"DbBar", "QScrollBar", false},
    {"Dblabel", "QLabel", false},
    {"label17", "QLabel", false},
    {"label18", "QLabel", false},
    {"label19", "QLabel", false},
    {"groupBox2", "QGroupBox", true},
    {"checkBox4", "QCheckBox", false},
    {"checkBox1", "QCheckBox", false},
    {"comboBox10", "QComboBox", false},
    {"comboBox11", "QComboBox", false},
    {"label28", "QLabel", false},
    {"comboBox9", "QComboBox", false},
    {"label36", "QLabel", false},
    {"comboBox12", "QComboBox", false},
    {"label7", "QLabel", false},
    {"label15", "QLabel", false},
    {"comboBox5", "QComboBox", false},
    {"label10", "QLabel", false},
    {"comboBox7", "QComboBox", false},
    {"label35", "QLabel", false},
    {"label6", "QLabel", false},
    {"label34", "QLabel", false},
    {"comboBox3", "QComboBox", false},
    {"label33", "QLabel", false},
    {"comboBox1", "QComboBox", false},
    {"button6", "QPushButton", true},
    {"label14", "QLabel", false},
    {"comboBox2", "QComboBox", false},
    {"groupBox3", "QGroupBox", true},
    {"checkBox5", "QCheckBox", false},
    {"comboBox13", "QComboBox", false},
    {"comboBox14", "QComboBox", false},
    {"comboBox15", "QComboBox", false},
    {"comboBox16", "QComboBox", false},
    {"comboBox17", "QComboBox", false},
    {"comboBox18", "QComboBox", false},
    {"comboBox19", "QComboBox", false},
    {"Loadbutton", "QPushButton", false},
    {"button3", "QPushButton", false},
    {"button9", "QPushButton", false},
    // Tags page.
    {"label12", "QLabel", false},
    {"Countlabel", "QLabel", false},
    {"label29", "QLabel", false},
    {"EPCtextBox", "QPlainTextEdit", false},
    {"label30", "QLabel", false},
    {"TIDtextBox", "QLineEdit", false},
    {"label31", "QLabel", false},
    {"textBox8", "QLineEdit", false},
    {"label32", "QLabel", false},
    {"comboBox8", "QComboBox", false},
    {"Start", "QPushButton", false},
    {"Stopbutton", "QPushButton", false},
    // Update page.
    {"label1", "QLabel", false},
    {"textBox1", "QPlainTextEdit", false},
    {"button1", "QPushButton", false},
    {"label11", "QLabel", false},
    {"progressBar1", "QProgressBar", false},
    {"checkBox2", "QCheckBox", true},
    {"checkBox3", "QCheckBox", true},
    {"button4", "QPushButton", false},
    {"button5", "QPushButton", false},
    {"button10", "QPushButton", true},
};

// The first face of `wanted` that the system has, as QFontInfo reports it; empty when none.
QString firstInstalled(const QStringList& wanted) {
    const QStringList installed = QFontDatabase::families();
    // The order of wanted is the order of preference, so the first match wins even if later faces
    // are installed too.
    for (const QString& face : wanted) {
        if (installed.contains(face)) return face;
    }
    return {};
}

TEST_F(WindowTest, ChineseTextsAreDrawnInTheTaiwanVariantsOfTheirFaces) {
    // Both lists end in the same fallback face. Where only that one is installed, kai and ming are
    // equal, and the test no longer tells the two styles apart.
    const QString kai =
        firstInstalled({QStringLiteral("AR PL UKai TW"), QStringLiteral("Noto Serif CJK TC")});
    const QString ming =
        firstInstalled({QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC")});
    if (kai.isEmpty() || ming.isEmpty()) GTEST_SKIP() << "the project's fonts are not installed";
    makeWindow();
    // Covers the window, controls on its pages and the secondary windows f3 and f4, so a window
    // that misses the font setting is noticed.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             form.get(), form->tabControl1, form->label1, form->button1, form->Connectionbutton,
             form->f3.get(), form->f3->label2, form->f4.get()}) {
        ASSERT_NE(widget, nullptr);
        // QFontInfo gives the face really used for drawing, whereas the widget's QFont would only
        // repeat the one requested.
        EXPECT_EQ(QFontInfo(widget->font()).family(), kai) << qPrintable(widget->objectName());
    }
    EXPECT_EQ(QFontInfo(form->comboBox6->font()).family(), ming);
}

TEST_F(WindowTest, AWindowLargerThanTheScreenScrollsToEveryControl) {
    makeWindow();
    // Shown first, because the size fitted to the screen and the scroll ranges read below depend
    // on the window being laid out.
    form->show();
    const QRect available = form->screen()->availableGeometry();
    const QSize page = form->windowContent->size();
    ASSERT_EQ(page, QSize(920, 620));
    EXPECT_LE(form->width(), available.width());
    EXPECT_LE(form->height(), available.height());
    // The window may not grow beyond its content, or empty space would appear around the fixed
    // page of 920 by 620.
    EXPECT_EQ(form->maximumSize(), page);
    QScrollBar* across = form->windowScrollArea->horizontalScrollBar();
    QScrollBar* down = form->windowScrollArea->verticalScrollBar();
    // A screen at least 920 wide leaves nothing to scroll sideways, so the remaining checks would
    // have no meaning there.
    if (page.width() <= available.width()) GTEST_SKIP() << "the screen holds the whole window";
    EXPECT_GT(across->maximum(), 0);
    // Scrolled to the far corner, the last control of the page comes into view.
    form->tabControl1->setCurrentWidget(form->tabPage1);
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    const QRect shown = form->windowScrollArea->viewport()->rect();
    // The button's rectangle is converted to viewport coordinates, so that contains() compares
    // like with like after scrolling.
    const QRect button9 =
        QRect(form->button9->mapTo(form->windowScrollArea->viewport(), QPoint(0, 0)),
              form->button9->size());
    EXPECT_TRUE(shown.contains(button9)) << "button9 stays out of view";
}

TEST(WindowPictures, AreDrawnAtTheDevicePixelRatio) {
    // There is no fixture here to start the application, and Qt needs one before a QPixmap can be
    // made.
    application();
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        const QPixmap banner = pictures::banner(QStringLiteral("Maker"), 920, 80, ratio);
        EXPECT_EQ(banner.deviceIndependentSize(), QSizeF(920, 80)) << ratio;
        // The logical size stays at 920 by 80 while the pixels grow with the ratio: at 1.5 the
        // picture is 1380 by 120.
        EXPECT_EQ(banner.size(), (QSizeF(920, 80) * ratio).toSize()) << ratio;
        const QPixmap help = pictures::helpPicture(pictures::HelpLanguage::English, ratio);
        EXPECT_EQ(help.size(), (help.deviceIndependentSize() * ratio).toSize()) << ratio;
        // The picture at the default ratio serves as the reference, so the help picture's
        // dimensions are not repeated here.
        EXPECT_EQ(help.deviceIndependentSize(),
                  pictures::helpPicture(pictures::HelpLanguage::English).size())
            << ratio;
    }
}

// The banner's logo is the launcher's icon, built into the program, in the square at (12, 8)
// the logo has always had, sharp at every ratio.
TEST(WindowPictures, TheBannersLogoIsTheLaunchersIcon) {
    application();
    const QIcon icon = pictures::appIcon();
    // Each size has to come out exactly as asked. A QIcon may return a smaller pixmap than
    // requested when it has no larger source.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
    }
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage banner = pictures::banner(QStringLiteral("Maker"), 920, 80, ratio).toImage();
        // Converted to the banner's pixel format, so that the comparison below is between colours
        // stored alike.
        const QImage logo =
            icon.pixmap(QSize(64, 64), ratio).toImage().convertToFormat(banner.format());
        ASSERT_EQ(logo.size(), QSize(64, 64) * ratio);
        // The icon's square is opaque away from its rounded corners.
        const QRect inner(QPoint(16, 16) * ratio, QSize(32, 32) * ratio);
        // At ratio 2 the inner square starts at (32, 32) in the logo and at (56, 48) in the
        // banner, which is (16 + 12) * 2 and (16 + 8) * 2. Equal pixels show that the logo was
        // drawn at full resolution and not enlarged.
        EXPECT_EQ(banner.copy(inner.translated(QPoint(12, 8) * ratio)), logo.copy(inner)) << ratio;
    }
}

TEST_F(WindowTest, EveryControlExistsWithItsNameKindAndVisibility) {
    makeWindow();
    for (const auto& c : kInventory) {
        const auto matches = form->findChildren<QWidget*>(QString::fromLatin1(c.name));
        // Exactly one match is required, so a duplicated name fails as well as a missing one;
        // findChild would silently take the first.
        ASSERT_EQ(matches.size(), 1) << c.name;
        QWidget* control = matches.front();
        EXPECT_STREQ(control->metaObject()->className(), c.kind) << c.name;
        // The tab strip itself hides the pages not in front.
        if (form->tabControl1->indexOf(control) < 0) {
            EXPECT_EQ(control->isHidden(), c.hidden) << c.name;
        }
    }
}

struct EditableCase {
    const char* name;
    bool editable;
};

TEST_F(WindowTest, ComboBoxesAreEditableOrDropDownListsAsDesigned) {
    makeWindow();
    // An editable box accepts typed text that is not among its items, while a drop-down list holds
    // the user to them. Making one of these editable would let unlisted values through.
    const EditableCase cases[] = {
        {"comboBox6", true},     {"comboBox4", true},      {"COMPortcomboBox", false},
        {"AreacomboBox", false}, {"GroupcomboBox", false}, {"comboBox5", true},
        {"comboBox7", true},     {"comboBox3", true},      {"comboBox1", true},
        {"comboBox2", false},    {"comboBox8", true},      {"comboBox19", true},
        {"comboBox9", false},    {"comboBox13", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form->findChild<QComboBox*>(QString::fromLatin1(c.name))->isEditable(),
                  c.editable)
            << c.name;
    }
    // comboBox19 is not in kStartupSelections, so its opening text is checked here.
    EXPECT_EQ(form->comboBox19->currentText(), QStringLiteral("1"));
    EXPECT_EQ(form->progressBar1->maximum(), 237);
    EXPECT_TRUE(form->radioButton3->isChecked());
}

TEST_F(WindowTest, LinkLabelsOpenTheCompanyPageOnlyInEnglish) {
    makeWindow();
    // Called before any language is chosen, so the first link is opened under language 0 and the
    // second, after the switch, under language 1.
    form->linkLabel1_LinkClicked();
    form->comboBox6->setCurrentIndex(1);
    form->linkLabel2_LinkClicked();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_FALSE(opened[0].toString().contains(QStringLiteral("Company_Info")));
    EXPECT_TRUE(opened[1].toString().endsWith(QStringLiteral("/--Company_Info.html")));
}

TEST_F(WindowTest, ClickingEitherLinkLabelOpensTheMakersSite) {
    makeWindow();
    for (QLabel* link : {form->linkLabel1, form->linkLabel2}) {
        // A label set to plain text would show the markup as characters and offer no link to
        // click.
        EXPECT_NE(link->textFormat(), Qt::PlainText) << link->objectName().toStdString();
        EXPECT_TRUE(link->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        // Emits the signal a click would cause. The link text "maker" is not the address opened;
        // that comes from maker_info::webAddress().
        emit link->linkActivated(QStringLiteral("maker"));
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(maker_info::webAddress()));
    EXPECT_EQ(opened[1], QUrl(maker_info::webAddress()));
}

TEST_F(WindowTest, HelpButtonShowsTheEnglishPictureOnlyForLanguage1) {
    makeWindow();
    // The handler is called directly, since button6 is hidden at start-up.
    form->button6_Click();
    // Cache keys tell whether the label shows that very pixmap, without comparing pixels or
    // depending on what the pictures look like.
    EXPECT_EQ(form->f2->pictureBox5->pixmap().cacheKey(), form->f2->chinesePicture.cacheKey());
    form->comboBox6->setCurrentIndex(1);
    form->button6_Click();
    EXPECT_EQ(form->f2->pictureBox5->pixmap().cacheKey(), form->f2->englishPicture.cacheKey());
    form->comboBox6->setCurrentIndex(2);
    form->button6_Click();
    EXPECT_EQ(form->f2->pictureBox5->pixmap().cacheKey(), form->f2->chinesePicture.cacheKey());
    // One dialog for each of the three calls, so asking for help again after a change of language
    // shows it anew.
    EXPECT_EQ(driver.shown().size(), 3u);
}

}  // namespace
}  // namespace quellmark::test
