// SPDX-License-Identifier: Apache-2.0
// Where the window's dialogs stand on a real display (Xvfb 1280 x 1024, Qt's xcb platform; CTest
// runs it at scale 1 and at QT_SCALE_FACTOR=2): one dialog at a time, the update's dialog clear
// of its bar and stop button, no message wider than the screen. Each case leaves its screen as
// a PNG in QUELLMARK_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/message_text.h"
#include "app/my_form.h"
#include "tests/firmware/test_images.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"
#include "tests/support/xvfb_display.h"

namespace quellmark::test {
namespace {

using namespace std::chrono_literals;

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override { display_ = std::make_unique<XvfbDisplay>(); }
    void TearDown() override {
        delete qApp;
        display_.reset();
    }

private:
    std::unique_ptr<XvfbDisplay> display_;
};
[[maybe_unused]] auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

QRect globalRect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QImage screenAt(const QRect& rect) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage look(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

double sameness(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 0;
    qint64 equal = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) ++equal;
        }
    }
    return static_cast<double>(equal) / (static_cast<double>(a.width()) * a.height());
}

// Whether what `widget` draws is what the screen shows of it, over the part the window shows
// (at scale 2 the page scrolls and the window clips it).
bool onScreen(QWidget* widget, QScrollArea* scroller) {
    QRect shown = globalRect(widget).intersected(globalRect(scroller->viewport()));
    shown = shown.intersected(QGuiApplication::primaryScreen()->geometry());
    if (shown.isEmpty()) return false;
    const QRect local(widget->mapFromGlobal(shown.topLeft()), shown.size());
    const QImage drawn = widget->grab(local).toImage().convertToFormat(QImage::Format_RGB32);
    return sameness(screenAt(shown), drawn) > 0.97;
}

bool exposed(QWidget* window) {
    return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
}

class DialogPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_side_files::copySideFiles(dir_.path(), {test_side_files::SideFile::TestAreaIni,
                                                     test_side_files::SideFile::AreaBin});
    }
    void start(const sim::ReaderScenario& scenario = {}) {
        sim_ = std::make_unique<SimulatedReaderOnPty>(scenario);
        MyFormOptions options;
        options.sideFileDir = dir_.path();
        options.skipSystemPorts = true;
        options.extraPortNames = {QString::fromStdString(sim_->path())};
        // Placed on the screen as the program places it.
        form_ = driver_.makeForm(std::move(options));
        form_->COMPortcomboBox->setCurrentIndex(0);
        form_->show();
        ASSERT_TRUE(driver_.waitUntil([&] { return exposed(form_.get()); }));
        settle();
    }
    void TearDown() override {
        driver_.lookBeforeAnswering(nullptr);
        form_.reset();
        sim_.reset();
    }
    void settle(std::chrono::milliseconds time = 300ms) {
        driver_.waitUntil([] { return false; }, time);
    }
    void showPageOf(QWidget* control) {
        for (int k = 0; k < form_->tabControl1->count(); ++k) {
            if (form_->tabControl1->widget(k)->isAncestorOf(control)) {
                form_->tabControl1->setCurrentIndex(k);
            }
        }
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // The screen as it is now, kept as NAME.png.
    void keepScreen(const QString& name) {
        const QString folder = QDir(QStringLiteral(QUELLMARK_SCREENSHOT_DIR))
                                   .filePath(QStringLiteral("xvfb-scale-%1").arg(scale()));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file))
            << file.toStdString();
    }
    static QString scale() {
        const QString factor = qEnvironmentVariable("QT_SCALE_FACTOR");
        return factor.isEmpty() ? QStringLiteral("1") : factor;
    }
    // Each modal dialog, once it is on the screen, before the driver answers it.
    void whenShown(std::function<void(QWidget*)> look) {
        driver_.lookBeforeAnswering([this, look = std::move(look)](QWidget* dialog) {
            driver_.waitUntil([&] { return exposed(dialog); }, 2s);
            settle();
            look(dialog);
        });
    }
    sim::SimulatedReader& reader() { return sim_->reader(); }

    test_side_files::TempDir dir_;
    std::unique_ptr<SimulatedReaderOnPty> sim_;
    DialogDriver driver_;
    std::unique_ptr<MyForm> form_;
};

