// SPDX-License-Identifier: Apache-2.0
// quellmark-cli station on both kinds of bench: readers that come and go with their adapter,
// and readers put on and taken off a line whose adapter stays. The executable against
// simulated readers on pseudo-terminals, receipts in a real SQLite file.

#include <gtest/gtest.h>

#include <QThread>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/parameter_set.h"
#include "records/receipt_store.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_texts.h"
#include "tests/cli/live_cli.h"
#include "tests/firmware/test_images.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::contains;
using cli_test::LiveStation;
using cli_test::occurrences;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;
using std::chrono::seconds;

class CliStation : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "quellmark-station-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
        ASSERT_EQ(parameter_set::save(dir_ / "dock.ini",
                                      {20, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"}),
                  parameter_set::SaveResult::Saved);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string records() const { return (dir_ / "records.sqlite").string(); }

    fs::path writeJob(const std::string& text) const {
        std::ofstream(dir_ / "job.ini") << text;
        return dir_ / "job.ini";
    }

    Args station(const fs::path& job, const std::vector<std::string>& slotPaths) const {
        Args args{"--baud", "115200",  "--side-files", dir_.string(), "--lang",
                  "1",      "station", job.string(),   "--records",   records()};
        for (const auto& slot : slotPaths) {
            args.push_back("--slot");
            args.push_back(slot);
        }
        return args;
    }

    std::vector<records::Receipt> stored() const {
        if (!fs::exists(records())) return {};
        std::vector<records::Receipt> list;
        // Qt SQL on a thread of Qt's own, which it cleans up.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            std::string error;
            auto store = records::ReceiptStore::openFile(records(), error);
            if (store) list = store->list({}, error);
        }));
        thread->start();
        thread->wait();
        return list;
    }

    bool waitForReceipts(std::size_t count, seconds timeout = seconds{60}) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (stored().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path dir_;
};

// A jig whose adapter never moves: readers are put on and taken off the same line. The station
// is told of none of it; it sees each reader by asking the line.
TEST_F(CliStation, FiveReadersOneAfterAnotherOnALineThatStaysAreEachProvisionedOnce) {
    const fs::path job = writeJob("[job]\nparameters = dock.ini\nbatch = jig\n");
    SimulatedReaderOnPty line;
    line.reader().takeOff();
    const fs::path slot = dir_ / "jig-1";
    fs::create_symlink(line.path(), slot);
    LiveStation running(station(job, {slot.string()}));
    ASSERT_TRUE(running.started());
    for (std::size_t k = 1; k <= 5; ++k) {
        // A factory-fresh reader: the same model and address as every other.
        line.reader().putOn({});
        ASSERT_TRUE(running.waitForOutput("PASSED; unplug the reader", k, seconds{60}))
            << "reader " << k;
        // Asked after its run, while it stays, and never run again.
        const std::size_t asked = line.reader().countOf("Read_Version");
        EXPECT_TRUE(line.reader().waitForCommand("Read_Version", seconds{10}, asked + 2)) << k;
        EXPECT_EQ(line.reader().countOf("Set_Power"), 1U) << k;
        EXPECT_EQ(stored().size(), k);
        line.reader().takeOff();
        // Gone after three unanswered queries; the next probe finds the next reader.
        ASSERT_TRUE(running.waitForOutput("unplugged; waiting for the next reader", k, seconds{30}))
            << "reader " << k;
    }
    const CliRun run = running.stop();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(occurrences(run.out, "PASSED; unplug the reader"), 5U) << run.out;
    EXPECT_TRUE(contains(run.out, "station stopped: 5 runs, 5 passed, 0 unchanged, 0 failed"))
        << run.out;
    const auto receipts = stored();
    ASSERT_EQ(receipts.size(), 5U);
    for (const auto& r : receipts) {
        EXPECT_EQ(r.result, "ok");
        EXPECT_EQ(r.slot, slot.string());
        EXPECT_FALSE(r.differences.empty()) << "each one was written";
    }
}

TEST_F(CliStation, AReaderTakenOffMidFirmwareGetsAFailedReceiptNamingTheStep) {
    const auto image = firmware_test::makeImage(20'009, 19, 49);
    std::ofstream(dir_ / "long.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const fs::path job = writeJob("[job]\nparameters = dock.ini\nfirmware = long.bin\n");
    sim::ReaderScenario slow;
    slow.delays["Update_data"] = std::chrono::milliseconds{20};
    SimulatedReaderOnPty line(slow);
    const fs::path slot = dir_ / "jig-1";
    fs::create_symlink(line.path(), slot);
    LiveStation running(station(job, {slot.string()}));
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(line.reader().waitFor([](const auto& r) { return r.countOf("Update_data") >= 3; },
                                      seconds{30}));
    line.reader().takeOff();
    ASSERT_TRUE(waitForReceipts(1, seconds{90}));
    const CliRun run = running.stop();
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "FAILED at firmware: ")) << run.out;
    const auto receipts = stored();
    ASSERT_EQ(receipts.size(), 1U);
    EXPECT_EQ(receipts[0].result, "failed");
    EXPECT_EQ(receipts[0].failedStep, "firmware");
    EXPECT_TRUE(receipts[0].readerAfter.has_value()) << "as far as it is known";
}

