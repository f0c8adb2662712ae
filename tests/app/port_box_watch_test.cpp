// SPDX-License-Identifier: Apache-2.0
// The port box follows ports as they are plugged and pulled: system ports played in a folder of
// the test's own standing in for /dev, and --port links to simulated readers' pseudo-terminals
// made and removed under the test.

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/my_form.h"
#include "app/port_box_watch.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace quellmark::test {
namespace {

namespace fs = std::filesystem;
using test_side_files::SideFile;

// A device folder of the test's own: each regular file is a port whose three lines are the
// adapter's maker, product and serial number; an adapter with a serial number has its link in
// serial/by-id, as udev makes them.
class FakeDeviceFolder {
public:
    explicit FakeDeviceFolder(const fs::path& root)
        : dev_(root / "dev"), byId_(dev_ / "serial/by-id") {
        fs::create_directories(byId_);
    }

    std::string path(const std::string& name) const { return (dev_ / name).string(); }
    std::string byIdLink(const std::string& maker, const std::string& serial) const {
        return (byId_ / ("usb-" + maker + "_" + serial + "-if00-port0")).string();
    }

    void plug(const std::string& name, const std::string& maker, const std::string& product,
              const std::string& serial = {}) {
        std::ofstream(dev_ / name) << maker << '\n' << product << '\n' << serial << '\n';
        if (!serial.empty()) fs::create_symlink("../../" + name, byIdLink(maker, serial));
    }
    void pull(const std::string& name) {
        for (const auto& link : adapters::linksTo(path(name), byId_.string())) fs::remove(link);
        fs::remove(dev_ / name);
    }

    // What the system's list would say, in its order.
    std::vector<adapters::SerialAdapter> list() const {
        std::vector<adapters::SerialAdapter> ports;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dev_, error)) {
            if (!entry.is_regular_file()) continue;
            adapters::SerialAdapter port;
            port.path = entry.path().string();
            std::ifstream lines(entry.path());
            std::getline(lines, port.manufacturer);
            std::getline(lines, port.product);
            std::getline(lines, port.serialNumber);
            const auto links = adapters::linksTo(port.path, byId_.string());
            if (!links.empty()) port.byId = links.front();
            ports.push_back(port);
        }
        std::sort(ports.begin(), ports.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        return ports;
    }

    void playIn(MyFormOptions& options) const {
        options.systemPorts = [this] { return list(); };
        options.portFolders = {QString::fromStdString(dev_.string()),
                               QString::fromStdString(byId_.string())};
    }

private:
    fs::path dev_;
    fs::path byId_;
};

class PortBoxTest : public ::testing::Test {
protected:
    void makeWindow(MyFormOptions options) {
        test_side_files::copySideFiles(dir.path(), {SideFile::TestAreaIni, SideFile::AreaBin});
        options.sideFileDir = dir.path();
        options.urlOpener = [](const QUrl&) {};
        form = driver.makeForm(std::move(options));
        QObject::connect(form->portBoxWatch, &PortBoxWatch::followDeferred, form.get(),
                         [this] { ++deferred; });
    }

    QComboBox& box() const { return *form->COMPortcomboBox; }
    std::vector<std::string> items() const {
        std::vector<std::string> names;
        for (int k = 0; k < box().count(); ++k) names.push_back(box().itemText(k).toStdString());
        return names;
    }
    std::string chosen() const {
        return box().currentIndex() < 0 ? std::string() : box().currentText().toStdString();
    }
    // Waits for the box to list exactly `expected`; true when it does.
    bool listsSoon(const std::vector<std::string>& expected) {
        return driver.waitUntil([&] { return items() == expected; });
    }
    std::string tooltip(int item) const {
        return box().itemData(item, Qt::ToolTipRole).toString().toStdString();
    }
    std::string accessibleDescription(int item) const {
        return box().itemData(item, Qt::AccessibleDescriptionRole).toString().toStdString();
    }
    // What a screen reader is told of the list's item, through Qt's accessibility interface.
    std::string spokenDescription(int item) const {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box().view());
        if (list == nullptr || list->child(item) == nullptr) return "(no accessible item)";
        return list->child(item)->text(QAccessible::Description).toStdString();
    }

    DialogDriver driver;
    test_side_files::TempDir dir;
    std::unique_ptr<MyForm> form;
    int deferred = 0;
};

