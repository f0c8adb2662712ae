// SPDX-License-Identifier: Apache-2.0
// Stations sharing one PostgreSQL server: quellmark-cli against simulated readers, receipts
// forwarded to a real cluster that this binary starts once for all of its tests.

#include <signal.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "data/parameter_set.h"
#include "records/receipt.h"
#include "records/receipt_store.h"
#include "tests/cli/cli_process.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/silent_server.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::runCli;
using quellmark::test::PostgresCluster;
using quellmark::test::sharedPostgresCluster;
using quellmark::test::SilentServer;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A session of another program on the cluster that holds the receipts table locked while it
// lives, on the test's thread.
class TableLock {
public:
    // Leaves a transaction open on purpose: PostgreSQL holds a table lock until its transaction
    // ends, so the lock lasts as long as this object. The receipts table has to exist already,
    // which makeSchema() sees to.
    TableLock() {
        db_ = QSqlDatabase::addDatabase("QPSQL", "table-lock");
        db_.setHostName("127.0.0.1");
        db_.setPort(sharedPostgresCluster().port());
        db_.setDatabaseName("postgres");
        db_.setUserName(PostgresCluster::kUser);
        db_.setPassword(PostgresCluster::kPassword);
        // EXPECT rather than ASSERT, because the fatal GoogleTest macros return from the function
        // and can't be used in a constructor.
        EXPECT_TRUE(db_.open());
        QSqlQuery query(db_);
        EXPECT_TRUE(query.exec("BEGIN"));
        // ACCESS EXCLUSIVE conflicts with every other table lock mode, so another session's plain
        // SELECT on receipts waits as well as its INSERT.
        EXPECT_TRUE(query.exec("LOCK TABLE receipts IN ACCESS EXCLUSIVE MODE"));
    }
    // Closing the session makes the server roll the transaction back, and that releases the lock.
    ~TableLock() {
        db_.close();
        // Drops this handle first; Qt warns that a connection is still in use if a QSqlDatabase
        // for it exists when it is removed.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("table-lock");
    }

private:
    // The connection name is fixed, so two TableLocks must not live at the same time.
    QSqlDatabase db_;
};

// The schema made on the cluster, so that a lock can be taken on its table.
void makeSchema() {
    // The ASSERTs below return only from this function; a caller runs on after a failure.
    std::string error;
    const auto server = records::parseServerUrl(sharedPostgresCluster().url(), error);
    ASSERT_TRUE(server) << error;
    // The store is not kept; what counts is the table it leaves in the database.
    ASSERT_NE(records::ReceiptStore::openServer(*server, 3, error), nullptr) << error;
}

// Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa". Tests compare with 1 to show that a message was neither missed nor repeated.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The cluster is shared by all tests and keeps their receipts, so each test gets its own directory
// for side files and station files, and its own batch by which onServer() picks out its receipts.
class CliProvisionServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp() with dir_ still empty, and TearDown() runs all the same.
        if (!sharedPostgresCluster().error().empty()) {
            GTEST_SKIP() << sharedPostgresCluster().error();
        }
        // mkdtemp() overwrites the X's in place, so it needs a writable string. dir_ is set only
        // after it succeeded, so a failure leaves TearDown() nothing to remove.
        std::string dir = (fs::temp_directory_path() / "quellmark-stations-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
        ASSERT_EQ(parameter_set::save(dir_ / "dock.ini",
                                      {22, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"}),
                  parameter_set::SaveResult::Saved);
        // The quote, semicolon and comment dashes would break any SQL statement that pasted the
        // batch in as text. The UUID keeps the batch distinct from those of other tests on the
        // cluster.
        batch_ = "o'k; DROP TABLE receipts; -- " + records::newUuid();
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a quellmark-cli reads it.
        std::ofstream(dir_ / "job.ini")
            << "[job]\nparameters = dock.ini\nbatch = " << batch_ << "\n";
    }
    // The variable is set in the test process itself and inherited by each program it starts, so
    // it would otherwise carry over into the next test.
    void TearDown() override {
        ::unsetenv("QUELLMARK_RECORDS");
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // One station's run: its own SQLite file, forwarding to `url`.
    CliRun provision(SimulatedReaderOnPty& sim, const std::string& station,
                     const std::string& url) {
        ::setenv("QUELLMARK_RECORDS", (dir_ / (station + ".sqlite")).c_str(), 1);
        // QUELLMARK_RECORDS stays set after this returns. A later "records push" in the same test
        // relies on that to find this station's file.
        return runCli({"--baud", "115200", "--side-files", dir_.string(), "--port", sim.path(),
                       "provision", (dir_ / "job.ini").string(), "--records", url, "--station",
                       station});
    }
    // Reads the receipts back through the program, one JSON object a line, limited to this test's
    // batch. A line that can't be parsed fails the test and is left out of the result, so the
    // count drops too.
    std::vector<records::Receipt> onServer() {
        const CliRun listed = runCli({"--json", "records", "list", "--records",
                                      sharedPostgresCluster().url(), "--batch", batch_});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        std::vector<records::Receipt> receipts;
        for (const auto& line : cli_test::lines(listed.out)) {
            auto receipt = records::fromJson(line);
            EXPECT_TRUE(receipt.has_value()) << line;
            if (receipt) receipts.push_back(*receipt);
        }
        return receipts;
    }

    // Opens the SQLite file directly, without the program or the server. If it can't be opened the
    // test fails and the list is empty.
    std::vector<records::Receipt> inStationFile(const std::string& station) {
        std::string error;
        auto store =
            records::ReceiptStore::openFile((dir_ / (station + ".sqlite")).string(), error);
        EXPECT_NE(store, nullptr) << error;
        return store ? store->list({}, error) : std::vector<records::Receipt>{};
    }

    fs::path dir_;
    std::string batch_;
};

// The stations run one after the other here; starting at the same moment is covered by the
// eight-station test.
TEST_F(CliProvisionServer, TwoStationsWriteToOneServerAndItListsBothWithTheirBatch) {
    SimulatedReaderOnPty a;
    SimulatedReaderOnPty b;
    const std::string url = sharedPostgresCluster().url();
    for (const auto& [sim, station] : {std::pair{&a, "bench-1"}, std::pair{&b, "bench-2"}}) {
        const CliRun run = provision(*sim, station, url);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find(PostgresCluster::kPassword), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(PostgresCluster::kPassword), std::string::npos) << run.err;
    }
    const auto receipts = onServer();
    ASSERT_EQ(receipts.size(), 2U);
    std::set<std::string> stations;
    for (const auto& r : receipts) {
        stations.insert(r.station);
        EXPECT_EQ(r.batch, batch_);
        EXPECT_EQ(r.result, "ok");
    }
    // Together with the count of two, this shows one receipt from each station rather than two
    // from one.
    EXPECT_EQ(stations, (std::set<std::string>{"bench-1", "bench-2"}));
}

TEST_F(CliProvisionServer, ServerAwayKeepsTheLineRunningAndPushSendsEachReceiptOnce) {
    PostgresCluster& cluster = sharedPostgresCluster();
    SimulatedReaderOnPty sim;
    ASSERT_TRUE(cluster.stop()) << cluster.error();
    const CliRun run = provision(sim, "bench-3", cluster.url());
    // Started again before the run's result is checked, so that a failed check can't leave the
    // shared cluster down for the tests that follow.
    ASSERT_TRUE(cluster.start()) << cluster.error();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(occurrences(run.err, "receipts wait"), 1U) << run.err;
    EXPECT_EQ(run.err.find(PostgresCluster::kPassword), std::string::npos) << run.err;
    // The receipt exists only in bench-3.sqlite at this point.
    EXPECT_TRUE(onServer().empty());

    const Args push{"records", "push", "--records", cluster.url()};
    const CliRun first = runCli(push);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "sent 1, waiting 0\n");
    // The same command again: "sent 0" shows that the first push recorded the receipt as sent in
    // the station's file.
    const CliRun second = runCli(push);
    EXPECT_EQ(second.out, "sent 0, waiting 0\n");
    EXPECT_EQ(onServer().size(), 1U);
}

TEST_F(CliProvisionServer, AWrongPasswordRunsOnTheStationsFileAndNeverShowsThePassword) {
    SimulatedReaderOnPty sim;
    const std::string wrong = "Wr0ng-pass-xyz";
    std::string url = sharedPostgresCluster().url(false);
    // url(false) carries no password, so the text goes in just before the '@': "user@host" becomes
    // "user:Wr0ng-pass-xyz@host".
    url.insert(url.find('@'), ":" + wrong);
    const CliRun run = provision(sim, "bench-4", url);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(occurrences(run.err, "receipts wait"), 1U) << run.err;
    EXPECT_EQ(run.out.find(wrong), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(wrong), std::string::npos) << run.err;
    EXPECT_TRUE(onServer().empty());
    // The station's own file holds it, and nothing of the password.
    std::ifstream file(dir_ / "bench-4.sqlite", std::ios::binary);
    // Searches the raw bytes instead of querying, so a password in any table or leftover page
    // would be found. The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(wrong), std::string::npos);
}

