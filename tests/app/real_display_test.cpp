// SPDX-License-Identifier: Apache-2.0
// What only a real display shows: on an X server of the test's own (Xvfb, Qt's xcb platform),
// the window keeps painting while the port's worker talks to a slow reader.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/my_form.h"
#include "tests/firmware/test_images.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"
#include "tests/support/xvfb_display.h"

namespace quellmark::test {
namespace {

using namespace std::chrono_literals;

// Longest time a click may keep the window's thread. The reader delays set below are 300 ms or
// more, so a handler that waited for even one delayed answer would exceed it.
constexpr std::chrono::milliseconds kHandlerLimit{100};

// The X server lives as long as the tests; the application goes first, while its server is up.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override { display_ = std::make_unique<XvfbDisplay>(); }
    void TearDown() override {
        // qApp is null if no application was ever made, and deleting null does nothing.
        delete qApp;
        display_.reset();
    }

private:
    std::unique_ptr<XvfbDisplay> display_;
};
// The initializer registers the environment before main() starts the tests. GoogleTest takes
// ownership of the object and deletes it, so the pointer is kept only to give the call a place to
// run.
[[maybe_unused]] auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// What the screen shows in `rect` (global coordinates).
QImage screenAt(const QRect& rect) {
    // Window 0 stands for the whole screen, so the picture holds whatever lies on top, other
    // windows included. RGB32 matches look(), which lets pixels be compared by value.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Has the widget paint itself into an image, whatever covers it on the screen. It is the expected
// picture that screenAt() is held against.
QImage look(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Share of equal pixels of two images of one size (0 when the sizes differ), leaving out the
// pixels in `covered` (a window above the one compared).
double sameness(const QImage& a, const QImage& b, const QRect& covered = {}) {
    if (a.size() != b.size() || a.isNull()) return 0;
    qint64 equal = 0;
    qint64 compared = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // `covered` is in the image's own coordinates, not the screen's.
            if (covered.contains(x, y)) continue;
            ++compared;
            if (a.pixel(x, y) == b.pixel(x, y)) ++equal;
        }
    }
    // Nothing compared counts as 0, so a check whose whole area was covered fails instead of
    // passing. In an image of 200 by 100 pixels, 500 differing ones give 19500 / 20000 = 0.975,
    // which passes a limit of 0.97.
    return compared == 0 ? 0 : static_cast<double>(equal) / static_cast<double>(compared);
}

QRect globalRect(QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

class RealDisplayTest : public ::testing::Test {
protected:
    // Called by each test instead of running as SetUp(), because the scenario has to be complete
    // before the simulated reader is made. It returns with the window on the screen and the
    // connection page open, but not yet connected.
    void start(const sim::ReaderScenario& scenario) {
        test_side_files::copySideFiles(dir_.path(), {test_side_files::SideFile::TestAreaIni,
                                                     test_side_files::SideFile::AreaBin});
        sim_ = std::make_unique<SimulatedReaderOnPty>(scenario);
        MyFormOptions options;
        options.sideFileDir = dir_.path();
        // With the system's ports left out, the simulated reader's path is the one expected at
        // index 0, selected below.
        options.skipSystemPorts = true;
        options.extraPortNames = {QString::fromStdString(sim_->path())};
        form_ = driver_.makeForm(std::move(options));
        form_->COMPortcomboBox->setCurrentIndex(0);
        form_->move(0, 0);
        form_->show();
        // Until the window is exposed the server has nothing of it to show, and a grab of the
        // screen would be worthless.
        ASSERT_TRUE(driver_.waitUntil([&] { return exposed(form_.get()); }));
        showPageOf(form_->Connectionbutton);
        settle();
    }
    void TearDown() override {
        // The form goes first, so the simulated reader is still at the other end of the line while
        // the form shuts down.
        form_.reset();
        sim_.reset();
    }

    static bool exposed(QWidget* window) {
        // A widget has no window handle until its native window is made, so the null test comes
        // first.
        return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
    }
    // Brings the tab that contains the control to the front, since controls on the other tabs are
    // not drawn. The tab stays as it is if none contains the control.
    void showPageOf(QWidget* control) {
        for (int k = 0; k < form_->tabControl1->count(); ++k) {
            if (form_->tabControl1->widget(k)->isAncestorOf(control)) {
                form_->tabControl1->setCurrentIndex(k);
            }
        }
    }
    // Lets the window's thread paint and the server draw what it was sent.
    void settle(std::chrono::milliseconds time = 300ms) {
        // The condition never holds, so the wait lasts the full time. A plain sleep would stop the
        // very painting that is waited for.
        driver_.waitUntil([] { return false; }, time);
    }
    // Clicks `button` and returns how long its handler kept the window's thread.
    std::chrono::milliseconds clickTimed(QPushButton* button) {
        QElapsedTimer clock;
        clock.start();
        // click() runs the directly connected handlers before it returns, so the clock covers
        // their work but not what they leave to the worker.
        button->click();
        return std::chrono::milliseconds(clock.elapsed());
    }
    bool commandReceived(const char* command, std::chrono::milliseconds timeout = 10s) {
        // Counts every such command received so far, so one that arrived before the call satisfies
        // it at once.
        return driver_.waitUntil([&] { return reader().countOf(command) >= 1; }, timeout);
    }
    sim::SimulatedReader& reader() { return sim_->reader(); }

    test_side_files::TempDir dir_;
    std::unique_ptr<SimulatedReaderOnPty> sim_;
    DialogDriver driver_;
    std::unique_ptr<MyForm> form_;
};

TEST_F(RealDisplayTest, ConnectToASlowReaderShowsTheProgressDialogOnScreenAndTheWindowDisabled) {
    sim::ReaderScenario scenario;
    // Long enough for the dialog to stay up while the screen is grabbed and compared.
    scenario.delays["Read_ID"] = 3000ms;
    start(scenario);
    // Controls of the settings page beside the dialog, as they look while the window is usable.
    std::vector<std::pair<QWidget*, QImage>> usable;
    for (QWidget* control :
         std::initializer_list<QWidget*>{form_->Loadbutton, form_->button3, form_->COMPortcomboBox,
                                         form_->AreacomboBox, form_->PowerBar, form_->checkBox4}) {
        // Grabbed before the click, because the window is disabled afterwards and this look could
        // not be had again.
        usable.emplace_back(control, look(control));
    }

    EXPECT_LT(clickTimed(form_->Connectionbutton), kHandlerLimit);
    ASSERT_TRUE(commandReceived("Read_ID"));
    settle();

    ASSERT_TRUE(form_->f5 && form_->f5->isVisible());
    ASSERT_TRUE(exposed(form_->f5.get()));
    EXPECT_TRUE(driver_.wasShown(3));
    const QRect dialog = form_->f5->geometry();
    EXPECT_GT(sameness(screenAt(dialog), look(form_->f5.get())), 0.97)
        << "the progress dialog is not on the screen as it paints itself";
    // Its text is there: the label's pixels on the screen are the label's own, and not blank.
    const QImage label = screenAt(globalRect(form_->f5->label1));
    EXPECT_GT(sameness(label, look(form_->f5->label1)), 0.97);
    std::set<QRgb> colours;
    for (int y = 0; y < label.height(); ++y) {
        for (int x = 0; x < label.width(); ++x) colours.insert(label.pixel(x, y));
    }
    // A blank label has one colour. Text adds its own and the blended shades at the edges of the
    // letters, so more than two means that letters were drawn.
    EXPECT_GT(colours.size(), 2u) << "the dialog's text is not on the screen";

    EXPECT_FALSE(form_->isEnabled());
    int compared = 0;
    for (const auto& [control, enabledLook] : usable) {
        const QRect where = globalRect(control);
        if (!control->isVisible()) continue;
        // Leaves out controls under the dialog or within two pixels of it, where the screen shows
        // the dialog instead of the control.
        if (where.intersects(dialog.adjusted(-2, -2, 2, 2))) continue;
        const QImage disabledLook = look(control);
        // A control that looks the same enabled and disabled could not show which of the two is on
        // the screen.
        if (sameness(disabledLook, enabledLook) == 1.0) continue;
        ++compared;
        EXPECT_GT(sameness(screenAt(where), disabledLook), 0.97)
            << control->objectName().toStdString() << " is not drawn disabled on the screen";
    }
    // The loop may skip controls for three reasons; without this check it could skip them all and
    // the test would pass having compared nothing.
    EXPECT_GT(compared, 0);

    ASSERT_TRUE(driver_.waitForWorkflowEnd());
    EXPECT_TRUE(form_->isEnabled());
}

TEST_F(RealDisplayTest, WindowRepaintsAfterBeingCoveredDuringA30SecondSingleChannelMatching) {
    sim::ReaderScenario scenario;
    // The three rounds below settle for 0.3 + 0.5 + 5 s each, about 17.4 s together, so they all
    // fall within the matching.
    scenario.singleMatchDuration = 30s;
    start(scenario);
    for (int k = 0; k < 5; ++k) form_->label11_Click();
    ASSERT_TRUE(driver_.press(form_->Connectionbutton));
    showPageOf(form_->radioButton1);
    form_->radioButton1->setChecked(true);
    form_->comboBox4->setEditText(QStringLiteral("1"));
    form_->button14->click();
    settle();
    driver_.answer({Answer::Yes});
    EXPECT_LT(clickTimed(form_->button9), kHandlerLimit);
    ASSERT_TRUE(commandReceived("single_Match"));

    QWidget cover;
    // Without a frame the cover fills exactly the rectangle it is given, the form's own.
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    cover.setAutoFillBackground(true);
    QPalette red = cover.palette();
    red.setColor(QPalette::Window, Qt::red);
    cover.setPalette(red);
    const QRect window = form_->geometry();
    for (int round = 0; round < 3; ++round) {
        cover.setGeometry(window);
        cover.show();
        cover.raise();
        ASSERT_TRUE(driver_.waitUntil([&] { return exposed(&cover); }));
        settle();
        // Proves that the cover really lay over the window. Otherwise the comparison after hiding
        // it would pass without any repaint.
        EXPECT_EQ(screenAt(QRect(window.center(), QSize(1, 1))).pixel(0, 0), qRgb(255, 0, 0));
        cover.hide();
        settle(500ms);
        // Moved into the window's coordinates, as sameness() expects. The dialog is a window of
        // its own: the screen shows it, the form's grab does not, so its area has to be left out.
        const QRect dialog = form_->f5->geometry().translated(-window.topLeft());
        EXPECT_GT(sameness(screenAt(window), look(form_.get()), dialog), 0.97)
            << "round " << round << ": the window did not repaint after being uncovered";
        EXPECT_EQ(reader().countOf("Inventory"), 0u) << "the matching ended early";
        settle(5s);
    }
    EXPECT_TRUE(driver_.waitForMessage(39, 60s));
    EXPECT_TRUE(driver_.waitUntil([&] { return form_->isEnabled(); }));
}

TEST_F(RealDisplayTest, EveryWorkflowButtonReturnsToTheEventLoopWithin100Ms) {
    sim::ReaderScenario scenario;
    for (const char* command : {"Read_ID", "Read_Version", "Read_Parameter", "Set_Power",
                                "Read_Reader_data", "single_Match"}) {
        // Three times the limit, so a single answer awaited inside a handler is enough to fail the
        // test.
        scenario.delays[command] = 300ms;
    }
    start(scenario);
    for (int k = 0; k < 5; ++k) form_->label11_Click();
    const auto timed = [&](QPushButton* button) {
        showPageOf(button);
        const auto took = clickTimed(button);
        EXPECT_LT(took, kHandlerLimit) << button->objectName().toStdString();
        // The next button can be timed only when the window is usable again, so each workflow runs
        // to its end first.
        EXPECT_TRUE(driver_.waitForWorkflowEnd(60s)) << button->objectName().toStdString();
    };
    timed(form_->Connectionbutton);
    timed(form_->Loadbutton);
    timed(form_->button3);
    timed(form_->button11);
    form_->radioButton1->setChecked(true);
    form_->comboBox4->setEditText(QStringLiteral("1"));
    form_->button14->click();
    driver_.answer({Answer::Yes});
    timed(form_->button9);
    showPageOf(form_->Start);
    // Not timed through the helper, which would wait for the workflow's end before Stop has been
    // clicked.
    EXPECT_LT(clickTimed(form_->Start), kHandlerLimit);
    // A text other than the single blank shows that the run is under way, so the stop meets work
    // in progress.
    ASSERT_TRUE(driver_.waitUntil([&] { return form_->Countlabel->text() != " "; }));
    EXPECT_LT(clickTimed(form_->Stopbutton), kHandlerLimit);
    EXPECT_TRUE(driver_.waitForWorkflowEnd());
}

// How a transfer ends while its stop question (message 45) is open: it finishes, or the line
// is lost at block 10.
struct StaleQuestionCase {
    const char* name;
    // Frames after which the simulated reader hangs up; empty leaves the line up, so the transfer
    // can finish.
    std::optional<uint64_t> hangUpAfterFrames;
    // Number of the message that the ending has to show.
    int ending;
};

class StaleStopQuestionTest : public RealDisplayTest,
                              public ::testing::WithParamInterface<StaleQuestionCase> {};

TEST_P(StaleStopQuestionTest, ClosesAsNoBeforeTheEndingsMessageShows) {
    sim::ReaderScenario scenario;
    // Slows the blocks so that the question can be opened and looked at while they still go out.
    scenario.delays["Update_data"] = 100ms;
    start(scenario);
    ASSERT_TRUE(driver_.press(form_->Connectionbutton));
    ASSERT_TRUE(driver_.wasShown(5));
    // Counted from here: probe, release, Read_ID, Read_Version, the erase, then the blocks.
    reader().configure(
        [&](sim::ReaderScenario& s) { s.hangUpAfterFrames = GetParam().hangUpAfterFrames; });
    const std::filesystem::path image = dir_.path() / "update.bin";
    firmware_test::writeFile(image, firmware_test::makeImage(9 + 250 * 20, 19, 49));
    form_->textBox1->setPlainText(QString::fromStdString(image.string()));
    showPageOf(form_->button5);
    form_->button5->click();
    // Asks for the stop only once blocks are known to be moving, so the question opens in the
    // middle of the transfer.
    ASSERT_TRUE(driver_.waitUntil([&] { return reader().countOf("Update_data") >= 3; }));

    // On the screen while the blocks go out; gone, with No for its answer, when the ending's
    // message comes.
    bool questionOnScreen = false;
    // Empty means that the ending's message never came, which is kept apart from false, the
    // question being closed by then.
    std::optional<bool> questionAtEnding;
    // Starts as true, so that the check for No passes only if the handler has read the value.
    bool answerAtEnding = true;
    // Looks at the question at the moment the ending is announced. A look after the wait below
    // would come too late to tell whether the two overlapped.
    const auto watched =
        QObject::connect(form_.get(), &MyForm::messageShown, form_.get(), [&](int number, auto...) {
            if (number != GetParam().ending) return;
            questionAtEnding = form_->f4->isVisible() || exposed(form_->f4.get());
            answerAtEnding = form_->f4->check_temp_value;
        });
    // Timers do the looking, because the click below does not return while the question is open.
    // With about three blocks gone and 100 ms for each, 500 ms leads to about block 8, before the
    // loss at block 10.
    QTimer::singleShot(500ms, form_->f4.get(),
                       [&] { questionOnScreen = exposed(form_->f4.get()); });
    // Should the question stay, it is closed here, late, so that the test ends.
    bool leftOpen = false;
    QTimer::singleShot(30s, form_->f4.get(), [&] {
        leftOpen = form_->f4->isVisible();
        if (leftOpen) form_->f4->button2->click();
    });
    // The driver leaves the question alone, so it can close only through the program itself or the
    // late timer above.
    driver_.answer({Answer::Leave});
    // Returns when the question has closed.
    form_->button4->click();
    ASSERT_TRUE(driver_.waitForMessage(GetParam().ending, 30s));
    // The handler refers to locals of the test and must not run after they are gone.
    QObject::disconnect(watched);
    ASSERT_TRUE(
        driver_.waitUntil([&] { return form_->isEnabled() && form_->button5->isEnabled(); }));

    EXPECT_TRUE(questionOnScreen) << "the stop question was never on the screen";
    EXPECT_FALSE(leftOpen) << "the stop question stayed open after the transfer ended";
    ASSERT_TRUE(questionAtEnding.has_value());
    EXPECT_FALSE(*questionAtEnding) << "the ending's message opened over the stop question";
    EXPECT_FALSE(answerAtEnding);
    EXPECT_EQ(form_->stopvalue.load(), 1u);
    // The ending is the last message of all, so nothing was shown after it.
    EXPECT_EQ(driver_.messages().back(), GetParam().ending);
    EXPECT_FALSE(form_->f4->isVisible());
}

// The 15 is the five frames before the blocks plus ten blocks. The finished transfer has to end
// with message 12, the lost line with message 1.
INSTANTIATE_TEST_SUITE_P(Endings, StaleStopQuestionTest,
                         ::testing::Values(StaleQuestionCase{"Finished", std::nullopt, 12},
                                           StaleQuestionCase{"LineLostAtBlock10", 15, 1}),
                         [](const ::testing::TestParamInfo<StaleQuestionCase>& info) {
                             // GoogleTest puts the returned name into the test's name, so it has
                             // to be unique and made of letters, digits or underscores.
                             return info.param.name;
                         });

}  // namespace
}  // namespace quellmark::test
