/*
 * Runs the receipt store against real SQLite files, each test in a temporary folder of its own
 * that is removed afterwards. Receipts are saved through one connection and mostly read back
 * through another, so the checks see what reached the file and not what a store object remembers.
 * The later tests put the same file under load: many threads sharing one store thread, many
 * connections opening a new file together, and a child process killed while it writes. The last
 * one follows rows through the streaming callback and checks which columns and bodies arrive. A
 * store must be closed before a test changes its file by other means.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "records/receipt_store.h"
#include "records/store_thread.h"
#include "tests/records/receipt_samples.h"

namespace {

using records::ReceiptStore;

class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/quellmark-records-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
        // The folder "nested" is not made here, so opening the store has to create it along with
        // the file.
        file_ = (folder_ / "nested" / "records.sqlite").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A failed open is recorded as a test failure but still returns null, because EXPECT does not
    // leave the function. Callers check the pointer before they use it.
    std::unique_ptr<ReceiptStore> open() {
        std::string error;
        auto store = ReceiptStore::openFile(file_, error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    std::filesystem::path folder_;
    std::string file_;
};

TEST_F(SqliteStoreTest, CreatesTheFileAndSchemaAndKeepsReceiptsAcrossOpens) {
    const records::Receipt receipt = records_test::sampleReceipt();
    {
        // The scope closes the first store, so what is read below comes from the file through a
        // new connection.
        auto store = open();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->schemaVersion(), records::kSchemaVersion);
        std::string error;
        ASSERT_TRUE(store->save(receipt, error)) << error;
        // The same UUID again changes nothing.
        ASSERT_TRUE(store->save(receipt, error)) << error;
    }
    auto store = open();
    ASSERT_NE(store, nullptr);
    std::string error;
    const auto all = store->list({}, error);
    // Two saves of one UUID leave one row, and both report success, so a caller may repeat a save
    // without checking first.
    ASSERT_EQ(all.size(), 1U) << error;
    EXPECT_EQ(all[0], receipt);
    EXPECT_EQ(store->find(receipt.uuid, error), receipt);
    EXPECT_FALSE(store->find("no-such-uuid", error).has_value());
}

TEST_F(SqliteStoreTest, FiltersAreBoundSoQuotesAndSqlInLabelsAreJustText) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    // If this label were pasted into a statement, its quote would end the string and the rest
    // would run as SQL. The count at the end of the test shows that the table survived.
    const std::string hostile = "o'k; DROP TABLE receipts; --";
    records::Receipt a = records_test::sampleReceipt(hostile, "slot' OR '1'='1");
    records::Receipt b = records_test::sampleReceipt("other", "slot-2");
    b.result = records::kResultFailed;
    // b starts a day before a although it is saved after it, so the cases that expect b first show
    // that the list is ordered by start time and not by insertion.
    b.started = "2026-12-20T10:00:00.000Z";
    a.started = "2026-12-21T10:00:00.000Z";
    std::string error;
    ASSERT_TRUE(store->saveAll({a, b}, error)) << error;

    struct Case {
        records::ListFilter filter;
        std::vector<std::string> uuids;
    };
    // By position the filter takes batch, earliest start, result, slot, latest start and station;
    // an empty field does not restrict. As the latest start, 2026-12-21 leaves out a, which began
    // at 10:00 that day, so a bare date does not reach to the end of its day. As the earliest
    // start the same date lets a in and leaves b out.
    const std::vector<Case> cases{
        {{hostile, {}, {}, {}, {}, {}}, {a.uuid}},
        {{{}, {}, {}, "slot' OR '1'='1", {}, {}}, {a.uuid}},
        {{{}, {}, "failed", {}, {}, {}}, {b.uuid}},
        {{{}, records::normalisedTime("2026-12-21"), {}, {}, {}, {}}, {a.uuid}},
        {{{}, records::normalisedTime("2026-12-20T09:00"), {}, {}, {}, {}}, {b.uuid, a.uuid}},
        {{{}, {}, {}, {}, records::normalisedTime("2026-12-21"), {}}, {b.uuid}},
        {{{}, {}, {}, {}, {}, "' OR 1=1 --"}, {}},
        {{{}, {}, {}, {}, {}, a.station}, {b.uuid, a.uuid}},
        {{"' OR 1=1 --", {}, {}, {}, {}, {}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> uuids;
        for (const auto& r : store->list(c.filter, error)) uuids.push_back(r.uuid);
        EXPECT_EQ(uuids, c.uuids) << error;
    }
    EXPECT_EQ(store->list({}, error).size(), 2U) << "the table is still there";
}

TEST_F(SqliteStoreTest, ADatabaseFromANewerVersionIsRefusedWithTheVersionFound) {
    { auto store = open(); }
    {
        // The handle lives in this block so that it is gone before removeDatabase; Qt warns and
        // leaves queries broken when a connection is removed while still in use. The query is a
        // temporary and ends before close for the same reason.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
        db.setDatabaseName(QString::fromStdString(file_));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec("UPDATE schema_version SET version = 7");
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    std::string error;
    EXPECT_EQ(ReceiptStore::openFile(file_, error), nullptr);
    EXPECT_NE(error.find("schema version 7"), std::string::npos) << error;
}

TEST_F(SqliteStoreTest, APlaceThatCannotHoldTheFileIsRefusedWithItsReason) {
    const std::filesystem::path blocker = folder_ / "blocker";
    std::ofstream(blocker) << "a file, not a folder";
    // Two different obstacles: the first path needs a folder where a regular file stands, the
    // second is itself a folder. The message has to name the path in both cases.
    for (const std::string& bad : {(blocker / "records.sqlite").string(), folder_.string()}) {
        std::string error;
        EXPECT_EQ(ReceiptStore::openFile(bad, error), nullptr) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST_F(SqliteStoreTest, StoreThreadTakesReceiptsFromManyThreads) {
    std::string error;
    auto thread = records::StoreThread::start(file_, error);
    ASSERT_NE(thread, nullptr) << error;
    std::vector<std::jthread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&thread] {
            for (int i = 0; i < 10; ++i) {
                const auto receipt = records_test::sampleReceipt();
                // The lambda borrows the receipt by reference, which holds only because run
                // returns after the work is done. The count below relies on the same rule.
                thread->run([&receipt](ReceiptStore& store) {
                    std::string e;
                    EXPECT_TRUE(store.save(receipt, e)) << e;
                });
            }
        });
    }
    // Clearing the vector destroys the jthreads, which joins them, so all 8 x 10 = 80 saves are
    // finished before the count. Each sample needs its own UUID, since a repeated one would add no
    // row.
    writers.clear();
    std::size_t count = 0;
    thread->run([&](ReceiptStore& store) { count = store.list({}, error).size(); });
    EXPECT_EQ(count, 80U);
}

// Stations, or the store and its forwarder, opening a fresh file at the same moment: each
// waits for the other's write instead of failing with "database is locked".
TEST_F(SqliteStoreTest, ConnectionsOpeningOneNewFileAtOnceAllGetIn) {
    std::atomic<int> saved{0};
    // QThreads: Qt SQL runs on them, and a QThread's data is Qt's to clean up, where a plain
    // std::thread's is left behind at its exit (the leak checker reports it).
    std::vector<std::unique_ptr<QThread>> stations;
    for (int t = 0; t < 8; ++t) {
        stations.emplace_back(QThread::create([this, &saved] {
            std::string error;
            auto store = ReceiptStore::openFile(file_, error);
            // Inside the lambda ASSERT only leaves the lambda, so the test goes on; a station that
            // failed to open shows up as a saved count below 8.
            ASSERT_NE(store, nullptr) << error;
            if (store->save(records_test::sampleReceipt(), error)) ++saved;
            EXPECT_TRUE(error.empty()) << error;
        }));
        stations.back()->start();
    }
    // The counter and the file are read only after every station has ended.
    for (const auto& station : stations) station->wait();
    stations.clear();
    EXPECT_EQ(saved.load(), 8);
    auto store = open();
    std::string error;
    EXPECT_EQ(store->list({}, error).size(), 8U);
}

// A writer killed at any moment leaves every receipt it committed whole and nothing of the
// one it was writing.
TEST_F(SqliteStoreTest, KillingTheWriterMidBatchLeavesOnlyWholeReceipts) {
    // The fork comes before this process opens the file, because an SQLite connection must not be
    // carried across a fork. Parent and child each open their own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto store = ReceiptStore::openFile(file_, error);
        // _exit skips the test framework's exit handlers and the fixture's TearDown, which belong
        // to the parent. The parent then sees a normal exit and not a signal, and its WIFSIGNALED
        // check fails.
        if (!store) ::_exit(1);
        for (int i = 0;; ++i) {
            records::Receipt r = records_test::sampleReceipt("batch", "slot-" + std::to_string(i));
            r.settingsAfter.append(64 * 1024, 'x');  // a large body, so a kill lands mid-write
            store->save(r, error);
        }
    }
    // Let it commit a number of receipts, then pull the plug.
    std::size_t seen = 0;
    // Stops at 20 receipts or after 200 waits of 20 ms, about 4 seconds of sleeping, so a stuck
    // child cannot hang the test.
    for (int wait = 0; wait < 200 && seen < 20; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto store = open();
        std::string error;
        if (store) seen = store->list({}, error).size();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's loop has no end of its own, so death by signal shows that it was still writing
    // when it was killed.
    ASSERT_TRUE(WIFSIGNALED(status));
    auto store = open();
    ASSERT_NE(store, nullptr);
    std::string error;
    const auto receipts = store->list({}, error);
    EXPECT_TRUE(error.empty()) << error;
    // The child may commit more between the last count and the kill, so seen is a lower bound and
    // not the exact number.
    EXPECT_GE(receipts.size(), seen);
    for (const auto& r : receipts) {
        // A half-written receipt would show here as a shorter body: each has the sample's settings
        // plus exactly 65536 added characters.
        EXPECT_EQ(r.settingsAfter.size(),
                  records_test::sampleReceipt().settingsAfter.size() + 64 * 1024);
        EXPECT_EQ(r.steps.size(), 2U);
    }
}

}  // namespace

namespace {

// Streaming reads exactly the parts asked for: a listing's line needs a failed receipt's body
// (its step and message) and no passing one's; JSON Lines need only the bodies, as stored.
TEST_F(SqliteStoreTest, RowsStreamWithThePartsAskedForAndBodiesAsStored) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    records::Receipt passed = records_test::sampleReceipt("b", "s1");
    records::Receipt failed = records_test::sampleReceipt("b", "s2");
    failed.result = records::kResultFailed;
    failed.failedStep = "apply";
    failed.message = "no reply";
    passed.started = "2026-12-21T06:00:00.000Z";
    // One second after the passing receipt, which fixes the order: rows[0] passed, rows[1] failed.
    failed.started = "2026-12-21T06:00:01.000Z";
    std::string error;
    ASSERT_TRUE(store->saveAll({passed, failed}, error)) << error;
    using Parts = ReceiptStore::Parts;
    for (const Parts parts : {Parts::Whole, Parts::ListLine, Parts::Body}) {
        std::vector<records::StoredRow> rows;
        ASSERT_TRUE(store->eachRow(
            {},
            [&](const records::StoredRow& row) {
                rows.push_back(row);
                return true;
            },
            error, parts))
            << error;
        ASSERT_EQ(rows.size(), 2U);
        EXPECT_EQ(rows[0].uuid, passed.uuid);
        EXPECT_EQ(rows[1].body, records::toJson(failed)) << static_cast<int>(parts);
        // Only ListLine leaves the body out, and only for the receipt that passed. The failed
        // one's body is checked above for all three choices.
        EXPECT_EQ(rows[0].body, parts == Parts::ListLine ? "" : records::toJson(passed));
        // Body promises no columns beyond what is compared above, so the receipt is rebuilt from
        // columns only for the other two.
        if (parts != Parts::Body) {
            const records::Receipt head = records::receiptFromColumns(rows[0]);
            EXPECT_EQ(head.slot, "s1");
            EXPECT_EQ(head.started, passed.started);
            EXPECT_EQ(head.result, records::kResultOk);
            ASSERT_TRUE(head.readerAfter.has_value());
            EXPECT_EQ(head.readerAfter->model, passed.readerAfter->model);
            EXPECT_EQ(head.readerAfter->version, passed.readerAfter->version);
        }
    }
    // A stop asked for by the caller ends the stream.
    int seen = 0;
    // The callback returns false on its first row, since 1 < 1 does not hold. eachRow still
    // returns true: a stop by the caller is not an error.
    EXPECT_TRUE(store->eachRow({}, [&](const records::StoredRow&) { return ++seen < 1; }, error));
    EXPECT_EQ(seen, 1);
}

}  // namespace