// The line's end never waits for the server: Ctrl-C after the reader is done ends the run
// well before the connect (10 s) or statement (30 s) time-out, summary printed, receipt kept.
// A damaged receipt is kept back by every push, named once and counted, and the push says it
// is not whole; the others arrive once.
TEST_F(CliProvisionServer, PushKeepsADamagedReceiptBackNamesItAndFails) {
    const fs::path file = dir_ / "bench-9.sqlite";
    ::setenv("QUELLMARK_RECORDS", file.c_str(), 1);
    std::vector<records::Receipt> receipts;
    // Four receipts are saved and number 1 is damaged below, so 0, 2 and 3 are the ones to arrive.
    for (int k = 0; k < 4; ++k) {
        records::Receipt r;
        r.uuid = records::newUuid();
        r.station = "bench-9";
        r.operatorName = "mia";
        r.batch = batch_;
        r.slot = "slot-1";
        r.port = "/dev/ttyUSB0";
        r.started = r.ended = records::utcNow();
        r.settingsBefore = r.settingsAfter = "[Setting]\r\nPower=26\r\n";
        r.result = records::kResultOk;
        receipts.push_back(r);
    }
    {
        // The block ends the store's life before a second connection changes the same file.
        std::string error;
        auto store = records::ReceiptStore::openFile(file.string(), error);
        ASSERT_NE(store, nullptr) << error;
        ASSERT_TRUE(store->saveAll(receipts, error)) << error;
    }
    const std::string cut = receipts[1].uuid;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cutter");
        db.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Keeps the first 30 characters of the body and leaves the row and its uuid column alone,
        // so the push can still name the receipt.
        query.prepare("UPDATE receipts SET body = substr(body, 1, 30) WHERE uuid = ?");
        query.addBindValue(QString::fromStdString(cut));
        ASSERT_TRUE(query.exec());
        query.finish();
        db.close();
    }
    // Outside the block, because the query and the database handle must be gone before the
    // connection is removed.
    QSqlDatabase::removeDatabase("cutter");
    const Args push{"records", "push", "--records", sharedPostgresCluster().url()};
    // The first push sends the three whole receipts, the second finds none left. Both exit with 1
    // and report the damaged one, which counts neither as sent nor as waiting.
    for (const int sent : {3, 0}) {
        const CliRun run = runCli(push);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "sent " + std::to_string(sent) +
                               ", waiting 0, 1 damaged left out (see records list --damaged)\n");
        EXPECT_EQ(occurrences(run.err, cut), 1U) << run.err;
    }
    const auto arrived = onServer();
    std::set<std::string> uuids;
    for (const auto& r : arrived) uuids.insert(r.uuid);
    EXPECT_EQ(uuids, (std::set<std::string>{receipts[0].uuid, receipts[2].uuid, receipts[3].uuid}));
    // The set above shows which receipts arrived but would hide a repeated one; the count rules
    // that out.
    EXPECT_EQ(arrived.size(), 3U);
}

TEST_F(CliProvisionServer, CtrlCEndsAProvisionAtOnceWhateverTheServerDoes) {
    // TableLock needs the receipts table, and this test may be the first to use the cluster.
    makeSchema();
    SilentServer silent;
    // Two ways to hang: a server that never answers, and a real one whose statement waits for a
    // table lock.
    const std::vector<std::pair<std::string, std::string>> servers{
        {"silent", silent.url()}, {"locked", sharedPostgresCluster().url()}};
    for (const auto& [name, url] : servers) {
        SimulatedReaderOnPty sim;
        // Lives for one pass of the loop, so the lock is gone before the push and the listing at
        // the end.
        std::unique_ptr<TableLock> lock;
        if (name == "locked") lock = std::make_unique<TableLock>();
        const std::string station = "ctrl-c-" + name;
        ::setenv("QUELLMARK_RECORDS", (dir_ / (station + ".sqlite")).c_str(), 1);
        const auto process = cli_test::startCli(
            {"--baud", "115200", "--side-files", dir_.string(), "--port", sim.path(), "provision",
             (dir_ / "job.ini").string(), "--records", url, "--station", station});
        CliRun run;
        // The receipt line shows that the reader's part is done, so the signal meets only the
        // forwarding, and the run can still end with 0.
        ASSERT_TRUE(cli_test::readUntil(process, run, ": ok, receipt ", 60s)) << name << run.err;
        std::this_thread::sleep_for(300ms);  // the forwarder is in its call
        const auto asked = Clock::now();
        ::kill(process.pid, SIGINT);
        // Handing `run` back in keeps what readUntil() already took from the pipes; the checks
        // below look at the whole output.
        run = cli_test::finishCli(process, run);
        EXPECT_LT(Clock::now() - asked, 5s) << name;
        EXPECT_EQ(run.exitCode, 0) << name << run.out << run.err;
        EXPECT_TRUE(run.out.find("result  time") != std::string::npos) << name << run.out;
        EXPECT_EQ(inStationFile(station).size(), 1U) << name;
    }
    // Sent once the server answers: counted on it, once.
    const CliRun push = runCli({"records", "push", "--records", sharedPostgresCluster().url()});
    // QUELLMARK_RECORDS still names the file of the last pass, ctrl-c-locked.sqlite. Its one
    // receipt is sent; the one in ctrl-c-silent.sqlite stays there, so the server lists 1, not 2.
    EXPECT_EQ(push.out, "sent 1, waiting 0\n") << push.err;
    EXPECT_EQ(onServer().size(), 1U);
}

