// SPDX-License-Identifier: Apache-2.0
// quellmark-cli records against hostile and damaged receipts in a real SQLite file, and a
// station whose file is deleted under it: what reaches the terminal and the spreadsheet, and
// that every reader run keeps its receipt once.

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data/parameter_set.h"
#include "records/receipt_store.h"
#include "tests/cli/cli_process.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using cli_test::CliRun;
using cli_test::runCli;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fall below
// 0x20 and be taken for a control character. A line feed is allowed, but a carriage return, a tab
// and an escape are not.
bool holdsControlOtherThanLineEnds(const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7f) return true;
    }
    return false;
}

// Injected text may appear inside a line; it can only pass for output of the command when it
// stands at the start of one.
bool aLineBeginsWith(const std::string& text, const std::string& start) {
    for (const auto& line : cli_test::lines(text)) {
        if (line.starts_with(start)) return true;
    }
    return false;
}

// The search goes on one character after each hit, so overlapping hits count too: aa occurs twice
// in aaa. For the uuids counted here that makes no difference.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Most tests write their receipts straight into the store, damage them if need be and then run the
// command on that file. The full-disk tests put the records on a small mounted file system inside
// the test folder instead.
class CliRecordsFaults : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "quellmark-records-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        // The mount has to go before the folder, since a mount point in use cannot be removed.
        // MNT_DETACH takes it out of the tree even if a file on it is still open.
        if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
        fs::remove_all(dir_);
    }

    // A job on the test side files, for provision and station.
    fs::path job() {
        // Writes the files anew on each call, so it can be called once for every run. The batch is
        // faults, which the lock test uses to tell its run from the receipt stored beforehand.
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
        EXPECT_EQ(parameter_set::save(dir_ / "dock.ini",
                                      {22, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"}),
                  parameter_set::SaveResult::Saved);
        std::ofstream(dir_ / "job.ini") << "[job]\nparameters = dock.ini\nbatch = faults\n";
        return dir_ / "job.ini";
    }
    // The records path is a parameter because the full-disk test keeps its file on the small mount
    // and not at file().
    CliRun provision(SimulatedReaderOnPty& sim, const std::string& records) {
        return runCli({"--baud", "115200", "--side-files", dir_.string(), "--port", sim.path(),
                       "provision", job().string(), "--records", records});
    }

    std::string file() const { return (dir_ / "records.sqlite").string(); }
    // Creates the file if it is not there. The store is closed on return, so the command that
    // follows does not share the file with this process. An assertion that fails here leaves only
    // this helper; the test itself goes on.
    void store(const std::vector<records::Receipt>& receipts) {
        std::string error;
        auto s = records::ReceiptStore::openFile(file(), error);
        ASSERT_NE(s, nullptr) << error;
        ASSERT_TRUE(s->saveAll(receipts, error)) << error;
    }
    // A complete passing receipt with a new uuid on each call. Tests change only the fields they
    // are about, and several receipts can be stored side by side.
    static records::Receipt receipt(const std::string& batch = "order 4711") {
        records::Receipt r;
        r.uuid = records::newUuid();
        r.station = "bench-1";
        r.operatorName = "mia";
        r.batch = batch;
        r.slot = "slot-1";
        r.port = "/dev/ttyUSB0";
        r.started = r.ended = records::utcNow();
        r.settingsBefore = r.settingsAfter = "[Setting]\r\nPower=26\r\n";
        r.result = records::kResultOk;
        return r;
    }
    // words is a copy, so the caller's list stays as it was. Since records is put first, a global
    // option such as --json cannot be passed through here, and those tests call runCli themselves.
    // The name may equal the namespace's: a name in front of :: is looked up among namespaces and
    // types only.
    CliRun records(Args words) {
        words.insert(words.begin(), "records");
        words.push_back("--records");
        words.push_back(file());
        return runCli(words);
    }

    fs::path dir_;
    fs::path mount_;
    // Set only after a mount has succeeded, so TearDown leaves a skipped test's plain folder
    // alone.
    bool mounted_ = false;
};

TEST_F(CliRecordsFaults, HostileTextReachesTheTerminalOnlyAsTextAndJsonStaysExact) {
    // Each field carries another way to disturb a terminal: a line feed that starts a forged line,
    // and escape sequences that end in different ways. JSON has to return all of them exactly.
    records::Receipt r = receipt("b\nFAKE: slot X: ok\x1b[2J");
    r.station = "\x1b]0;owned\x07";
    // The s suffix keeps the zero byte and what follows it; without it the string would end after
    // op.
    r.operatorName = "op\0erator\x1b[1A"s;
    r.result = records::kResultFailed;
    r.failedStep = "identify";
    r.message = "no answer\r\nFAKE: slot Y: ok";
    r.settingsAfter = "[Setting]\r\nPower=26\x1b[31m\r\nFAKE: slot Z: ok\x07\r\n";
    store({r});
    for (const Args& words : {Args{"list"}, Args{"show", r.uuid}}) {
        const CliRun run = records(words);
        EXPECT_EQ(run.exitCode, 0) << words[0] << run.err;
        EXPECT_FALSE(holdsControlOtherThanLineEnds(run.out)) << run.out;
        EXPECT_FALSE(aLineBeginsWith(run.out, "FAKE:")) << run.out;
        // The escape character must appear in visible form, as a backslash and an e. Dropping it
        // would also satisfy the checks above, but would hide that the receipt holds it.
        EXPECT_NE(run.out.find("\\e"), std::string::npos) << run.out;
    }
    // One receipt is one line, although several of its fields contain line feeds.
    EXPECT_EQ(cli_test::lines(records({"list"}).out).size(), 1U);
    const CliRun json = runCli({"--json", "records", "list", "--records", file()});
    const auto lines = cli_test::lines(json.out);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(records::fromJson(lines[0]), r);
}

TEST_F(CliRecordsFaults, CsvCellsThatWouldRunAsFormulasBeginWithAQuote) {
    // Four cells, one for each of the leading characters =, +, - and @ that spreadsheets take as
    // the start of a formula.
    records::Receipt r = receipt("=cmd|' /C calc'!A0");
    r.station = "+SUM(1)";
    r.operatorName = "-2+3";
    r.slot = "@slot";
    store({r});
    const fs::path csv = dir_ / "out.csv";
    const CliRun run = records({"export", "--csv", csv.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(csv, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The comma before the quote shows that the quote is the first character of the cell. None of
    // these values holds a comma or a double quote, so they stand in the CSV without quoting
    // around them.
    for (const char* cell : {",'=cmd|' /C calc'!A0,", ",'+SUM(1),", ",'-2+3,", ",'@slot,"}) {
        EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;
    }
}

TEST_F(CliRecordsFaults, APathWhoseFolderIsNotThereIsRefusedAndNothingIsCreated) {
    // Two levels are missing, so creating just the last folder would not be enough, and the check
    // at the end looks at the upper one.
    const fs::path typo = dir_ / "typo" / "dir" / "x.sqlite";
    // Belongs to no receipt. The missing folder has to be reported before anyone looks for the
    // uuid.
    const std::string uuid = records::newUuid();
    const std::vector<Args> commands{
        {"records", "list", "--records", typo.string()},
        {"records", "show", uuid, "--records", typo.string()},
        {"records", "export", "--records", typo.string()},
        {"records", "settings", uuid, "--save", (dir_ / "s.ini").string(), "--records",
         typo.string()},
    };
    for (const Args& words : commands) {
        const CliRun run = runCli(words);
        EXPECT_EQ(run.exitCode, 1) << words[1];
        EXPECT_NE(run.err.find("no such folder"), std::string::npos) << run.err;
    }
    ::setenv("QUELLMARK_RECORDS", typo.c_str(), 1);
    // Here --records names the server to push to, and the local file comes from the environment
    // variable. The expected error is about the local folder, so the test does not need a server
    // that answers.
    const CliRun push = runCli({"records", "push", "--records", "postgresql://127.0.0.1:1/q"});
    ::unsetenv("QUELLMARK_RECORDS");
    EXPECT_EQ(push.exitCode, 1);
    EXPECT_NE(push.err.find("no such folder"), std::string::npos) << push.err;
    EXPECT_FALSE(fs::exists(dir_ / "typo"));
}

TEST_F(CliRecordsFaults, SettingsOfAReceiptWithoutAnAfterWriteNothingAndSaySo) {
    records::Receipt r = receipt();
    // A reader that failed at identify has no settings at all. Saving them must fail and leave no
    // file, since an empty one could be taken for a parameter set.
    r.settingsBefore = r.settingsAfter = "";
    r.result = records::kResultFailed;
    r.failedStep = "identify";
    store({r});
    const fs::path saved = dir_ / "reader.ini";
    const CliRun run = records({"settings", r.uuid, "--save", saved.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("saved to"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(saved));
}

TEST_F(CliRecordsFaults, ABodyCutShortIsNamedOnceCountedAndHoldsNoOtherBack) {
    std::vector<records::Receipt> receipts;
    for (int k = 0; k < 24; ++k) receipts.push_back(receipt());
    store(receipts);
    const std::string cut = receipts[3].uuid;
    {
        // The body is cut with plain SQL, past the store, which is used elsewhere to write whole
        // receipts. The uuid has a column of its own, so the damaged row can still be found and
        // named. The inner block ends the query and the connection object before removeDatabase,
        // which Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cutter");
        db.setDatabaseName(QString::fromStdString(file()));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        query.prepare("UPDATE receipts SET body = substr(body, 1, 70) WHERE uuid = ?");
        query.addBindValue(QString::fromStdString(cut));
        ASSERT_TRUE(query.exec());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("cutter");

    // 24 receipts less the cut one leave 23 lines. The damage is told on stderr, and the exit code
    // stays 0 because the listing itself succeeded.
    const CliRun list = records({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(cli_test::lines(list.out).size(), 23U);
    EXPECT_EQ(occurrences(list.err, cut), 1U) << list.err;
    EXPECT_NE(list.err.find("23 listed, 1 damaged"), std::string::npos) << list.err;

    // Turns the listing round: the cut receipt moves from stderr to stdout and the 23 whole ones
    // are left out.
    const CliRun damaged = records({"list", "--damaged"});
    EXPECT_EQ(damaged.exitCode, 0) << damaged.err;
    ASSERT_EQ(cli_test::lines(damaged.out).size(), 1U) << damaged.out;
    EXPECT_TRUE(damaged.out.starts_with(cut + "  ")) << damaged.out;

    const fs::path csv = dir_ / "all.csv";
    const CliRun exported = records({"export", "--csv", csv.string()});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("23 receipts exported"), std::string::npos) << exported.out;

    // When the damaged receipt is the very one asked for, there is nothing else to show, so this
    // fails where list and export succeed.
    const CliRun show = records({"show", cut});
    EXPECT_EQ(show.exitCode, 1);
    EXPECT_NE(show.err.find("damaged"), std::string::npos) << show.err;
}

// The JSON lines are the bodies as stored: a damaged one is left out of them, not written.
TEST_F(CliRecordsFaults, JsonLinesLeaveADamagedBodyOutAndNameIt) {
    std::vector<records::Receipt> receipts;
    for (int k = 0; k < 5; ++k) receipts.push_back(receipt());
    receipts[1].result = records::kResultFailed;
    receipts[1].failedStep = "identify";
    store(receipts);
    // A passing receipt cut short, and a failed one whose body is JSON but no receipt.
    const std::string cut = receipts[2].uuid;
    const std::string hollow = receipts[1].uuid;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cutter");
        db.setDatabaseName(QString::fromStdString(file()));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        query.prepare("UPDATE receipts SET body = substr(body, 1, 70) WHERE uuid = ?");
        query.addBindValue(QString::fromStdString(cut));
        ASSERT_TRUE(query.exec());
        // Valid JSON, but uuid is a number and the rest is absent. It parses as JSON and fails
        // only when it is turned into a receipt, which is the difference between the two listings
        // below.
        query.prepare("UPDATE receipts SET body = '{\"uuid\": 7}' WHERE uuid = ?");
        query.addBindValue(QString::fromStdString(hollow));
        ASSERT_TRUE(query.exec());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("cutter");

    // The readable list has to build each receipt, so both bad bodies drop out: 5 less 2 leaves 3.
    const CliRun human = records({"list"});
    EXPECT_EQ(human.exitCode, 0) << human.err;
    EXPECT_EQ(cli_test::lines(human.out).size(), 3U) << human.out;
    EXPECT_EQ(occurrences(human.err, cut), 1U) << human.err;
    EXPECT_EQ(occurrences(human.err, hollow), 1U) << human.err;
    EXPECT_NE(human.err.find("3 listed, 2 damaged"), std::string::npos) << human.err;

    // JSON that is no receipt is not looked into here: the lines are the bodies as stored.
    for (const Args& words : {Args{"--json", "records", "list"}, Args{"records", "export"}}) {
        Args args = words;
        args.insert(args.end(), {"--records", file()});
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto lines = cli_test::lines(run.out);
        // Only the body that was cut short is left out, so 5 less 1 gives 4 lines, the one holding
        // just a numeric uuid among them.
        EXPECT_EQ(lines.size(), 4U) << run.out;
        for (const auto& line : lines) EXPECT_EQ(line.find(cut), std::string::npos) << line;
        EXPECT_EQ(occurrences(run.err, cut), 1U) << run.err;
        EXPECT_NE(run.err.find("cut short"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("4 listed, 1 damaged"), std::string::npos) << run.err;
    }
}

// The file deleted while the station runs: the next reader's receipt goes into a new file at
// the same path, and the station says so; no receipt vanishes with the deleted one.
TEST_F(CliRecordsFaults, TheFileDeletedUnderTheStationIsMadeAnewForTheNextReader) {
    test_side_files::copySideFiles(
        dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
    ASSERT_EQ(parameter_set::save(dir_ / "dock.ini",
                                  {22, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"}),
              parameter_set::SaveResult::Saved);
    std::ofstream(dir_ / "job.ini") << "[job]\nparameters = dock.ini\nbatch = deleted\n";
    const fs::path slot = dir_ / "slot-1";
    auto first = std::make_unique<SimulatedReaderOnPty>();
    fs::create_symlink(first->path(), slot);
    const auto process = cli_test::startCli({"--baud", "115200", "--side-files", dir_.string(),
                                             "station", (dir_ / "job.ini").string(), "--slot",
                                             slot.string(), "--records", file()});
    CliRun before;
    // PASSED on the output marks the end of the first run, so the file is not deleted in the
    // middle of it.
    ASSERT_TRUE(cli_test::readUntil(process, before, "PASSED", 60s)) << before.out << before.err;
    // SQLite keeps -wal and -shm beside a database in write-ahead mode. They go too, so that no
    // remains of the old file lie next to the new one. Removing a name that does not exist is no
    // error.
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(file() + end);
    fs::remove(slot);
    first.reset();
    sim::ReaderScenario another;
    another.rs485Address = 2;
    SimulatedReaderOnPty second(another);
    fs::create_symlink(second.path(), slot);
    CliRun after;
    // Read into a fresh CliRun, so the first reader's PASSED cannot count for the second. The
    // result is kept and checked later, because an assertion here would return before the station
    // is stopped and collected.
    const bool passed = cli_test::readUntil(process, after, "PASSED", 60s);
    ::kill(process.pid, SIGINT);
    after = cli_test::finishCli(process, after);
    EXPECT_TRUE(passed) << after.out << after.err;
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_NE(after.err.find("deleted or replaced"), std::string::npos) << after.err;
    std::string error;
    auto store = records::ReceiptStore::openFile(file(), error);
    ASSERT_NE(store, nullptr) << error;
    const auto receipts = store->list({}, error);
    ASSERT_EQ(receipts.size(), 1U) << "the second reader's, once";
    EXPECT_EQ(receipts[0].result, "ok");
    // The uuid that the station printed for the second reader must be the one in the new file,
    // which ties the receipt to that run.
    EXPECT_NE(after.out.find(receipts[0].uuid), std::string::npos) << after.out;
}

// A full disk: no reader is set up whose receipt could not be written; with room again the
// next one runs and its receipt is there once.
TEST_F(CliRecordsFaults, AFullDiskTouchesNoReaderUntilThereIsRoomAgain) {
    mount_ = dir_ / "small";
    fs::create_directory(mount_);
    // Four megabytes are filled quickly and leave the machine's own disk alone.
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=4m") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    }
    mounted_ = true;
    const std::string records = (mount_ / "records.sqlite").string();
    {
        std::string error;
        // The file is made while there is still room, so that the refusal below concerns a
        // database that already exists. The store is a temporary and is closed again at once.
        ASSERT_NE(records::ReceiptStore::openFile(records, error), nullptr) << error;
    }
    {
        // Writes 64 KiB at a time until a write fails, at most 64 blocks on 4 MiB. Closing the
        // stream at the end of the block leaves the file in place, and the space stays taken until
        // it is removed.
        std::ofstream filler(mount_ / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    SimulatedReaderOnPty full;
    const CliRun refused = provision(full, records);
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    // Refused at open (SQLite cannot make its shared-memory file) or by the check before the
    // run, whichever the full disk reaches first.
    EXPECT_TRUE(refused.err.find("no reader was touched") != std::string::npos ||
                refused.err.find("the reader was not touched") != std::string::npos)
        << refused.err;
    EXPECT_EQ(full.reader().frameCount(), 0U);
    fs::remove(mount_ / "filler");
    SimulatedReaderOnPty roomy;
    const CliRun ran = provision(roomy, records);
    EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    std::string error;
    auto store = records::ReceiptStore::openFile(records, error);
    ASSERT_NE(store, nullptr) << error;
    // Just the second run's receipt: the refused one must not have left anything behind.
    EXPECT_EQ(store->list({}, error).size(), 1U);
}

// Another program's write transaction of a few seconds is waited out before the reader is
// touched; the run then goes on and its receipt is stored once.
TEST_F(CliRecordsFaults, ALockHeldByAnotherProgramIsWaitedOutBeforeTheReaderIsTouched) {
    // Makes the file and its tables before the lock is taken. This receipt has another batch, so
    // the filter on faults at the end does not count it.
    store({receipt()});
    const fs::path jobFile = job();
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
    db.setDatabaseName(QString::fromStdString(file()));
    ASSERT_TRUE(db.open());
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
    // The query is a temporary, so no open statement is left when the connection closes.
    ASSERT_TRUE(QSqlQuery(db).exec("BEGIN IMMEDIATE"));
    SimulatedReaderOnPty sim;
    const auto process =
        cli_test::startCli({"--baud", "115200", "--side-files", dir_.string(), "--port", sim.path(),
                            "provision", jobFile.string(), "--records", file()});
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sim.reader().frameCount(), 0U) << "no reader touched while the lock is held";
    // Releases the lock without having changed anything. The command is still waiting at this
    // point and has to go on by itself.
    ASSERT_TRUE(QSqlQuery(db).exec("ROLLBACK"));
    db.close();
    // db is itself a handle on the connection; it is emptied so that none is left when the
    // connection is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
    const CliRun run = cli_test::finishCli(process);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string error;
    auto stored = records::ReceiptStore::openFile(file(), error);
    ASSERT_NE(stored, nullptr) << error;
    EXPECT_EQ(stored->list({"faults", {}, {}, {}}, error).size(), 1U);
}

// The disk fills while the station runs: the next reader is not set up and its slot says
// FAILED (store); with room again the one after runs. Every reader run has its receipt once.
TEST_F(CliRecordsFaults, AStationOnAFullDiskSaysFailedStoreAndSetsUpNoReaderUntilThereIsRoom) {
    mount_ = dir_ / "small";
    fs::create_directory(mount_);
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=4m") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    }
    mounted_ = true;
    const std::string records = (mount_ / "records.sqlite").string();
    const fs::path slot = dir_ / "slot-1";
    auto reader = std::make_unique<SimulatedReaderOnPty>();
    fs::create_symlink(reader->path(), slot);
    // Only the records lie on the small mount. The job, its side files and the slot stay in dir_,
    // so the full disk can affect nothing but the receipt.
    const auto process = cli_test::startCli({"--baud", "115200", "--side-files", dir_.string(),
                                             "station", job().string(), "--slot", slot.string(),
                                             "--records", records, "--again"});
    // Takes the link away before the old terminal closes, and sets it again only once the new one
    // is there, so the slot does not point at a terminal that is gone. The new reader replaces the
    // old one in reader, so counts have to be read before the next call.
    const auto plugIn = [&](int address) {
        fs::remove(slot);
        reader.reset();
        sim::ReaderScenario next;
        next.rs485Address = static_cast<uint8_t>(address);
        reader = std::make_unique<SimulatedReaderOnPty>(next);
        fs::create_symlink(reader->path(), slot);
    };
    CliRun first;
    ASSERT_TRUE(cli_test::readUntil(process, first, "PASSED", 60s)) << first.out << first.err;
    {
        std::ofstream filler(mount_ / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    plugIn(2);
    // Each wait has its own CliRun, so a message from an earlier reader cannot satisfy it.
    CliRun full;
    const bool refused = cli_test::readUntil(process, full, "FAILED (store)", 60s);
    // The station's watch asks the line who is there; nothing may be written.
    std::size_t touched = 0;
    // Counts write commands only. The single run above can demand no frames at all, but a station
    // also sends its questions to a reader it will not set up.
    for (const char* write : {"Set_Power", "Set_Freq", "Set_Gen2", "Set_472_WG", "Set_Group_Area",
                              "Set_Output", "Update_erase"}) {
        touched += reader->reader().countOf(write);
    }
    // Room is made before the third reader is plugged in, so its check for space finds the disk
    // free again.
    fs::remove(mount_ / "filler");
    plugIn(3);
    CliRun roomy;
    const bool passed = cli_test::readUntil(process, roomy, "PASSED", 60s);
    ::kill(process.pid, SIGINT);
    roomy = cli_test::finishCli(process, roomy);
    EXPECT_TRUE(refused) << full.out << full.err;
    EXPECT_NE(full.err.find("no room for a receipt"), std::string::npos) << full.err;
    EXPECT_EQ(touched, 0U) << "the reader on the full disk was not set up";
    EXPECT_TRUE(passed) << roomy.out << roomy.err;
    // Three plug-ins, one of them refused for want of space: the refused one counts as a run and
    // as failed.
    EXPECT_NE(roomy.out.find("station stopped: 3 runs, 2 passed, 0 unchanged, 1 failed"), std::string::npos) << roomy.out;
    std::string error;
    auto store = records::ReceiptStore::openFile(records, error);
    ASSERT_NE(store, nullptr) << error;
    // Counts the receipts for each uuid, so one stored twice would show as a 2. The second reader
    // has none, which leaves two uuids from three runs.
    std::map<std::string, int> counts;
    for (const auto& r : store->list({}, error)) ++counts[r.uuid];
    EXPECT_EQ(counts.size(), 2U) << "the first reader's and the third's";
    for (const auto& [uuid, count] : counts) EXPECT_EQ(count, 1) << uuid;
}

}  // namespace