TEST_F(PortBoxTest,
       PluggedPortsJoinInTheSystemsOrderDescribedAsPortsDescribesThemAndPulledOnesLeave) {
    FakeDeviceFolder dev(dir.path());
    dev.plug("ttyUSB0", "FTDI", "FT232R USB UART", "A10K4Y3Q");
    MyFormOptions options;
    dev.playIn(options);
    makeWindow(std::move(options));
    ASSERT_EQ(items(), std::vector<std::string>{dev.path("ttyUSB0")});
    const std::string ftdiText =
        "manufacturer \"FTDI\"  product \"FT232R USB UART\"  serial "
        "\"A10K4Y3Q\"  by-id \"" +
        dev.byIdLink("FTDI", "A10K4Y3Q") + "\"";
    EXPECT_EQ(tooltip(0), ftdiText);
    EXPECT_EQ(accessibleDescription(0), ftdiText);

    dev.plug("ttyACM0", "Arduino", "Uno");
    ASSERT_TRUE(listsSoon({dev.path("ttyACM0"), dev.path("ttyUSB0")}));
    EXPECT_EQ(chosen(), "") << "a port plugged in is listed, not chosen";
    EXPECT_EQ(tooltip(0), "manufacturer \"Arduino\"  product \"Uno\"");
    EXPECT_EQ(tooltip(1), ftdiText);
    EXPECT_EQ(spokenDescription(1), ftdiText);

    box().setCurrentIndex(1);
    dev.pull("ttyACM0");
    ASSERT_TRUE(listsSoon({dev.path("ttyUSB0")}));
    EXPECT_EQ(chosen(), dev.path("ttyUSB0"));
    EXPECT_EQ(box().placeholderText(), "");
    EXPECT_EQ(deferred, 0);
}

TEST_F(PortBoxTest, AChosenPortPulledLeavesTheBoxItsNameStaysShownAndItIsChosenAgainWhenItIsBack) {
    FakeDeviceFolder dev(dir.path());
    dev.plug("ttyUSB0", "FTDI", "FT232R USB UART", "A1");
    dev.plug("ttyUSB1", "FTDI", "FT232R USB UART", "B2");
    dev.plug("ttyACM0", "Arduino", "Uno");
    MyFormOptions options;
    dev.playIn(options);
    options.selectedPort = QString::fromStdString(dev.path("ttyUSB0"));
    makeWindow(std::move(options));
    ASSERT_EQ(chosen(), dev.path("ttyUSB0"));

    dev.pull("ttyUSB0");
    ASSERT_TRUE(listsSoon({dev.path("ttyACM0"), dev.path("ttyUSB1")}));
    EXPECT_EQ(box().currentIndex(), -1) << "no other port is chosen in its place";
    EXPECT_EQ(box().placeholderText().toStdString(), dev.path("ttyUSB0"));
    EXPECT_EQ(form->portBoxWatch->keptChoice().toStdString(), dev.path("ttyUSB0"));

    // Another adapter, and the box opened (which reads the list again), change nothing.
    dev.plug("ttyUSB2", "FTDI", "FT232R USB UART", "C3");
    ASSERT_TRUE(listsSoon({dev.path("ttyACM0"), dev.path("ttyUSB1"), dev.path("ttyUSB2")}));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&box(), &press);
    box().hidePopup();
    EXPECT_EQ(box().currentIndex(), -1);
    EXPECT_EQ(box().placeholderText().toStdString(), dev.path("ttyUSB0"));

    // The same adapter back under the next free name: its stable name says it is the one.
    dev.plug("ttyUSB3", "FTDI", "FT232R USB UART", "A1");
    ASSERT_TRUE(driver.waitUntil([&] { return chosen() == dev.path("ttyUSB3"); }));
    EXPECT_EQ(box().placeholderText(), "");
    EXPECT_EQ(form->portBoxWatch->keptChoice(), "");

    // A port without a stable name comes back by its name.
    box().setCurrentIndex(box().findText(QString::fromStdString(dev.path("ttyACM0"))));
    dev.pull("ttyACM0");
    ASSERT_TRUE(driver.waitUntil([&] { return box().currentIndex() == -1; }));
    dev.plug("ttyACM0", "Arduino", "Uno");
    ASSERT_TRUE(driver.waitUntil([&] { return chosen() == dev.path("ttyACM0"); }));

    // A port the user chooses while one is kept ends the keeping.
    dev.pull("ttyACM0");
    ASSERT_TRUE(driver.waitUntil([&] { return box().currentIndex() == -1; }));
    box().setCurrentIndex(0);
    const std::string picked = chosen();
    EXPECT_EQ(form->portBoxWatch->keptChoice(), "");
    EXPECT_EQ(box().placeholderText(), "");
    dev.plug("ttyACM0", "Arduino", "Uno");
    ASSERT_TRUE(listsSoon(
        {dev.path("ttyACM0"), dev.path("ttyUSB1"), dev.path("ttyUSB2"), dev.path("ttyUSB3")}));
    EXPECT_EQ(chosen(), picked);
    EXPECT_EQ(box().placeholderText(), "");
}

