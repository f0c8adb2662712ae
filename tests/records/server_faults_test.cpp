// SPDX-License-Identifier: Apache-2.0
// Forwarding to the test cluster under faults: a lock held from a second connection, a call
// cancelled, a server that accepts and never answers, a restart under a kept connection, the
// retry without a new receipt, a damaged body, eight stations creating one schema at once.
// Each ends with the receipts counted on the server: none lost, none twice.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "records/forwarder.h"
#include "records/receipt_store.h"
#include "tests/records/receipt_samples.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/silent_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quellmark::test::PostgresCluster;
using quellmark::test::sharedPostgresCluster;
using records::ReceiptStore;
using Clock = std::chrono::steady_clock;
using quellmark::test::SilentServer;

// A URL that does not parse is reported as a test failure, and a default address comes back
// instead, so the calling test runs on to its end without reading an empty optional.
records::ServerAddress serverOf(const std::string& url) {
    std::string error;
    auto server = records::parseServerUrl(url, error);
    EXPECT_TRUE(server.has_value()) << error;
    return server.value_or(records::ServerAddress{});
}

// A session of another program on the cluster, on the test's thread.
class OtherSession {
public:
    // The connection is registered with Qt under one fixed name, and adding a second under that
    // name removes the first. So two of these must not be alive at once; the test with eight
    // stations closes one before it makes the next.
    explicit OtherSession(const std::string& database = "postgres") {
        db_ = QSqlDatabase::addDatabase("QPSQL", name_);
        db_.setHostName("127.0.0.1");
        db_.setPort(sharedPostgresCluster().port());
        db_.setDatabaseName(QString::fromStdString(database));
        db_.setUserName(PostgresCluster::kUser);
        db_.setPassword(PostgresCluster::kPassword);
        EXPECT_TRUE(db_.open());
    }
    ~OtherSession() {
        db_.close();
        // The member's handle has to go before the name is removed: Qt warns and breaks the
        // connection if a QSqlDatabase still refers to it at that moment.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    // The query ends with the call, but a transaction belongs to the connection. A BEGIN and the
    // locks taken after it therefore last across calls until ROLLBACK or the destructor.
    bool exec(const std::string& statement) {
        QSqlQuery query(db_);
        return query.exec(QString::fromStdString(statement));
    }

private:
    QString name_ = "other-session";
    QSqlDatabase db_;
};

// Every test gets its own SQLite file and a batch label with a fresh uuid. The cluster is shared
// between tests, so the label is what keeps one test's receipts out of another's counts.
class ServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp at once, with folder_ empty and station_ null. TearDown
        // still runs then and has to cope with both.
        if (!sharedPostgresCluster().error().empty()) {
            GTEST_SKIP() << sharedPostgresCluster().error();
        }
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/quellmark-server-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
        file_ = (folder_ / "station.sqlite").string();
        batch_ = "faults " + records::newUuid();
        std::string error;
        station_ = ReceiptStore::openFile(file_, error);
        ASSERT_NE(station_, nullptr) << error;
    }
    void TearDown() override {
        // The store goes first, so that its file is no longer open when the folder is removed.
        station_.reset();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    // Receipts are only saved at the station here, nothing is sent. The uuids come back in saving
    // order, which lets a test pick one by its index.
    std::vector<std::string> provision(int count) {
        std::vector<std::string> uuids;
        for (int k = 0; k < count; ++k) {
            const records::Receipt r = records_test::sampleReceipt(batch_);
            std::string error;
            EXPECT_TRUE(station_->save(r, error)) << error;
            uuids.push_back(r.uuid);
        }
        return uuids;
    }
    // How often each receipt of the batch is on the server.
    std::map<std::string, int> onServer() {
        // Reads through a new connection, apart from the one a test has just disturbed. A count
        // for each uuid, not a set, makes a duplicate show as 2, while a lost receipt is missing
        // from the map. If the server cannot be opened the map is empty, so a comparison with
        // expected receipts fails as well.
        std::string error;
        auto server = ReceiptStore::openServer(serverOf(sharedPostgresCluster().url()), 3, error);
        EXPECT_NE(server, nullptr) << error;
        std::map<std::string, int> counts;
        if (!server) return counts;
        for (const auto& r : server->list({batch_, {}, {}, {}}, error)) ++counts[r.uuid];
        return counts;
    }
    // The expected side for onServer(): one map comparison catches receipts that are lost, doubled
    // or not among those provisioned.
    static std::map<std::string, int> onceEach(const std::vector<std::string>& uuids) {
        std::map<std::string, int> counts;
        for (const auto& u : uuids) counts[u] = 1;
        return counts;
    }

    fs::path folder_;
    std::string file_;
    std::string batch_;
    std::unique_ptr<ReceiptStore> station_;
};