TEST_F(CliProvisionServer, RecordsPushAndListAnswerCtrlCAgainstAServerThatNeverAnswers) {
    SilentServer silent;
    ::setenv("QUELLMARK_RECORDS", (dir_ / "quiet.sqlite").c_str(), 1);
    for (const Args& words : {Args{"records", "push", "--records", silent.url()},
                              Args{"records", "list", "--records", silent.url()}}) {
        const auto process = cli_test::startCli(words);
        // There is no output to wait for, so a pause gives the program time to start and get into
        // its call. Unlike provision, these commands have not done their work when stopped, hence
        // exit code 1.
        std::this_thread::sleep_for(500ms);
        const auto asked = Clock::now();
        ::kill(process.pid, SIGINT);
        const CliRun run = cli_test::finishCli(process);
        EXPECT_LT(Clock::now() - asked, 5s) << words[1];
        EXPECT_EQ(run.exitCode, 1) << words[1] << run.err;
        EXPECT_NE(run.err.find("stopped"), std::string::npos) << run.err;
    }
}

TEST_F(CliProvisionServer, AStationSaysOnceThatReceiptsWaitAndOnceWhenAllAreSentWithoutANewReader) {
    PostgresCluster& cluster = sharedPostgresCluster();
    SimulatedReaderOnPty sim;
    const fs::path slot = dir_ / "slot-1";
    // The slot is a link to the simulated reader's terminal, made before the station starts, so a
    // reader is there from the beginning.
    fs::create_symlink(sim.path(), slot);
    ASSERT_TRUE(cluster.stop()) << cluster.error();
    ::setenv("QUELLMARK_RECORDS", (dir_ / "idle.sqlite").c_str(), 1);
    const auto process = cli_test::startCli(
        {"--baud", "115200", "--side-files", dir_.string(), "station", (dir_ / "job.ini").string(),
         "--slot", slot.string(), "--records", cluster.url(), "--station", "idle"});
    CliRun run;
    // The two waits are only noted here and checked at the end, so that the cluster is started
    // again and the station stopped even if one of them fails.
    const bool waits = cli_test::readUntil(process, run, "receipts wait", 60s);
    ASSERT_TRUE(cluster.start()) << cluster.error();
    // No new reader comes: the retry sends it.
    const bool sent = cli_test::readUntil(process, run, "all waiting receipts sent", 40s);
    ::kill(process.pid, SIGINT);
    run = cli_test::finishCli(process, run);
    EXPECT_TRUE(waits) << run.err;
    EXPECT_TRUE(sent) << run.err;
    // Counted over the complete output, after the program has ended, so a repeat after the awaited
    // message would show as 2.
    EXPECT_EQ(occurrences(run.err, "receipts wait"), 1U) << run.err;
    EXPECT_EQ(occurrences(run.err, "all waiting receipts sent"), 1U) << run.err;
    // One run in total: the waiting receipt was sent without a second run to trigger it.
    EXPECT_NE(run.out.find("station stopped: 1 runs, 1 passed, 0 unchanged, 0 failed"), std::string::npos) << run.out;
    EXPECT_EQ(onServer().size(), 1U);
    EXPECT_EQ(inStationFile("idle").size(), 1U);
}