TEST_F(PortBoxTest, APortGivenWithPortThatTheSystemAlsoListsIsListedOnceAndLeavesWhenPulled) {
    FakeDeviceFolder dev(dir.path());
    dev.plug("ttyUSB0", "FTDI", "FT232R USB UART", "A1");
    dev.plug("ttyUSB1", "FTDI", "FT232R USB UART", "B2");
    MyFormOptions options;
    dev.playIn(options);
    options.extraPortNames = {QString::fromStdString(dev.path("ttyUSB1"))};
    makeWindow(std::move(options));
    ASSERT_EQ(items(), (std::vector<std::string>{dev.path("ttyUSB0"), dev.path("ttyUSB1")}));

    dev.pull("ttyUSB1");
    ASSERT_TRUE(listsSoon({dev.path("ttyUSB0")}));
    dev.plug("ttyUSB1", "FTDI", "FT232R USB UART", "B2");
    ASSERT_TRUE(listsSoon({dev.path("ttyUSB0"), dev.path("ttyUSB1")}));
}

// Links of the test's own to simulated readers, given with --port.
class GivenPortBoxTest : public PortBoxTest {
protected:
    void SetUp() override {
        a = std::make_unique<SimulatedReaderOnPty>();
        b = std::make_unique<SimulatedReaderOnPty>();
        links = dir.path() / "links";
        fs::create_directory(links);
        linkA = (links / "reader-a").string();
        linkB = (links / "reader-b").string();
        fs::create_symlink(a->path(), linkA);
        fs::create_symlink(b->path(), linkB);
        MyFormOptions options;
        options.skipSystemPorts = true;
        options.extraPortNames = {QString::fromStdString(linkA), QString::fromStdString(linkB)};
        options.selectedPort = QString::fromStdString(linkA);
        makeWindow(std::move(options));
        ASSERT_EQ(items(), (std::vector<std::string>{linkA, linkB}));
        ASSERT_EQ(chosen(), linkA);
    }

    std::unique_ptr<SimulatedReaderOnPty> a;
    std::unique_ptr<SimulatedReaderOnPty> b;
    fs::path links;
    std::string linkA;
    std::string linkB;
};

TEST_F(GivenPortBoxTest, AGivenPortLeavesTheBoxWhenItsPathGoesAndComesBackWithIt) {
    fs::remove(linkA);
    ASSERT_TRUE(listsSoon({linkB}));
    EXPECT_EQ(box().currentIndex(), -1);
    EXPECT_EQ(box().placeholderText().toStdString(), linkA);

    fs::create_symlink(a->path(), linkA);
    ASSERT_TRUE(listsSoon({linkA, linkB}));
    EXPECT_EQ(chosen(), linkA);

    // The reader behind a link goes: the link leads nowhere, and the port leaves the box.
    b.reset();
    ASSERT_TRUE(listsSoon({linkA}));
    // Another reader behind the same name brings it back.
    b = std::make_unique<SimulatedReaderOnPty>();
    fs::remove(linkB);
    fs::create_symlink(b->path(), linkB);
    ASSERT_TRUE(listsSoon({linkA, linkB}));
    EXPECT_EQ(chosen(), linkA);

    // The port that came back is a port: the connect goes through its link.
    driver.press(form->Connectionbutton);
    const int shown = driver.lastMessage();
    EXPECT_TRUE(shown == 5 || shown == 7 || shown == 8) << "message " << shown;
    EXPECT_TRUE(form->serialPort1->isOpen());
    EXPECT_GE(a->reader().countOf("Read_ID"), 1);
}

TEST_F(GivenPortBoxTest, NothingChangesWhileAWorkflowRunsAndTheChangeIsAppliedOnceItEnds) {
    driver.press(form->Connectionbutton);
    ASSERT_TRUE(form->serialPort1->isOpen());
    form->Start->click();
    ASSERT_FALSE(form->workflowIdle()) << "the tag loop runs";

    fs::remove(linkB);
    ASSERT_TRUE(driver.waitUntil([&] { return deferred > 0; }));
    EXPECT_EQ(items(), (std::vector<std::string>{linkA, linkB}));
    EXPECT_EQ(chosen(), linkA);
    // While it runs, the chosen port going changes nothing either.
    fs::remove(linkA);
    EXPECT_FALSE(driver.waitUntil([&] { return items().size() != 2; }, std::chrono::seconds(1)));
    EXPECT_EQ(chosen(), linkA);

    form->Stopbutton->click();
    ASSERT_TRUE(driver.waitForWorkflowEnd());
    ASSERT_TRUE(listsSoon({}));
    EXPECT_EQ(box().currentIndex(), -1);
    EXPECT_EQ(box().placeholderText().toStdString(), linkA);
}

}  // namespace
}  // namespace quellmark::test