TEST_F(ServerFaults, ALockOnTheReceiptsTableEndsAtTheStatementTimeOutAndAllArriveOnceAfter) {
    ASSERT_TRUE(records::pushOnce(*station_, serverOf(sharedPostgresCluster().url()), 3)
                    .error.empty());  // the schema is there
    const auto uuids = provision(3);
    OtherSession other;
    ASSERT_TRUE(other.exec("BEGIN"));
    // This mode conflicts with every other lock on the table, so the push's insert has to wait.
    // The lock lasts until the transaction ends, which is why BEGIN comes first, and the table
    // must already exist, which the empty push above sees to.
    ASSERT_TRUE(other.exec("LOCK TABLE receipts IN ACCESS EXCLUSIVE MODE"));
    const auto limited = serverOf(sharedPostgresCluster().url() + "?statement_timeout=1");
    const auto held = records::pushOnce(*station_, limited, 3);
    EXPECT_NE(held.error.find("statement timeout"), std::string::npos) << held.error;
    // A push that timed out must leave all three marked as waiting; a receipt counted as sent here
    // would be lost, as no later push would take it up.
    EXPECT_EQ(held.sent, 0);
    EXPECT_EQ(held.waiting, 3);
    ASSERT_TRUE(other.exec("ROLLBACK"));
    // The same address with the same short time-out now succeeds, so it was the lock and not the
    // limit itself that ended the first push.
    const auto freed = records::pushOnce(*station_, limited, 3);
    EXPECT_TRUE(freed.error.empty()) << freed.error;
    EXPECT_EQ(freed.sent, 3);
    EXPECT_EQ(onServer(), onceEach(uuids));
}

TEST_F(ServerFaults, CancellingServerCallsEndsAStatementThatWaitsOnALock) {
    ASSERT_TRUE(
        records::pushOnce(*station_, serverOf(sharedPostgresCluster().url()), 3).error.empty());
    const auto uuids = provision(2);
    OtherSession other;
    ASSERT_TRUE(other.exec("BEGIN"));
    ASSERT_TRUE(other.exec("LOCK TABLE receipts IN ACCESS EXCLUSIVE MODE"));
    records::PushResult held;
    std::atomic<bool> done{false};
    // The worker opens its own store on the file, because a Qt SQL connection may only be used in
    // the thread that created it, and station_ belongs to the test's thread.
    const std::string file = file_;
    std::unique_ptr<QThread> push(QThread::create([&] {
        std::string error;
        auto local = ReceiptStore::openFile(file, error);
        // Written before done is set and read by the test only after wait(), so held needs no lock
        // of its own.
        held = records::pushOnce(*local, serverOf(sharedPostgresCluster().url()), 3);
        done = true;
    }));
    const auto started = Clock::now();
    push->start();
    // Gives the push time to connect and reach the insert. The cancel is meant to hit a running
    // statement, and the check on done shows that the push has not ended by itself.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(done.load()) << "the lock holds the insert";
    records::cancelServerCalls();
    push->wait();
    // Well before the 30 s statement time-out.
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_FALSE(held.error.empty());
    EXPECT_EQ(held.waiting, 2);
    // The lock is released only now, after the push has ended, so it was the cancel that ended it
    // and not a freed table.
    ASSERT_TRUE(other.exec("ROLLBACK"));
    // A push after the cancel works as usual: cancelling ends the calls under way and does not
    // block later ones.
    EXPECT_EQ(records::pushOnce(*station_, serverOf(sharedPostgresCluster().url()), 3).sent, 2);
    EXPECT_EQ(onServer(), onceEach(uuids));
}