// Another device on the line, or a reader at another baud rate: bytes come back, never a
// reader's answer. It is never run, and said once however often the line is probed.
TEST_F(CliStation, ALineThatAnswersGarbageIsNeverAReaderAndIsSaidOnce) {
    const fs::path job = writeJob("[job]\nparameters = dock.ini\n");
    sim::ReaderScenario chatty;
    chatty.neverSilent = true;
    SimulatedReaderOnPty line(chatty);
    LiveStation running(station(job, {line.path()}));
    ASSERT_TRUE(running.started());
    // Three probes' worth of stop handshakes (3000 unanswered probes each).
    ASSERT_TRUE(line.reader().waitFor([](const auto& r) { return r.countOf("probe") >= 9000; },
                                      seconds{60}));
    const CliRun run = running.stop();
    EXPECT_EQ(occurrences(run.out, "not as a reader"), 1U) << run.out;
    EXPECT_TRUE(contains(run.out, "station stopped: 0 runs")) << run.out;
    EXPECT_EQ(line.reader().countOf("Set_Power"), 0U);
    EXPECT_TRUE(stored().empty());
}

TEST_F(CliStation, TwoSlotsOrPortsOfOneDeviceAreRefusedBeforeAnyReaderIsTouched) {
    const fs::path job = writeJob("[job]\nparameters = dock.ini\n");
    SimulatedReaderOnPty sim;
    const fs::path a = dir_ / "slot-a";
    const fs::path b = dir_ / "slot-b";
    fs::create_symlink(sim.path(), a);
    fs::create_symlink(sim.path(), b);
    struct Case {
        Args args;
        std::string said;
    };
    const Args side{"--baud", "115200", "--side-files", dir_.string()};
    const std::vector<Case> cases{
        {station(job, {a.string(), b.string()}), "same device as --slot " + a.string()},
        {station(job, {a.string(), a.string()}), "is given twice"},
        {Args{"--port", a.string(), "--port", b.string(), "provision", job.string(), "--records",
              records()},
         "same device as --port " + a.string()},
        {Args{"--port", sim.path(), "--port", sim.path(), "provision", job.string(), "--records",
              records()},
         "is given twice"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli_test::runCli(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(contains(run.err, c.said)) << run.err;
    }
    EXPECT_EQ(sim.reader().frameCount(), 0U);
    EXPECT_TRUE(stored().empty());
}

// Slots that are no serial line, or not there yet: each is said once; only a device that
// appears is ever run, and a pattern's second way to a device already watched is ignored.
TEST_F(CliStation, SlotsThatAreNoDeviceOrNotThereYetAreSaidOnceAndOnlyADeviceRuns) {
    const fs::path job = writeJob("[job]\nparameters = dock.ini\n");
    std::ofstream(dir_ / "a-file") << "not a line";
    ASSERT_EQ(::mkfifo((dir_ / "a-fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "a-folder");
    const fs::path later = dir_ / "later";
    const std::string pattern = (dir_ / "dup-*").string();
    LiveStation running(station(job, {(dir_ / "a-file").string(), (dir_ / "a-fifo").string(),
                                      (dir_ / "a-folder").string(), later.string(), pattern}));
    ASSERT_TRUE(running.started());
    std::this_thread::sleep_for(seconds{1});
    SimulatedReaderOnPty first;
    fs::create_symlink(first.path(), later);
    ASSERT_TRUE(waitForReceipts(1));
    SimulatedReaderOnPty second;
    fs::create_symlink(second.path(), dir_ / "dup-a");
    fs::create_symlink(second.path(), dir_ / "dup-b");
    ASSERT_TRUE(waitForReceipts(2));
    // A while for a second run on the same device, which must not come.
    std::this_thread::sleep_for(seconds{3});
    const CliRun run = running.stop();
    for (const char* path : {"a-file", "a-fifo", "a-folder"}) {
        EXPECT_EQ(occurrences(run.out, (dir_ / path).string() + ": is not a serial device"), 1U)
            << path << run.out;
    }
    EXPECT_EQ(occurrences(run.out, later.string() + ": not there yet"), 1U) << run.out;
    EXPECT_EQ(occurrences(run.out, later.string() + ": appeared"), 1U) << run.out;
    EXPECT_EQ(occurrences(run.out, pattern + ": matches no device yet"), 1U) << run.out;
    EXPECT_EQ(occurrences(run.out, "ignored: the same device as " + (dir_ / "dup-a").string()), 1U)
        << run.out;
    EXPECT_EQ(second.reader().countOf("Set_Power"), 1U) << "one device, one run";
    EXPECT_EQ(stored().size(), 2U);
}

}  // namespace