TEST_F(CliProvisionServer, UrlOptionsGivenTwiceOrAZeroTimeOutAreRefusedBeforeAnyReader) {
    SimulatedReaderOnPty sim;
    for (const char* query :
         {"?sslmode=require&sslmode=disable", "?connect_timeout=0", "?statement_timeout=0"}) {
        const CliRun run = provision(sim, "bench-opts", sharedPostgresCluster().url() + query);
        EXPECT_EQ(run.exitCode, 1) << query << run.out;
        EXPECT_NE(run.err.find("no reader was touched"), std::string::npos) << run.err;
    }
    // One reader serves all three URLs, so a single frame sent in any of the runs would show here.
    EXPECT_EQ(sim.reader().frameCount(), 0U);
}

TEST_F(CliProvisionServer, APasswordInTheUrlIsNamedOnceAndTheSaferPlacesWithIt) {
    const CliRun withPassword =
        runCli({"records", "list", "--records", sharedPostgresCluster().url(), "--batch", batch_});
    EXPECT_EQ(withPassword.exitCode, 0) << withPassword.err;
    EXPECT_EQ(occurrences(withPassword.err, "~/.pgpass"), 1U) << withPassword.err;
    EXPECT_EQ(withPassword.err.find(PostgresCluster::kPassword), std::string::npos);
    ::setenv("PGPASSWORD", PostgresCluster::kPassword, 1);
    // PGPASSWORD is libpq's own variable and reaches the program through the environment. With no
    // password in the URL, standard error has to stay empty.
    const CliRun without = runCli(
        {"records", "list", "--records", sharedPostgresCluster().url(false), "--batch", batch_});
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(without.exitCode, 0) << without.err;
    EXPECT_EQ(without.err, "");
}

// Stations starting at once on a new server: each creates or finds the schema, every time.
TEST_F(CliProvisionServer, EightStationsStartingAtOnceOnAnEmptyDatabaseAllRun) {
    for (int round = 0; round < 3; ++round) {
        // Process id and round make a new name each time, so every round starts without a schema.
        // It holds only letters, digits and underscores, so it can stand unquoted in CREATE
        // DATABASE, which takes no bound values.
        const std::string database =
            "stations_" + std::to_string(::getpid()) + "_" + std::to_string(round);
        std::string url = sharedPostgresCluster().url(false);
        // Swaps what follows the last slash, the database name, and keeps user, host and port.
        url.replace(url.rfind('/') + 1, std::string::npos, database);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "admin");
            db.setHostName("127.0.0.1");
            db.setPort(sharedPostgresCluster().port());
            db.setDatabaseName("postgres");
            db.setUserName(PostgresCluster::kUser);
            db.setPassword(PostgresCluster::kPassword);
            ASSERT_TRUE(db.open());
            QSqlQuery(db).exec(QString::fromStdString("CREATE DATABASE " + database));
            db.close();
        }
        QSqlDatabase::removeDatabase("admin");
        ::setenv("PGPASSWORD", PostgresCluster::kPassword, 1);
        // Declared outside the starting loop so that every reader stays alive until its station
        // has been waited for.
        std::vector<std::unique_ptr<SimulatedReaderOnPty>> readers;
        std::vector<cli_test::CliProcess> stations;
        // All eight are started before any is waited for, so they overlap. Each gets its copy of
        // the environment when spawned, so changing QUELLMARK_RECORDS for the next one doesn't
        // affect those already running.
        for (int s = 0; s < 8; ++s) {
            readers.push_back(std::make_unique<SimulatedReaderOnPty>());
            const std::string station = "race-" + std::to_string(round) + "-" + std::to_string(s);
            ::setenv("QUELLMARK_RECORDS", (dir_ / (station + ".sqlite")).c_str(), 1);
            stations.push_back(cli_test::startCli({"--baud", "115200", "--side-files",
                                                   dir_.string(), "--port", readers.back()->path(),
                                                   "provision", (dir_ / "job.ini").string(),
                                                   "--records", url, "--station", station}));
        }
        int ran = 0;
        for (const auto& station : stations) {
            const CliRun run = cli_test::finishCli(station);
            EXPECT_EQ(run.exitCode, 0) << "round " << round << ": " << run.out << run.err;
            EXPECT_EQ(run.err.find("receipts wait"), std::string::npos) << run.err;
            // Stricter than the checks above: a station counts only if it also printed nothing at
            // all on standard error.
            if (run.exitCode == 0 && run.err.empty()) ++ran;
        }
        EXPECT_EQ(ran, 8) << "round " << round;
        // No batch filter is needed, as the database belongs to this round alone: eight lines mean
        // one receipt for each station.
        const CliRun listed = runCli({"--json", "records", "list", "--records", url});
        ::unsetenv("PGPASSWORD");
        EXPECT_EQ(cli_test::lines(listed.out).size(), 8U) << listed.err;
    }
}

}  // namespace