TEST_F(ServerFaults, AServerThatAcceptsAndNeverAnswersIsGivenUpAtTheConnectTimeOut) {
    SilentServer silent;
    const auto uuids = provision(2);
    const auto started = Clock::now();
    // The URL asks for 1 and the argument for 10. Had the argument won, the push would have run
    // past the bound of 8 s below.
    const auto pushed =
        records::pushOnce(*station_, serverOf(silent.url("?connect_timeout=1")), 10);
    EXPECT_LT(Clock::now() - started, 8s) << "the URL's time-out, not the default";
    EXPECT_FALSE(pushed.error.empty());
    EXPECT_EQ(pushed.waiting, 2);

    // A forwarder in that connect still lets its owner go when Ctrl-C comes.
    std::stop_source stop;
    {
        // Nothing pokes this forwarder: the two receipts are already in the file when it starts.
        // The block ends it before the last push, so the two do not send from the same file at
        // once.
        records::Forwarder forwarder(file_, serverOf(silent.url("?connect_timeout=2")), 10,
                                     [](const std::string&) {});
        // The stop comes 200 ms into a connect that may take 2 s, so settle has to return on the
        // token and not on the time-out to stay under the bound.
        std::thread interrupt([&] {
            std::this_thread::sleep_for(200ms);
            stop.request_stop();
        });
        const auto asked = Clock::now();
        forwarder.settle(stop.get_token());
        EXPECT_LT(Clock::now() - asked, 2s);
        // A std::thread that is still joinable when destroyed ends the program, and this one also
        // uses stop by reference.
        interrupt.join();
    }
    // Both receipts go now, so neither of the failed attempts had marked them as sent.
    const auto sent = records::pushOnce(*station_, serverOf(sharedPostgresCluster().url()), 3);
    EXPECT_EQ(sent.sent, 2) << sent.error;
    EXPECT_EQ(onServer(), onceEach(uuids));
}

TEST_F(ServerFaults, ARestartUnderAKeptConnectionGetsAFreshOneAndNoFalseWait) {
    PostgresCluster& cluster = sharedPostgresCluster();
    std::vector<std::string> said;
    std::mutex mutex;
    std::vector<std::string> uuids;
    {
        records::Forwarder forwarder(file_, serverOf(cluster.url()), 3, [&](const std::string& l) {
            const std::lock_guard lock(mutex);
            said.push_back(l);
        });
        uuids = provision(1);
        forwarder.poke();
        // This first round makes the forwarder connect, so that there is a kept connection for the
        // restart to break.
        EXPECT_EQ(forwarder.settle().waiting, 0);
        // The cluster is back before the next receipt is saved. The server can be reached again,
        // and only the old connection is dead.
        ASSERT_TRUE(cluster.stop()) << cluster.error();
        ASSERT_TRUE(cluster.start()) << cluster.error();
        const auto next = provision(1);
        uuids.insert(uuids.end(), next.begin(), next.end());
        forwarder.poke();
        const auto after = forwarder.settle();
        EXPECT_TRUE(after.error.empty()) << after.error;
        EXPECT_EQ(after.waiting, 0);
    }
    // Any line here would be a false report of waiting receipts. The text after << is evaluated
    // only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_EQ(onServer(), onceEach(uuids));
}

