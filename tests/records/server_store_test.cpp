/*
 * Checks the way of a receipt from a station's SQLite file to a PostgreSQL server and back. The
 * tests save receipts in a local store, send them with pushOnce, pushWaiting or a Forwarder, and
 * read the server through a store of its own to compare. All share one cluster, so tests that
 * count rows there use a batch label with a fresh uuid. Two of them change the cluster itself, by
 * a constraint and by a stop, and have to undo that before they end, or later tests would fail.
 */
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "records/forwarder.h"
#include "records/receipt_store.h"
#include "tests/records/receipt_samples.h"
#include "tests/support/postgres_cluster.h"

namespace {

using quellmark::test::PostgresCluster;
using quellmark::test::sharedPostgresCluster;
using records::ReceiptStore;

records::ServerAddress serverOf(const std::string& url) {
    std::string error;
    auto server = records::parseServerUrl(url, error);
    EXPECT_TRUE(server.has_value()) << error;
    return *server;
}

// Holds the server's address and a temporary folder for station files. Stores are opened by the
// tests themselves, so one test can have two stations or reopen the server at will.
class ServerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        PostgresCluster& cluster = sharedPostgresCluster();
        // Skipping leaves folder_ empty, and TearDown, which runs all the same, then has nothing
        // to remove.
        if (!cluster.error().empty()) GTEST_SKIP() << cluster.error();
        server_ = serverOf(cluster.url());
        char name[] = "/tmp/quellmark-station-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // Each name is a separate station file in the test's folder. The caller owns the store and
    // must let it go before TearDown deletes the folder, as a local variable does.
    std::unique_ptr<ReceiptStore> local(const std::string& name) {
        std::string error;
        auto store = ReceiptStore::openFile((folder_ / name).string(), error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }
    // Each call opens a new connection, so what is read back does not depend on the state of one
    // used earlier.
    std::unique_ptr<ReceiptStore> remote() {
        std::string error;
        auto store = ReceiptStore::openServer(server_, 3, error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }
    std::size_t countOnServer(const std::string& batch) {
        std::string error;
        // The temporary store lives until the end of the whole expression, long enough for list()
        // and size().
        return remote()->list({batch, {}, {}, {}, {}, {}}, error).size();
    }

    // A statement on the server outside the store (a constraint the test adds or drops).
    bool onServer(const std::string& sql) {
        bool done = false;
        {
            // The inner block destroys the handle and the query before removeDatabase, which Qt
            // requires. The fixed name can then be used again by the next call.
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "raw");
            db.setHostName("127.0.0.1");
            db.setPort(sharedPostgresCluster().port());
            db.setDatabaseName("postgres");
            db.setUserName(PostgresCluster::kUser);
            db.setPassword(PostgresCluster::kPassword);
            // The statement runs only if the connection opened, so false stands for either failure
            // and the tests' ASSERT_TRUE covers both.
            done = db.open() && QSqlQuery(db).exec(QString::fromStdString(sql));
            db.close();
        }
        QSqlDatabase::removeDatabase("raw");
        return done;
    }

    records::ServerAddress server_;
    std::filesystem::path folder_;
};

// Texts an array literal gives meaning to (quotes, backslashes, braces, commas, NULL) and
// others: every one arrives as the station stored it, body and columns alike.
TEST_F(ServerStoreTest, EveryTextArrivesAsTheStationStoredIt) {
    const std::string batch = "texts " + records::newUuid();
    auto station = local("s.sqlite");
    std::string error;
    std::vector<records::Receipt> written;
    for (const std::string& text : {std::string("a\"b"), std::string("back\\slash\\"),
                                    std::string("{x,y}"), std::string("NULL"), std::string(""),
                                    std::string("\\\""), std::string("中國 tab\tline\r\nend"),
                                    std::string(" spaced "), std::string("it's")}) {
        // The text goes into the slot and into three more fields, so each value is tried in
        // several columns and inside the body at the same time.
        records::Receipt r = records_test::sampleReceipt(batch, text);
        r.operatorName = text;
        r.message = text;
        r.adapterSerial = text;
        written.push_back(r);
    }
    // Index 3 is the text "NULL" and now also lacks a serial, index 4 is the empty text and lacks
    // its readers. Absent values thus stand beside the texts they could be mistaken for.
    written[3].adapterSerial.reset();
    written[4].readerAfter.reset();
    written[4].readerBefore.reset();
    ASSERT_TRUE(station->saveAll(written, error)) << error;
    const auto pushed = records::pushOnce(*station, server_, 3);
    ASSERT_TRUE(pushed.error.empty()) << pushed.error;
    EXPECT_EQ(pushed.sent, static_cast<int>(written.size()));
    auto server = remote();
    std::vector<records::StoredRow> there;
    // Reads rows as they are stored, not as parsed receipts, so that the body can be compared
    // character by character with the station's.
    ASSERT_TRUE(server->eachRow({batch, {}, {}, {}},
                                [&](const records::StoredRow& row) {
                                    there.push_back(row);
                                    return true;
                                },
                                error))
        << error;
    std::vector<records::StoredRow> here;
    ASSERT_TRUE(station->eachRow({batch, {}, {}, {}},
                                 [&](const records::StoredRow& row) {
                                     here.push_back(row);
                                     return true;
                                 },
                                 error))
        << error;
    // The sizes must agree before the loop uses one index for both lists. Pairing by index also
    // relies on both stores giving the rows in the same order.
    ASSERT_EQ(there.size(), here.size());
    for (std::size_t i = 0; i < here.size(); ++i) {
        EXPECT_EQ(there[i].body, here[i].body);
        EXPECT_EQ(there[i].slot, here[i].slot);
        EXPECT_EQ(there[i].adapterSerial, here[i].adapterSerial);
        EXPECT_EQ(there[i].readerModel, here[i].readerModel);
        EXPECT_EQ(there[i].operatorName, here[i].operatorName);
    }
    // Compares the parsed receipt too. A uuid that is not found gives an empty optional, which is
    // unequal to any receipt and so fails here.
    for (const auto& r : written) EXPECT_EQ(server->find(r.uuid, error), r) << r.slot;
}

// The server refuses one receipt of a batch: none of that batch counts as sent, the batches
// before it do; the next push sends it again and the server ends with each receipt once.
TEST_F(ServerStoreTest, ABatchRefusedPartWayIsNotCountedSentAndGoesAgainWithoutDuplicates) {
    const std::string batch = "refused " + records::newUuid();
    const std::string refusedSlot = "refused-" + records::newUuid();
    auto station = local("s.sqlite");
    std::string error;
    std::vector<records::Receipt> written;
    for (int i = 0; i < 7; ++i) {
        records::Receipt r =
            records_test::sampleReceipt(batch, i == 5 ? refusedSlot : "slot-" + std::to_string(i));
        // Start times one second apart, 06:00:00 to 06:00:06, give the receipts a definite order
        // for the comparison by index at the end.
        r.started = "2026-12-21T06:00:0" + std::to_string(i) + ".000Z";
        written.push_back(r);
        ASSERT_TRUE(station->save(r, error)) << error;
    }
    // The first three were sent before.
    auto server = remote();
    // Saved straight into the server's store, past the station, which therefore has no mark of it
    // and still counts all seven as waiting.
    ASSERT_TRUE(server->saveAll({written[0], written[1], written[2]}, error)) << error;
    // Adding a constraint also checks the rows already in the table. The slot's name holds a fresh
    // uuid, so no earlier row can break it.
    ASSERT_TRUE(onServer("ALTER TABLE receipts ADD CONSTRAINT refuse_one CHECK (slot <> '" +
                         refusedSlot + "')"));
    // Batches of 2: [0 1] [2 3] [4 5] [6]; the third is refused at its second row.
    const auto refused = records::pushWaiting(*station, *server, server_.redacted(), 2);
    EXPECT_FALSE(refused.error.empty());
    // Receipts 0 to 3 count as sent, though 0 to 2 were on the server before: sending a receipt
    // that is already there is a success. Receipts 4, 5 and 6 wait.
    EXPECT_EQ(refused.sent, 4);
    EXPECT_EQ(refused.waiting, 3);
    // Without the rollback of the third batch this would be 5, as receipt 4 was acceptable and
    // only 5 was refused.
    EXPECT_EQ(countOnServer(batch), 4U) << "nothing of the refused batch is kept";
    // The table is shared by all tests, so the constraint must not outlast this one. The push that
    // follows needs it gone as well.
    ASSERT_TRUE(onServer("ALTER TABLE receipts DROP CONSTRAINT refuse_one"));
    const auto again = records::pushWaiting(*station, *server, server_.redacted(), 2);
    EXPECT_TRUE(again.error.empty()) << again.error;
    // The mark stood after receipt 3, so this push takes [4 5] and [6].
    EXPECT_EQ(again.sent, 3);
    EXPECT_EQ(again.waiting, 0);
    // From here on the name means this list and hides the fixture's method of the same name.
    const auto onServer = remote()->list({batch, {}, {}, {}}, error);
    ASSERT_EQ(onServer.size(), written.size()) << error;
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(onServer[i], written[i]);
}

TEST_F(ServerStoreTest, TwoStationsForwardToOneServerAndSendingAgainChangesNothing) {
    const std::string batch = "two-stations " + records::newUuid();
    auto station1 = local("one.sqlite");
    auto station2 = local("two.sqlite");
    std::string error;
    std::vector<records::Receipt> written;
    for (int i = 0; i < 5; ++i) {
        written.push_back(records_test::sampleReceipt(batch, "slot-" + std::to_string(i)));
        // Even numbers go to the first station and odd ones to the second, three and two receipts,
        // all under one batch label.
        ReceiptStore& station = i % 2 == 0 ? *station1 : *station2;
        ASSERT_TRUE(station.save(written.back(), error)) << error;
    }
    for (ReceiptStore* station : {station1.get(), station2.get()}) {
        const auto pushed = records::pushOnce(*station, server_, 3);
        EXPECT_TRUE(pushed.error.empty()) << pushed.error;
        EXPECT_EQ(pushed.waiting, 0);
        // Again: nothing waits, nothing is sent.
        EXPECT_EQ(records::pushOnce(*station, server_, 3).sent, 0);
    }
    // A station whose marks were lost sends everything again: the server keeps one of each.
    auto server = remote();
    // Stands in for the lost marks by saving all five into the server's store a second time. The
    // list must still have five entries, each equal to what was written.
    ASSERT_TRUE(server->saveAll(written, error)) << error;
    const auto listed = server->list({batch, {}, {}, {}, {}, {}}, error);
    ASSERT_EQ(listed.size(), written.size()) << error;
    for (const auto& r : written) EXPECT_EQ(server->find(r.uuid, error), r);
}

TEST_F(ServerStoreTest, AHostileBatchLabelIsStoredAndListedBackAsText) {
    const std::string batch = "o'k; DROP TABLE receipts; -- " + records::newUuid();
    auto station = local("s.sqlite");
    std::string error;
    const records::Receipt receipt = records_test::sampleReceipt(batch, "a'b");
    ASSERT_TRUE(station->save(receipt, error)) << error;
    EXPECT_TRUE(records::pushOnce(*station, server_, 3).error.empty());
    // The quotes now go through the search as well, in the batch and in the slot. One hit shows
    // that both were matched as plain values and that the table still exists.
    const auto listed = remote()->list({batch, {}, {}, "a'b", {}, {}}, error);
    ASSERT_EQ(listed.size(), 1U) << error;
    EXPECT_EQ(listed[0], receipt);
}

TEST_F(ServerStoreTest, WrongPasswordOrUnknownHostLeavesReceiptsWaitingAndNeverShowsThePassword) {
    auto station = local("s.sqlite");
    std::string error;
    ASSERT_TRUE(station->save(records_test::sampleReceipt(), error)) << error;
    PostgresCluster& cluster = sharedPostgresCluster();
    const std::string wrongPassword = "not-the-Password-42";
    std::string url = cluster.url(false);
    // Puts the password after the user name, turning "user@host" into "user:password@host".
    url.insert(url.find('@'), ":" + wrongPassword);
    // The first address reaches the server and is refused there, the second fails at the name
    // lookup, since the .invalid domain is reserved and never resolves. Each error text comes from
    // a different stage, and both are searched for the password.
    for (const std::string& bad : {url, std::string("postgresql://quellmark:") + wrongPassword +
                                            "@no-such-host.invalid/postgres"}) {
        const auto pushed = records::pushOnce(*station, serverOf(bad), 2);
        EXPECT_FALSE(pushed.error.empty());
        // Still one on the second pass: neither failure marks the receipt as sent.
        EXPECT_EQ(pushed.waiting, 1);
        EXPECT_EQ(pushed.error.find(wrongPassword), std::string::npos) << pushed.error;
    }
}

// The server goes away in the middle of a batch: the line goes on, receipts wait, and once
// it is back every one of them arrives exactly once.
TEST_F(ServerStoreTest, ServerStoppedMidBatchGetsEveryReceiptOnceWhenBack) {
    PostgresCluster& cluster = sharedPostgresCluster();
    const std::string batch = "mid-batch " + records::newUuid();
    const std::string file = (folder_ / "station.sqlite").string();
    // Declared outside the block, because the forwarder's callback writes to them and they have to
    // outlive it.
    std::mutex mutex;
    std::vector<std::string> said;
    std::set<std::string> uuids;
    {
        std::string error;
        auto station = ReceiptStore::openFile(file, error);
        ASSERT_NE(station, nullptr) << error;
        // Takes the file's path and not the store, so the test can go on saving through its own
        // station while the forwarder sends.
        records::Forwarder forwarder(file, server_, 2, [&](const std::string& line) {
            const std::lock_guard lock(mutex);
            said.push_back(line);
        });
        // Pokes after every single receipt, as a running line would, so sending may start while
        // others are still being saved.
        const auto provision = [&](int count) {
            for (int i = 0; i < count; ++i) {
                records::Receipt r =
                    records_test::sampleReceipt(batch, "slot-" + std::to_string(i));
                ASSERT_TRUE(station->save(r, error)) << error;
                uuids.insert(r.uuid);
                forwarder.poke();
            }
        };
        provision(4);
        // All four are on the server before the stop, so the six that follow are the only ones
        // waiting.
        EXPECT_EQ(forwarder.settle().waiting, 0);
        ASSERT_TRUE(cluster.stop()) << cluster.error();
        provision(6);
        const auto away = forwarder.settle();
        EXPECT_FALSE(away.error.empty());
        EXPECT_EQ(away.waiting, 6);
        // A second failed attempt while the server is away. It must not add another line, which
        // the count of two further down checks.
        forwarder.poke();
        EXPECT_EQ(forwarder.settle().waiting, 6);
        ASSERT_TRUE(cluster.start()) << cluster.error();
        // No poke comes after the start, so settle has to see the six receipts through without a
        // new one to set things off.
        const auto back = forwarder.settle();
        EXPECT_TRUE(back.error.empty()) << back.error;
        EXPECT_EQ(back.waiting, 0);
    }
    {
        const std::lock_guard lock(mutex);
        ASSERT_EQ(said.size(), 2U) << "once away, once back";
        EXPECT_NE(said[0].find("receipts wait"), std::string::npos) << said[0];
        for (const auto& line : said) {
            EXPECT_EQ(line.find(PostgresCluster::kPassword), std::string::npos) << line;
        }
    }
    std::string error;
    const auto onServer = remote()->list({batch, {}, {}, {}, {}, {}}, error);
    // Ten are expected, 4 and 6. The list's size is compared first because the set built below
    // would swallow a duplicate.
    ASSERT_EQ(onServer.size(), uuids.size()) << error;
    std::set<std::string> arrived;
    for (const auto& r : onServer) arrived.insert(r.uuid);
    EXPECT_EQ(arrived, uuids);
}

TEST_F(ServerStoreTest, PasswordComesFromTheEnvironmentWhenTheUrlHasNone) {
    auto station = local("s.sqlite");
    std::string error;
    ASSERT_TRUE(station->save(records_test::sampleReceipt(), error)) << error;
    const records::ServerAddress withoutPassword = serverOf(sharedPostgresCluster().url(false));
    ::setenv("PGPASSWORD", PostgresCluster::kPassword, 1);
    // PGPASSWORD is the variable PostgreSQL's client library reads. It holds for the whole
    // process, so it is set for this one call and removed straight after, or later tests without a
    // password in the URL would pick it up.
    const auto pushed = records::pushOnce(*station, withoutPassword, 3);
    ::unsetenv("PGPASSWORD");
    EXPECT_TRUE(pushed.error.empty()) << pushed.error;
    EXPECT_EQ(pushed.waiting, 0);
}

}  // namespace
