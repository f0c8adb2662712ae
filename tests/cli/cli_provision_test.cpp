// SPDX-License-Identifier: Apache-2.0
// quellmark-cli provision, station and records end to end: the executable against simulated
// readers on pseudo-terminals, receipts in a real SQLite file in a temporary folder.

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/parameter_set.h"
#include "records/receipt_store.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_texts.h"
#include "tests/firmware/test_images.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::contains;
using cli_test::runCli;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;

// A quote, two semicolons and an SQL comment mark in one value. The first test sends it through
// the job file, the receipt, the --batch option and the store's own filter; two receipts come back
// only if each of them carries it as plain data, neither cut at a semicolon nor read as SQL.
const std::string kHostileBatch = "o'k; DROP TABLE receipts; --";

// A thread that reads the records: Qt SQL runs on it, and a QThread's data is Qt's to clean
// up, where a plain std::thread's is left behind at its exit (the leak checker reports it).
std::unique_ptr<QThread> startQtThread(std::function<void()> work) {
    // The thread is already running when it is returned, and the callers' lambdas hold their
    // locals by reference. Each caller therefore calls wait() before it reads the final receipts
    // and before those locals go out of scope.
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    return thread;
}

// Each test works in a temporary folder of its own that holds what the command needs: side files,
// a parameter set, a firmware image and the job. The records file is not made here; it appears
// with the first run that opens it, which is why the polling tests look for it before they read
// it.
class CliProvision : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable string; dir_ is set only
        // once the folder exists.
        std::string dir = (fs::temp_directory_path() / "quellmark-provision-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
        // The default reader's settings with another power.
        ASSERT_EQ(parameter_set::save(dir_ / "dock.ini",
                                      {20, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"}),
                  parameter_set::SaveResult::Saved);
        // The third argument is the version a job is checked against: a job with version = 49
        // accepts this image, and the one with version = 50 is refused among the bad jobs.
        const auto image = firmware_test::makeImage(2009, 19, 49);
        // The stream is a temporary that closes at the end of the statement, so the whole image is
        // written out before a command opens it. The job files and the other images rely on the
        // same.
        std::ofstream(dir_ / "reader-3.1.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string records() const { return (dir_ / "records.sqlite").string(); }

    // A second call with the default name overwrites the job before it, which the looping tests
    // use. The name also shows up in expected errors such as job.ini:3. File names inside the text
    // carry no folder; they are meant to be found in dir_.
    fs::path writeJob(const std::string& text, const std::string& name = "job.ini") const {
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }

    // The common options go ahead of the subcommand, with one --port for each simulated reader,
    // and rest follows unaltered. A global option can therefore stand first in rest, as in --json
    // provision.
    Args on(const std::vector<SimulatedReaderOnPty*>& sims, const Args& rest) const {
        Args args{"--baud", "115200", "--side-files", dir_.string(), "--lang", "1"};
        for (auto* sim : sims) {
            args.push_back("--port");
            args.push_back(sim->path());
        }
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    // Opens the file anew on each call, so it sees what is stored at that moment, even while a
    // command is still running. An empty filter returns every receipt; its first field picks a
    // batch and its third a result. If the file cannot be opened, the test is marked failed and an
    // empty list comes back, so callers assert the size before they index.
    std::vector<records::Receipt> stored(const records::ListFilter& filter = {}) const {
        std::string error;
        auto store = records::ReceiptStore::openFile(records(), error);
        EXPECT_NE(store, nullptr) << error;
        if (!store) return {};
        auto list = store->list(filter, error);
        EXPECT_TRUE(error.empty()) << error;
        return list;
    }

    fs::path dir_;
};

TEST_F(CliProvision, EveryReaderGetsTheJobAndAWholeReceiptListedBackByItsBatch) {
    const fs::path job = writeJob(
        "[job]\nparameters = dock.ini\nfirmware = reader-3.1.bin\nversion = 49\n"
        "match_values = yes\nbatch = " +
        kHostileBatch + "\n");
    // After the transfer the simulated reader answers with version 49, the one the job asks for.
    // The receipts below must then show 48 before and 49 after.
    sim::ReaderScenario updatable;
    updatable.versionAfterUpdate = 49;
    SimulatedReaderOnPty a(updatable);
    SimulatedReaderOnPty b(updatable);
    const CliRun run = runCli(on({&a, &b}, {"provision", job.string(), "--records", records(),
                                            "--station", "bench-7", "--operator", "mia"}));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // One erase for each reader means the image was sent once, without a second attempt. The byte
    // read back is the 20 from dock.ini, taken from the reader's memory and not from what the
    // command says about it.
    for (auto* sim : {&a, &b}) {
        EXPECT_EQ(sim->reader().countOf("Update_erase"), 1U);
        EXPECT_EQ(sim->reader().memory(0xF80B, 1), std::vector<uint8_t>{20}) << "power written";
    }

    const CliRun listed = runCli(
        {"records", "list", "--records", records(), "--batch", kHostileBatch, "--result", "ok"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(cli_test::lines(listed.out).size(), 2U) << listed.out;
    // The same question put straight to the store, without the command's own listing in between.
    // The size is asserted because receipts[0] and receipts[1] are used by index further down.
    const auto receipts = stored({kHostileBatch, {}, {}, {}, {}, {}});
    ASSERT_EQ(receipts.size(), 2U);
    for (const records::Receipt& r : receipts) {
        EXPECT_EQ(r.result, "ok");
        EXPECT_EQ(r.station, "bench-7");
        EXPECT_EQ(r.operatorName, "mia");
        EXPECT_TRUE(r.port == a.path() || r.port == b.path()) << r.port;
        EXPECT_EQ(r.slot, r.port) << "a pty has no by-path name";
        // Both are optional, so they are asserted before the lines below look inside them.
        ASSERT_TRUE(r.readerBefore && r.readerAfter);
        EXPECT_EQ(r.readerBefore->version, 48U);
        EXPECT_EQ(r.readerAfter->version, 49U);
        // A SHA-256 is 32 bytes, written as two hex digits each: 64 characters.
        EXPECT_EQ(r.firmwareSha256->size(), 64U);
        EXPECT_EQ(r.parametersSha256->size(), 64U);
        EXPECT_TRUE(contains(r.settingsBefore, "=30\r\n")) << r.settingsBefore;
        EXPECT_TRUE(contains(r.settingsAfter, "=20\r\n")) << r.settingsAfter;
        // dock.ini differs from the reader's own settings in the power alone, so exactly one
        // difference is expected, from 30 to 20. A second entry would mean that the run changed or
        // misread a setting the job left as it was.
        ASSERT_EQ(r.differences.size(), 1U);
        EXPECT_EQ(r.differences[0].before, "30");
        EXPECT_EQ(r.differences[0].after, "20");
        EXPECT_TRUE(r.matchValues.has_value());
        EXPECT_FALSE(r.adapterSerial.has_value());
        // The whole list is compared, so a step that is missing, added or moved fails the test.
        // Firmware comes before apply: the settings are written to the reader after its update,
        // and read back after that.
        std::vector<std::string> names;
        for (const auto& s : r.steps) names.push_back(s.name);
        EXPECT_EQ(names, (std::vector<std::string>{"identify", "read settings", "firmware", "apply",
                                                   "match values", "read back", "reporting"}));
    }

    // The receipt's settings, saved, are a parameter set the window loads.
    const fs::path saved = dir_ / "from-receipt.ini";
    const CliRun settings = runCli({"records", "settings", receipts[0].uuid, "--save",
                                    saved.string(), "--records", records()});
    ASSERT_EQ(settings.exitCode, 0) << settings.err;
    const auto loaded = parameter_set::load(saved, parameter_set::Source::Custom);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->power, 20);
    EXPECT_EQ(loaded->region, "USA");

    const CliRun shown =
        runCli({"--json", "records", "show", receipts[1].uuid, "--records", records()});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // Receipt equality covers the record as a whole, so a field lost on the way to JSON or back
    // shows up here without an assertion of its own.
    EXPECT_EQ(records::fromJson(cli_test::lines(shown.out).at(0)), receipts[1]);

    const fs::path csv = dir_ / "receipts.csv";
    const CliRun exported =
        runCli({"records", "export", "--csv", csv.string(), "--records", records()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::ifstream in(csv);
    std::string header;
    std::getline(in, header);
    EXPECT_TRUE(header.starts_with("uuid,station,operator,batch,slot,port,started,ended,result"));
}

// The protocol gives a reader no serial number: a second reader of the same model and address
// is told from the first only by what it holds, so it is provisioned; a reader that already
// holds what the job writes is left as it is, with a receipt of its own.
TEST_F(CliProvision, EveryRunLeavesAReceiptAndOnlyAReaderAlreadyAsWantedIsLeftUnchanged) {
    // gen2 and wiegand_report are options outside the parameter set. They are here so that the
    // receipts have optionsBefore and optionsAfter to compare, and so that an unchanged run has to
    // find these equal as well as the settings.
    const fs::path job = writeJob(
        "[job]\nparameters = dock.ini\ngen2 = 6,1,0,0,2,4,0\nwiegand_report = 1,0,1,3,300\n"
        "batch = b1\n");
    SimulatedReaderOnPty sim;
    const Args provision{"provision", job.string(), "--records", records()};
    const CliRun first = runCli(on({&sim}, provision));
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(sim.reader().countOf("Set_Power"), 1U);

    // Another factory-fresh reader of the batch on the same line: the same model and address.
    sim.reader().putOn({});
    const CliRun second = runCli(on({&sim}, provision));
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(sim.reader().countOf("Set_Power"), 1U) << "the second reader is written";
    EXPECT_TRUE(contains(second.out, ": ok, receipt ")) << second.out;

    // Run again on the reader that now holds it all: nothing written, an unchanged receipt.
    sim.reader().clearFrames();
    // From here on the count of each write command must be zero. The frames were cleared just
    // before, so what the earlier runs wrote cannot hide or imitate a write by this one.
    const CliRun third = runCli(on({&sim}, provision));
    EXPECT_EQ(third.exitCode, 0) << third.out << third.err;
    for (const char* write :
         {"Set_Power", "Set_Freq", "Set_Gen2", "Set_472_WG", "Set_Group_Area"}) {
        EXPECT_EQ(sim.reader().countOf(write), 0U) << write;
    }
    EXPECT_EQ(sim.reader().countOf("Inventory"), 1U) << "left reporting as after any run";
    EXPECT_TRUE(contains(third.out, ": unchanged, receipt ")) << third.out;
    EXPECT_TRUE(contains(third.out, "unchanged")) << "the summary says it too";
    // The fourth run with this job, unchanged like the third. With the first two that makes the
    // four receipts expected below.
    const CliRun json =
        runCli(on({&sim}, {"--json", "provision", job.string(), "--records", records()}));
    EXPECT_TRUE(contains(json.out, "\"result\": \"unchanged\"")) << json.out;

    const auto receipts = stored({"b1", {}, {}, {}});
    ASSERT_EQ(receipts.size(), 4U);
    // Sorts by start time instead of relying on the order in which the store lists. The runs
    // follow one another, so index 0 and 1 are the two that wrote and 2 and 3 the two that found
    // nothing to do.
    const auto byStart = [&](std::size_t k) {
        std::vector<records::Receipt> sorted = receipts;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.started < b.started; });
        return sorted[k];
    };
    for (std::size_t k = 0; k < 2; ++k) {
        const records::Receipt r = byStart(k);
        EXPECT_EQ(r.result, "ok");
        EXPECT_FALSE(r.differences.empty()) << k;
        ASSERT_TRUE(r.optionsBefore && r.optionsAfter) << k;
        // The factory's options, then the job's, as the reader answered them.
        EXPECT_EQ(r.optionsBefore->gen2, (std::vector<int32_t>{8, 2, 1, 1, 2, 4, 3}));
        EXPECT_EQ(r.optionsAfter->gen2, (std::vector<int32_t>{6, 1, 0, 0, 2, 4, 0}));
        EXPECT_EQ(r.optionsAfter->wiegandReport, (std::vector<int32_t>{1, 0, 1, 3, 300}));
    }
    for (std::size_t k = 2; k < 4; ++k) {
        const records::Receipt r = byStart(k);
        // The stored result of an unchanged run is ok, although the command prints unchanged. In
        // the receipt such a run is told by its empty differences and by its skipped steps.
        EXPECT_EQ(r.result, "ok");
        EXPECT_TRUE(r.differences.empty()) << k;
        EXPECT_EQ(r.settingsAfter, r.settingsBefore);
        EXPECT_EQ(r.optionsAfter, r.optionsBefore);
        EXPECT_TRUE(r.readerAfter.has_value());
        // Only the write and its read back are skipped. The other steps still run, so the receipt
        // shows that the reader was identified and its settings read.
        std::vector<std::string> skipped;
        for (const auto& step : r.steps) {
            if (step.result == "skipped") skipped.push_back(step.name);
        }
        EXPECT_EQ(skipped, (std::vector<std::string>{"apply", "read back"})) << k;
    }

    // --always-write writes all the same; --again is its old spelling, with a note.
    for (const char* flag : {"--always-write", "--again"}) {
        // Clearing the frames in each round lets the count of 1 speak for that flag alone.
        sim.reader().clearFrames();
        Args args = provision;
        args.push_back(flag);
        const CliRun forced = runCli(on({&sim}, args));
        EXPECT_EQ(forced.exitCode, 0) << flag << forced.err;
        EXPECT_EQ(sim.reader().countOf("Set_Power"), 1U) << flag;
        // Compares two truths: the note naming --always-write must be there for --again and must
        // be absent when --always-write itself was given.
        EXPECT_EQ(contains(forced.err, "--always-write"), std::string(flag) == "--again")
            << forced.err;
    }
    // Four runs before the loop and two forced ones in it: every run added one receipt and
    // replaced none.
    EXPECT_EQ(stored().size(), 6U);
    // Named as every other output names a reader.
    const CliRun listed = runCli({"records", "list", "--records", records()});
    EXPECT_EQ(cli_test::lines(listed.out).size(), 6U) << listed.out;
    EXPECT_TRUE(contains(listed.out, "  R260, firmware 3.0")) << listed.out;
}

// One reader refuses the power command and its neighbour works. The command as a whole exits with
// 1, yet the good reader is still provisioned and has its ok receipt, so one failure does not stop
// the others.
TEST_F(CliProvision, AFailingReaderGetsAFailedReceiptNamingTheStep) {
    const fs::path job = writeJob("[job]\nparameters = dock.ini\nbatch = b\n");
    sim::ReaderScenario refusing;
    refusing.faults["Set_Power"] = sim::ReplyFault{sim::ReplyFault::Kind::Refuse};
    SimulatedReaderOnPty bad(refusing);
    SimulatedReaderOnPty good;
    const CliRun run =
        runCli(on({&bad, &good}, {"provision", job.string(), "--records", records()}));
    EXPECT_EQ(run.exitCode, 1);
    const auto failed = stored({{}, {}, "failed", {}, {}, {}});
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(failed[0].port, bad.path());
    EXPECT_EQ(failed[0].failedStep, "apply");
    EXPECT_TRUE(failed[0].message.has_value());
    EXPECT_EQ(stored({{}, {}, "ok", {}, {}, {}}).size(), 1U);
}

// error is the text expected somewhere on stderr, in most cases only the job file's name and the
// line. Lines count from 1, with the [job] heading as the first.
struct BadJob {
    std::string name;
    std::string text;
    std::string error;
};

TEST_F(CliProvision, ABadJobIsRefusedNamingTheLineBeforeAnyReaderIsTouched) {
    auto damaged = firmware_test::makeImage(2009, 19, 49);
    // One flipped bit leaves the length as it was, so the damage can be found only by checking the
    // content.
    damaged[100] ^= 1;
    std::ofstream(dir_ / "damaged.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()),
               static_cast<std::streamsize>(damaged.size()));
    std::ofstream(dir_ / "bad-interval.ini")
        << "[Setting]\r\nA=20\r\nB=75\r\nC=USA\r\nD=A\r\nE=0.25s\r\n";
    const std::vector<BadJob> cases{
        {"unknown key", "[job]\nparameters = dock.ini\nfirmwre = x.bin\n",
         "job.ini:3: unknown key"},
        {"missing set", "[job]\n\nparameters = nothere.ini\n", "job.ini:3: "},
        {"set refused", "[job]\nparameters = bad-interval.ini\n", "job.ini:2: "},
        {"missing image", "[job]\nparameters = dock.ini\nfirmware = none.bin\n", "job.ini:3: "},
        {"damaged image", "[job]\nparameters = dock.ini\nfirmware = damaged.bin\n", "job.ini:3: "},
        {"other version", "[job]\nparameters = dock.ini\nfirmware = reader-3.1.bin\nversion = 50\n",
         "job.ini:4: the image holds firmware"},
    };
    SimulatedReaderOnPty sim;
    for (const BadJob& c : cases) {
        const fs::path job = writeJob(c.text);
        const CliRun run = runCli(on({&sim}, {"provision", job.string(), "--records", records()}));
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(contains(run.err, c.error)) << c.name << ": " << run.err;
        EXPECT_TRUE(contains(run.err, "no reader was touched")) << c.name;
    }
    // One reader serves all the cases, so a single frame sent in any of them would show here.
    EXPECT_EQ(sim.reader().frameCount(), 0U);
}

TEST_F(CliProvision, RecordsThatCannotBeOpenedStopTheRunBeforeAnyReader) {
    const fs::path job = writeJob("[job]\nparameters = dock.ini\n");
    // A path that runs through a plain file cannot be opened by any user, root included, which a
    // folder without write permission would not ensure.
    std::ofstream(dir_ / "a-file") << "not a folder";
    SimulatedReaderOnPty sim;
    for (const std::string& place :
         {(dir_ / "a-file" / "records.sqlite").string(), std::string("postgresql://host")}) {
        const CliRun run = runCli(on({&sim}, {"provision", job.string(), "--records", place}));
        EXPECT_EQ(run.exitCode, 1) << place;
        EXPECT_TRUE(contains(run.err, "records: ")) << run.err;
    }
    EXPECT_EQ(sim.reader().frameCount(), 0U);
}

// Killed in the middle of a batch: every reader that finished has its whole receipt, the
// others none.
TEST_F(CliProvision, KilledMidBatchLeavesEveryFinishedReceiptWholeAndNoHalfOne) {
    // Ten times the usual image, so that the transfer lasts. In blocks of 250 bytes, 20,000 bytes
    // make 80 blocks; at 200 ms each the slow readers need about 16 seconds, while the quick one
    // has no delay and finishes long before.
    const auto image = firmware_test::makeImage(20'009, 19, 49);
    std::ofstream(dir_ / "long.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const fs::path job =
        writeJob("[job]\nparameters = dock.ini\nfirmware = long.bin\nbatch = killed\n");
    sim::ReaderScenario updatable;
    updatable.versionAfterUpdate = 49;
    SimulatedReaderOnPty quick(updatable);
    sim::ReaderScenario slow = updatable;
    slow.delays["Update_data"] = std::chrono::milliseconds{200};
    SimulatedReaderOnPty slow1(slow);
    SimulatedReaderOnPty slow2(slow);
    const auto process = cli_test::startCli(
        on({&quick, &slow1, &slow2}, {"provision", job.string(), "--records", records()}));
    ASSERT_GT(process.pid, 0);
    // The polling needs its own thread because this one goes on to finishCli. It looks every 50
    // ms, up to 400 times, then kills the process in any case so that the test cannot hang. The
    // file's existence is checked first, since opening the store would create a file that is not
    // there yet.
    const auto killer = startQtThread([&] {
        for (int i = 0; i < 400; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (fs::exists(records()) && !stored().empty()) break;
        }
        ::kill(process.pid, SIGKILL);
    });
    cli_test::finishCli(process);
    killer->wait();
    const auto receipts = stored();
    // The two readers cut off in mid-transfer must have no entry at all, not one marked as failed.
    ASSERT_EQ(receipts.size(), 1U);
    EXPECT_EQ(receipts[0].port, quick.path());
    EXPECT_EQ(receipts[0].result, "ok");
    EXPECT_FALSE(receipts[0].ended.empty());
    EXPECT_LT(slow1.reader().firmware().blockSizes.size(), 80U) << "killed mid-transfer";
}

// A slot is a symlink; readers come and go behind it as the simulator's pseudo-terminals.
// Each plug-in is a reader of its own, whatever it answers about itself.
TEST_F(CliProvision, StationProvisionsEachPlugInOnceAndTheNextReaderAfterIt) {
    const fs::path job = writeJob("[job]\nparameters = dock.ini\nbatch = station\n");
    // The link keeps one path while the terminal behind it changes. The station is given this
    // path, and the receipts are expected to name it as their slot.
    const fs::path slot = dir_ / "slot-1";
    auto first = std::make_unique<SimulatedReaderOnPty>();
    fs::create_symlink(first->path(), slot);
    const auto process =
        cli_test::startCli({"--baud", "115200", "--side-files", dir_.string(), "station",
                            job.string(), "--slot", slot.string(), "--records", records()});
    ASSERT_GT(process.pid, 0);
    // Waits up to 400 times 50 ms, about 20 seconds, and returns false after that, so the caller's
    // expectation fails instead of the test hanging.
    const auto waitForReceipts = [this](std::size_t count) {
        for (int i = 0; i < 400; ++i) {
            if (fs::exists(records()) && stored().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const auto plugging = startQtThread([&] {
        EXPECT_TRUE(waitForReceipts(1));
        // Still plugged in a while later: not run again.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(first->reader().countOf("Set_Power"), 1U);
        fs::remove(slot);
        first.reset();
        // The slot stays empty for a moment, so the station can see the first reader leave.
        // Without the gap the new link could pass for the same plug-in, and the reader would not
        // be run.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // The same model and address as the first, as every reader of a batch.
        SimulatedReaderOnPty second;
        fs::create_symlink(second.path(), slot);
        EXPECT_TRUE(waitForReceipts(2));
        EXPECT_EQ(second.reader().countOf("Set_Power"), 1U);
        ::kill(process.pid, SIGINT);
        // The station ends before this reader goes.
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(process.pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const CliRun run = cli_test::finishCli(process);
    plugging->wait();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "station stopped: 2 runs, 2 passed, 0 unchanged, 0 failed"))
        << run.out << run.err;
    const auto receipts = stored();
    ASSERT_EQ(receipts.size(), 2U);
    for (const auto& r : receipts) {
        EXPECT_EQ(r.slot, slot.string());
        EXPECT_EQ(r.result, "ok");
    }
}

TEST_F(CliProvision, CtrlCEndsTheStationAfterTheBlockInFlightAndKeepsTheReceipt) {
    const auto image = firmware_test::makeImage(20'009, 19, 49);
    std::ofstream(dir_ / "long.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const fs::path job =
        writeJob("[job]\nparameters = dock.ini\nfirmware = long.bin\nbatch = stopped\n");
    // 20 ms a block makes some 80 blocks last over a second and a half, enough to interrupt after
    // the third.
    sim::ReaderScenario slow;
    slow.delays["Update_data"] = std::chrono::milliseconds{20};
    SimulatedReaderOnPty sim(slow);
    const fs::path slot = dir_ / "slot-a";
    fs::create_symlink(sim.path(), slot);
    const auto process =
        cli_test::startCli({"--baud", "115200", "--side-files", dir_.string(), "station",
                            job.string(), "--slot", slot.string(), "--records", records()});
    ASSERT_GT(process.pid, 0);
    // A plain std::thread will do here because it reads no records. It waits for the third block,
    // so the interrupt falls inside the transfer and not before it.
    std::thread interrupt([&] {
        sim.reader().waitFor([](const auto& r) { return r.countOf("Update_data") >= 3; },
                             std::chrono::seconds{30});
        ::kill(process.pid, SIGINT);
    });
    const CliRun run = cli_test::finishCli(process);
    interrupt.join();
    // The interrupted run counts as failed and the exit code is 1, whereas the interrupt in the
    // test above reaches a station with no run under way and gives 0.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "station stopped: 1 runs, 0 passed, 0 unchanged, 1 failed"))
        << run.out;
    const sim::FirmwareTransfer transfer = sim.reader().firmware();
    // Asserted, because back() on an empty list below would be undefined.
    ASSERT_FALSE(transfer.blockSizes.empty());
    EXPECT_LT(transfer.blockSizes.size(), 80U) << "stopped early";
    EXPECT_LT(transfer.blockSizes.back(), 250U) << "the closing block ends it";
    const auto receipts = stored();
    ASSERT_EQ(receipts.size(), 1U);
    EXPECT_EQ(receipts[0].result, "failed");
    EXPECT_EQ(receipts[0].failedStep, "firmware");
}

TEST_F(CliProvision, RegionChangeOfTheJobAnswersTheWritesQuestions) {
    ASSERT_EQ(parameter_set::save(dir_ / "europe.ini",
                                  {20, 75, "Europe", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"}),
              parameter_set::SaveResult::Saved);
    struct Case {
        std::string regionChange;
        bool passes;
    };
    // Both no and confirm must leave the region as it is; of the three only unlock lets the change
    // through. The batch is named after the answer, so each round finds its own receipt in the
    // file that the rounds share.
    for (const Case& c : {Case{"no", false}, Case{"confirm", false}, Case{"unlock", true}}) {
        const fs::path job =
            writeJob("[job]\nparameters = europe.ini\nregion_change = " + c.regionChange +
                     "\nbatch = " + c.regionChange + "\n");
        SimulatedReaderOnPty sim;
        const CliRun run = runCli(on({&sim}, {"provision", job.string(), "--records", records()}));
        EXPECT_EQ(run.exitCode, c.passes ? 0 : 1) << c.regionChange << run.out << run.err;
        // The byte is 2 on a reader whose region was not changed. For no, the comparison with 2
        // gives false, which equals passes; for unlock the byte must be something else.
        EXPECT_EQ(sim.reader().memory(0xF80F, 1) != std::vector<uint8_t>{2}, c.passes)
            << c.regionChange << ": the region byte";
        const auto receipts = stored({c.regionChange, {}, {}, {}, {}, {}});
        ASSERT_EQ(receipts.size(), 1U);
        EXPECT_EQ(receipts[0].result, c.passes ? "ok" : "failed");
        if (!c.passes) {
            EXPECT_EQ(receipts[0].failedStep, "apply");
        }
    }
}

}  // namespace