TEST_F(ServerFaults, WaitingReceiptsAreSentWhenTheServerIsBackWithoutANewReceipt) {
    PostgresCluster& cluster = sharedPostgresCluster();
    std::vector<std::string> said;
    std::mutex mutex;
    // Stopped before anything is saved, so the forwarder's first attempt is bound to fail and the
    // receipts have to wait.
    ASSERT_TRUE(cluster.stop()) << cluster.error();
    const auto uuids = provision(3);
    {
        records::Forwarder forwarder(file_, serverOf(cluster.url()), 2, [&](const std::string& l) {
            const std::lock_guard lock(mutex);
            said.push_back(l);
        });
        forwarder.poke();
        EXPECT_EQ(forwarder.settle().waiting, 3);
        ASSERT_TRUE(cluster.start()) << cluster.error();
        // Nothing pokes it: the retry 10 s after the failure sends them.
        const auto deadline = Clock::now() + 30s;
        // Polls for the second line: the first reports the wait, the second that everything was
        // sent. The 30 s leave room for the retry and end the loop if it never comes.
        while (Clock::now() < deadline) {
            {
                // The lock is held for the look at the size only. Kept through the sleep, it would
                // hold up the callback that the loop is waiting for.
                const std::lock_guard lock(mutex);
                if (said.size() >= 2) break;
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    // Exactly two: a report repeated at each attempt would show here, and the lines below need
    // both entries to exist.
    ASSERT_EQ(said.size(), 2U);
    EXPECT_NE(said[0].find("3 receipts wait"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(" since "), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("all waiting receipts sent"), std::string::npos) << said[1];
    EXPECT_EQ(onServer(), onceEach(uuids));
}

TEST_F(ServerFaults, OneDamagedBodyIsSetAsideAndTheOthersAreSent) {
    auto uuids = provision(24);
    {
        // A second connection edits the file behind the store's back. The block destroys both
        // query and handle before the name is removed below.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cutter");
        db.setDatabaseName(QString::fromStdString(file_));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Keeps the first 50 characters of the body, so the row itself stays readable while its
        // content breaks off.
        query.prepare("UPDATE receipts SET body = substr(body, 1, 50) WHERE uuid = ?");
        query.addBindValue(QString::fromStdString(uuids[5]));
        ASSERT_TRUE(query.exec());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("cutter");
    const std::string cut = uuids[5];
    // The uuid was copied before this line, since erasing moves the later ones down. What is left
    // are the 23 receipts expected on the server.
    uuids.erase(uuids.begin() + 5);
    // The first round sends 23 of 24. The second finds nothing to send but must still name the
    // damaged one, which does not count as waiting in either round.
    for (int round = 0; round < 2; ++round) {
        const auto pushed =
            records::pushOnce(*station_, serverOf(sharedPostgresCluster().url()), 3);
        EXPECT_TRUE(pushed.error.empty()) << pushed.error;
        EXPECT_EQ(pushed.sent, round == 0 ? 23 : 0);
        EXPECT_EQ(pushed.waiting, 0);
        ASSERT_EQ(pushed.damaged.size(), 1U);
        EXPECT_EQ(pushed.damaged[0].uuid, cut);
    }
    EXPECT_EQ(onServer(), onceEach(uuids));
}

// More damaged bodies in a row than a batch holds: batches of only damaged rows send nothing,
// the mark moves past them, and what follows goes on; each is named once in every push.
TEST_F(ServerFaults, ARunOfDamagedBodiesLongerThanABatchHoldsNothingBack) {
    std::vector<records::Receipt> receipts;
    // 627 is 3 sound, 620 damaged and 4 sound. With batches of 250 in saving order, rows 250 to
    // 499 are damaged throughout, the case where a batch has nothing to send.
    for (int k = 0; k < 627; ++k) receipts.push_back(records_test::sampleReceipt(batch_));
    std::string error;
    ASSERT_TRUE(station_->saveAll(receipts, error)) << error;
    std::vector<std::string> sound;
    std::set<std::string> cut;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cutter");
        db.setDatabaseName(QString::fromStdString(file_));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Prepared once and run for each damaged row; after exec, addBindValue starts again at the
        // first placeholder.
        query.prepare("UPDATE receipts SET body = substr(body, 1, 40) WHERE uuid = ?");
        for (std::size_t k = 0; k < receipts.size(); ++k) {
            // Three sound ones, 620 damaged, four sound.
            if (k < 3 || k >= 623) {
                sound.push_back(receipts[k].uuid);
                continue;
            }
            cut.insert(receipts[k].uuid);
            query.addBindValue(QString::fromStdString(receipts[k].uuid));
            ASSERT_TRUE(query.exec());
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("cutter");
    const auto names = [](const std::vector<records::DamagedReceipt>& damaged) {
        std::set<std::string> uuids;
        for (const auto& d : damaged) {
            uuids.insert(d.uuid);
            EXPECT_NE(d.why.find("cut short"), std::string::npos) << d.why;
        }
        EXPECT_EQ(uuids.size(), damaged.size());  // each named once
        return uuids;
    };
    const auto address = serverOf(sharedPostgresCluster().url());
    {
        auto server = ReceiptStore::openServer(address, 3, error);
        ASSERT_NE(server, nullptr) << error;
        // Unlike pushOnce, this call takes an open server store and the batch size, so the test
        // can fix the 250 its numbers rest on.
        const auto pushed = records::pushWaiting(*station_, *server, address.redacted(), 250);
        EXPECT_TRUE(pushed.error.empty()) << pushed.error;
        EXPECT_EQ(pushed.sent, 7);
        EXPECT_EQ(pushed.waiting, 0);
        EXPECT_EQ(names(pushed.damaged), cut);
    }
    EXPECT_EQ(onServer(), onceEach(sound));
    // Once the mark has passed them, a push still names them, and a new receipt goes at once.
    const records::Receipt later = records_test::sampleReceipt(batch_);
    ASSERT_TRUE(station_->save(later, error)) << error;
    sound.push_back(later.uuid);
    const auto again = records::pushOnce(*station_, address, 3);
    EXPECT_TRUE(again.error.empty()) << again.error;
    EXPECT_EQ(again.sent, 1);
    EXPECT_EQ(again.waiting, 0);
    EXPECT_EQ(names(again.damaged), cut);
    EXPECT_EQ(onServer(), onceEach(sound));
}

TEST_F(ServerFaults, EightStationsOnAnEmptyDatabaseAllCreateOrFindTheSchema) {
    for (int round = 0; round < 3; ++round) {
        // The process id and the round give a name not used before in this run, so each round
        // starts without a schema. Letters, digits and underscores need no quoting in the SQL.
        const std::string database =
            "race_" + std::to_string(::getpid()) + "_" + std::to_string(round);
        {
            OtherSession admin;
            ASSERT_TRUE(admin.exec("CREATE DATABASE " + database));
        }
        std::string url = sharedPostgresCluster().url();
        // Swaps all that follows the last slash, so "…/name" becomes "…/race_123_0".
        url.replace(url.rfind('/') + 1, std::string::npos, database);
        const records::ServerAddress server = serverOf(url);
        std::atomic<int> ready{0};
        std::atomic<int> opened{0};
        // One slot for each station: the threads write to different strings and need no lock. The
        // lambda copies s, as the loop goes on changing it.
        std::vector<std::string> errors(8);
        std::vector<std::unique_ptr<QThread>> stations;
        for (int s = 0; s < 8; ++s) {
            stations.emplace_back(QThread::create([&, s] {
                // A starting gate: each thread counts itself in and spins until all eight are
                // there, so that their attempts to create the schema overlap.
                ++ready;
                while (ready.load() < 8) std::this_thread::yield();
                auto store = ReceiptStore::openServer(server, 5, errors[s]);
                if (store && store->save(records_test::sampleReceipt(batch_), errors[s])) ++opened;
            }));
            stations.back()->start();
        }
        for (const auto& station : stations) station->wait();
        stations.clear();
        EXPECT_EQ(opened.load(), 8) << "round " << round;
        for (const auto& e : errors) EXPECT_EQ(e, "") << "round " << round;
        // The stations' stores were local to their threads and closed with them. PostgreSQL
        // refuses to drop a database that still has connections.
        OtherSession admin;
        admin.exec("DROP DATABASE " + database);
    }
}

}  // namespace