// While the blocks go out the progress dialog stands clear of the bar and the stop button, and
// both are on the screen as they draw themselves; the ending's message opens alone.
TEST_F(DialogPlacementTest, UpdateDialogLeavesTheBarAndTheStopButtonInSight) {
    start();
    ASSERT_TRUE(driver_.press(form_->Connectionbutton));
    ASSERT_TRUE(driver_.wasShown(5));
    // Slow blocks, so that the bar holds still while it is looked at.
    reader().configure([](sim::ReaderScenario& s) { s.delays["Update_data"] = 1500ms; });
    const std::filesystem::path image = dir_.path() / "update.bin";
    firmware_test::writeFile(image, firmware_test::makeImage(9 + 250 * 20, 19, 49));
    form_->textBox1->setPlainText(QString::fromStdString(image.string()));
    showPageOf(form_->button5);
    form_->button5->click();
    ASSERT_TRUE(driver_.waitForMessage(11));
    ASSERT_TRUE(driver_.waitUntil([&] { return reader().countOf("Update_data") >= 2; }));
    settle(500ms);

    ASSERT_TRUE(form_->f5 && form_->f5->isVisible());
    ASSERT_TRUE(exposed(form_->f5.get()));
    const QRect dialog = form_->f5->frameGeometry();
    const QRect bar = globalRect(form_->progressBar1);
    const QRect stop = globalRect(form_->button4);
    EXPECT_FALSE(dialog.intersects(bar)) << "the progress dialog covers the bar";
    EXPECT_FALSE(dialog.intersects(stop)) << "the progress dialog covers the stop button";
    EXPECT_TRUE(available().contains(dialog)) << "the progress dialog leaves the screen";
    // Looked at until the screen shows it (a step of the bar may fall between the two grabs).
    const auto shows = [&](const std::function<bool()>& seen) {
        return driver_.waitUntil(seen, 3s);
    };
    EXPECT_TRUE(shows([&] {
        return sameness(screenAt(form_->f5->geometry()), look(form_->f5.get())) > 0.97;
    })) << "the progress dialog is not on the screen";
    EXPECT_TRUE(shows([&] { return onScreen(form_->progressBar1, form_->windowScrollArea); }))
        << "the bar is hidden";
    EXPECT_TRUE(shows([&] { return onScreen(form_->button4, form_->windowScrollArea); }))
        << "the stop button is hidden";
    keepScreen(QStringLiteral("update-progress"));

    // The stop question, asked while the blocks go on, leaves them in sight too; after its No
    // the progress dialog is back where it was.
    std::optional<QRect> question;
    bool progressShownWithQuestion = true;
    whenShown([&](QWidget* shown) {
        if (shown != form_->f4.get()) return;
        question = shown->frameGeometry();
        progressShownWithQuestion = form_->f5->isVisible();
        keepScreen(QStringLiteral("update-stop-question"));
    });
    driver_.answer({Answer::No});
    form_->button4->click();
    ASSERT_TRUE(question.has_value());
    EXPECT_FALSE(question->intersects(bar));
    EXPECT_FALSE(question->intersects(stop));
    EXPECT_TRUE(available().contains(*question));
    EXPECT_FALSE(progressShownWithQuestion) << "two dialogs at once";
    EXPECT_TRUE(driver_.waitUntil([&] { return form_->f5->isVisible(); }, 2s));
    EXPECT_EQ(form_->f5->frameGeometry(), dialog);

    std::optional<bool> progressWithEnding;
    whenShown([&](QWidget* shown) {
        if (shown != form_->f3.get()) return;
        progressWithEnding = form_->f5 && (form_->f5->isVisible() || exposed(form_->f5.get()));
        keepScreen(QStringLiteral("update-finished"));
    });
    reader().configure([](sim::ReaderScenario& s) { s.delays["Update_data"] = 0ms; });
    ASSERT_TRUE(driver_.waitForMessage(12, 60s));
    ASSERT_TRUE(progressWithEnding.has_value());
    EXPECT_FALSE(*progressWithEnding) << "message 12 opened over the progress dialog";
    ASSERT_TRUE(driver_.waitForWorkflowEnd());
    EXPECT_TRUE(form_->isEnabled());
    EXPECT_FALSE(form_->f5 && form_->f5->isVisible());
}

// The read's result opens after its waiting dialog has gone; so do the connect's.
TEST_F(DialogPlacementTest, AWorkflowsResultOpensAloneAfterItsWaitingDialog) {
    start();
    std::vector<std::pair<int, bool>> progressAtMessage;
    whenShown([&](QWidget* shown) {
        if (shown != form_->f3.get()) return;
        progressAtMessage.emplace_back(
            driver_.lastMessage(),
            form_->f5 && (form_->f5->isVisible() || exposed(form_->f5.get())));
        if (driver_.lastMessage() == 28) keepScreen(QStringLiteral("read-finished"));
    });
    ASSERT_TRUE(driver_.press(form_->Connectionbutton));
    showPageOf(form_->Loadbutton);
    ASSERT_TRUE(driver_.press(form_->Loadbutton));
    ASSERT_EQ(progressAtMessage.size(), 2u);
    EXPECT_EQ(progressAtMessage[0], std::make_pair(5, false));
    EXPECT_EQ(progressAtMessage[1], std::make_pair(28, false));
}

// A message with the port's reason beneath it keeps its text, wraps at word boundaries within
// the screen, and shows the reason from a line of its own.
TEST_F(DialogPlacementTest, AMessageWithThePortsReasonStaysWithinTheScreen) {
    start();
    const QString missing = QStringLiteral("/dev/ttyUSB-quellmark-test-not-there");
    form_->COMPortcomboBox->addItem(missing);
    form_->COMPortcomboBox->setCurrentIndex(form_->COMPortcomboBox->count() - 1);
    std::optional<QRect> shownAt;
    QString shownText;
    bool wrapped = false;
    int labelRight = 0;
    whenShown([&](QWidget* shown) {
        auto* ok = qobject_cast<MyForm2*>(shown);
        if (ok == nullptr) return;
        shownAt = ok->frameGeometry();
        shownText = ok->label2->text();
        wrapped = ok->label2->wordWrap();
        labelRight = ok->label2->geometry().right();
        keepScreen(QStringLiteral("message-with-port-reason"));
    });
    ASSERT_TRUE(driver_.press(form_->Connectionbutton));
    ASSERT_EQ(driver_.lastMessage(), 9);
    ASSERT_TRUE(shownAt.has_value());
    EXPECT_EQ(shownText, driver_.shown().back().text) << "the text changed";
    const QStringList lines = shownText.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Cannot open serial port ") + missing))
        << shownText.toStdString();
    EXPECT_TRUE(wrapped) << "the reason is longer than the screen is wide";
    EXPECT_LE(shownAt->width(), available().width() - 2 * message_text::kScreenMargin);
    EXPECT_TRUE(available().contains(*shownAt));
    EXPECT_LT(labelRight, shownAt->width());
}

}  // namespace
}  // namespace quellmark::test
