// SPDX-License-Identifier: Apache-2.0
// The station's SQLite file under faults: a damaged body, damaged pages, a foreign database, a
// folder that is not there, a lock held by another program, the file deleted under the store,
// a full disk. Each ends with the receipts counted: none lost, none twice.

#include <sys/mount.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/receipt_store.h"
#include "records/store_thread.h"
#include "tests/records/receipt_samples.h"

namespace {

namespace fs = std::filesystem;
using records::ReceiptStore;
using records::StoreThread;

// Reads in binary mode, so two calls can be compared byte for byte.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Another program's connection to the file, on the test's thread.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& file) {
        db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
        db_.setDatabaseName(QString::fromStdString(file));
        EXPECT_TRUE(db_.open());
    }
    // The order matters: the member handle must be emptied before removeDatabase, or Qt still
    // counts the connection as in use.
    ~OtherProgram() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    // The query ends with the call, but a transaction begun here belongs to the connection. A
    // BEGIN IMMEDIATE therefore keeps its lock until a later ROLLBACK or the destructor.
    bool exec(const char* statement) {
        QSqlQuery query(db_);
        return query.exec(statement);
    }

private:
    // The connection name is fixed, and Qt replaces a connection when its name is added again, so
    // only one of these objects may exist at a time.
    QString name_ = "other-program";
    QSqlDatabase db_;
};

class StoreFaults : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellmark-store-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
        file_ = (folder_ / "records.sqlite").string();
    }
    void TearDown() override {
        // The mount has to go first, because a folder with a file system mounted on it cannot be
        // removed. MNT_DETACH works even if something still has a file open there.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
        fs::remove_all(folder_);
    }

    // Every receipt in the file now at the path, counted by UUID.
    std::map<std::string, int> counted() {
        // Goes through a fresh connection, so receipts held only in a store's memory are not
        // counted. A receipt that cannot be read or a failed open is reported as a test failure.
        std::map<std::string, int> counts;
        std::string error;
        auto store = ReceiptStore::openFile(file_, error);
        EXPECT_NE(store, nullptr) << error;
        if (!store) return counts;
        for (const auto& r : store->list({}, error)) ++counts[r.uuid];
        EXPECT_TRUE(error.empty()) << error;
        return counts;
    }
    // The expected side for counted: the maps are equal only if each of these receipts is in the
    // file exactly once and no other is there.
    static std::map<std::string, int> onceEach(const std::vector<records::Receipt>& receipts) {
        std::map<std::string, int> counts;
        for (const auto& r : receipts) counts[r.uuid] = 1;
        return counts;
    }

    fs::path folder_;
    std::string file_;
    bool mounted_ = false;
};

TEST_F(StoreFaults, ABodyCutShortIsSetAsideNamedAndHoldsNothingElseBack) {
    std::vector<records::Receipt> receipts;
    {
        std::string error;
        auto store = ReceiptStore::openFile(file_, error);
        ASSERT_NE(store, nullptr) << error;
        for (int k = 0; k < 24; ++k) receipts.push_back(records_test::sampleReceipt());
        ASSERT_TRUE(store->saveAll(receipts, error)) << error;
    }
    const std::string cut = receipts[7].uuid;
    {
        OtherProgram other(file_);
        // Only the body is cut, to its first 60 characters; the row and its other columns stay, so
        // the UUID can still be named.
        const std::string statement =
            "UPDATE receipts SET body = substr(body, 1, 60) WHERE uuid = '" + cut + "'";
        ASSERT_TRUE(other.exec(statement.c_str()));
    }
    std::string error;
    auto store = ReceiptStore::openFile(file_, error, records::OpenFor::Reading);
    ASSERT_NE(store, nullptr) << error;
    std::vector<records::DamagedReceipt> damaged;
    const auto listed = store->list({}, error, &damaged);
    EXPECT_TRUE(error.empty()) << error;
    // 24 saved less the one cut. The damaged row goes to the separate list and does not fail the
    // call, so error stays empty.
    EXPECT_EQ(listed.size(), 23U);
    ASSERT_EQ(damaged.size(), 1U);
    EXPECT_EQ(damaged[0].uuid, cut);
    EXPECT_NE(damaged[0].why.find("cut short"), std::string::npos) << damaged[0].why;
    EXPECT_EQ(store->damaged(error), damaged);
    error.clear();
    // An empty result alone would look like a receipt that was never stored; the error text tells
    // the caller that it is there but damaged.
    EXPECT_FALSE(store->find(cut, error).has_value());
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    error.clear();
    EXPECT_TRUE(store->find(receipts[8].uuid, error).has_value()) << error;
}

TEST_F(StoreFaults, DamagedPagesAreRefusedAtOpenWithTheReason) {
    {
        std::string error;
        auto store = ReceiptStore::openFile(file_, error);
        ASSERT_NE(store, nullptr) << error;
        for (int k = 0; k < 25; ++k) {
            records::Receipt r = records_test::sampleReceipt();
            // With 3000 characters added to each, 25 receipts take more than 75000 bytes, which is
            // above the 65536 asked for below. That leaves enough pages for the middle one to lie
            // well away from the file header.
            r.settingsAfter.append(3000, 'x');
            ASSERT_TRUE(store->save(r, error)) << error;
        }
    }
    const auto size = fs::file_size(file_);
    ASSERT_GT(size, 16U * 4096U);
    {
        // Opened for reading and writing together, because writing alone would empty the file
        // first.
        std::fstream file(file_, std::ios::in | std::ios::out | std::ios::binary);
        // Rounds down to the start of a 4096-byte block near the middle: a file of 81920 bytes has
        // 20 blocks, so the write starts at 10 x 4096 = 40960 and replaces that block whole.
        file.seekp(static_cast<std::streamoff>((size / 4096 / 2) * 4096));
        const std::string garbage(4096, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    std::string error;
    EXPECT_EQ(ReceiptStore::openFile(file_, error), nullptr);
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

TEST_F(StoreFaults, AForeignDatabaseIsRefusedAndLeftExactlyAsFound) {
    {
        OtherProgram other(file_);
        ASSERT_TRUE(other.exec("CREATE TABLE customers (name TEXT)"));
        ASSERT_TRUE(other.exec("INSERT INTO customers VALUES ('Ada')"));
    }
    const std::string before = readBytes(file_);
    std::string error;
    // Opening for writing is the harder case, since that is where a schema or a journal mode would
    // be set; the file must be recognised as foreign before either happens.
    for (const auto purpose : {records::OpenFor::Writing, records::OpenFor::Reading}) {
        EXPECT_EQ(ReceiptStore::openFile(file_, error, purpose), nullptr);
        EXPECT_NE(error.find("not a Quellmark records file"), std::string::npos) << error;
    }
    // Switching a database to write-ahead logging changes bytes in its header, so even that much
    // would show here.
    EXPECT_EQ(readBytes(file_), before);  // the journal mode byte included
    EXPECT_FALSE(fs::exists(file_ + "-wal"));
}

TEST_F(StoreFaults, ReadingAPathWhoseFolderIsNotThereCreatesNothing) {
    const fs::path typo = folder_ / "typo" / "dir" / "x.sqlite";
    std::string error;
    EXPECT_EQ(ReceiptStore::openFile(typo.string(), error, records::OpenFor::Reading), nullptr);
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
    // Checks the topmost missing folder, so a partly created path would be noticed too.
    EXPECT_FALSE(fs::exists(folder_ / "typo"));
}

TEST_F(StoreFaults, ALockHeldByAnotherProgramIsWaitedOutOrTheReceiptKeptUntilItGoes) {
    std::string error;
    auto store = StoreThread::start(file_, error, {}, std::chrono::seconds{30});
    ASSERT_NE(store, nullptr) << error;
    std::vector<records::Receipt> receipts{records_test::sampleReceipt()};
    ASSERT_TRUE(store->keep(receipts[0], error)) << error;

    auto other = std::make_unique<OtherProgram>(file_);
    // IMMEDIATE takes the write lock at once, without waiting for a first write, so the file is
    // locked as soon as this returns.
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    // Released two seconds into the wait: the check waits it out.
    bool ready = false;
    std::string readyError;
    // ready blocks while the lock is held, and the lock can only be released from this thread,
    // which owns the other connection. The check therefore needs a thread of its own.
    std::unique_ptr<QThread> check(QThread::create([&] { ready = store->ready(readyError); }));
    check->start();
    std::this_thread::sleep_for(std::chrono::seconds{2});
    ASSERT_TRUE(other->exec("ROLLBACK"));
    // The lambda writes ready and readyError, so they may be read only after this wait.
    check->wait();
    EXPECT_TRUE(ready) << readyError;

    // Held past the busy time-out: the receipt is kept in memory, then stored once it goes.
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    receipts.push_back(records_test::sampleReceipt());
    // This call blocks the thread that holds the lock, so nothing can release it meanwhile, and
    // keep has to give up by itself. False means not yet in the file; the receipt is not lost.
    EXPECT_FALSE(store->keep(receipts[1], error));
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    EXPECT_EQ(store->unsaved().size(), 1U);
    ASSERT_TRUE(other->exec("ROLLBACK"));
    other.reset();
    // ready also writes out what was kept in memory, which is why unsaved is empty right after it.
    EXPECT_TRUE(store->ready(error)) << error;
    EXPECT_TRUE(store->unsaved().empty());
    // Ends the store thread before the file is counted, so the count covers everything it was
    // going to write.
    store.reset();
    EXPECT_EQ(counted(), onceEach(receipts));
}

TEST_F(StoreFaults, AShortLockWaitGivesUpWithTheReason) {
    std::string error;
    // With a wait of 100 ms and a lock that is released only after the check, ready has to fail.
    auto store = StoreThread::start(file_, error, {}, std::chrono::milliseconds{100});
    ASSERT_NE(store, nullptr) << error;
    OtherProgram other(file_);
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    EXPECT_FALSE(store->ready(error));
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    ASSERT_TRUE(other.exec("ROLLBACK"));
}

TEST_F(StoreFaults, TheFileDeletedUnderTheStoreIsMadeAnewAndTheNextReceiptsGoThere) {
    // Declared before the store, so it outlives the callback that adds to it.
    std::vector<std::string> said;
    std::string error;
    auto store =
        StoreThread::start(file_, error, [&](const std::string& line) { said.push_back(line); });
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(store->keep(records_test::sampleReceipt(), error)) << error;
    // The empty ending is the database itself. On Linux a deleted file stays usable through
    // handles already open, so without a check the store could go on writing to a file that no
    // longer has a name.
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(file_ + end);
    // A run checks first, so it would never set up a reader whose receipt would vanish.
    EXPECT_TRUE(store->ready(error)) << error;
    // One deletion gives one message, even though the store has to make the file anew.
    ASSERT_EQ(said.size(), 1U);
    EXPECT_NE(said[0].find("deleted or replaced"), std::string::npos) << said[0];
    const std::vector<records::Receipt> after{records_test::sampleReceipt(),
                                              records_test::sampleReceipt()};
    for (const auto& r : after) EXPECT_TRUE(store->keep(r, error)) << error;
    // Deleted once more between the check and the receipt: it still lands in the file.
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(file_ + end);
    const records::Receipt last = records_test::sampleReceipt();
    EXPECT_TRUE(store->keep(last, error)) << error;
    store.reset();
    // The first receipt went with the first deletion and the two in after with the second, so only
    // the last one is left to count.
    EXPECT_EQ(counted(), onceEach({last}));
    EXPECT_EQ(said.size(), 2U);
}

TEST_F(StoreFaults, AFullDiskStopsRunsKeepsTheReceiptAndStoresItOnceThereIsRoom) {
    // Mounted over the test's own folder, so the records file lives on a 4 MB disk that can be
    // filled without touching the real one.
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4m") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    }
    // Set only after the mount succeeded, so TearDown does not try to unmount a folder that was
    // never mounted.
    mounted_ = true;
    std::string error;
    auto store = StoreThread::start(file_, error);
    ASSERT_NE(store, nullptr) << error;
    std::vector<records::Receipt> receipts{records_test::sampleReceipt()};
    ASSERT_TRUE(store->keep(receipts[0], error)) << error;
    EXPECT_TRUE(store->ready(error)) << error;
    {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        // Writes 64 KiB blocks until one fails, which is the sign that the disk is full. The block
        // scope then closes the filler.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    EXPECT_FALSE(store->ready(error));
    EXPECT_NE(error.find("no room"), std::string::npos) << error;
    // A receipt of a run already under way: stored if a page is free, else kept in memory.
    records::Receipt big = records_test::sampleReceipt();
    // 256 KiB makes it unlikely that the receipt fits into pages the database already has free.
    big.settingsAfter.append(256 * 1024, 'x');
    receipts.push_back(big);
    // Both outcomes are allowed here, but a refusal must give a reason and keep exactly this one
    // receipt in memory.
    if (!store->keep(big, error)) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(store->unsaved().size(), 1U);
    }
    fs::remove(folder_ / "filler");
    // Removing the filler gives the room back, and this check stores the waiting receipt. The
    // count below shows that it was not stored a second time if keep had already succeeded.
    EXPECT_TRUE(store->ready(error)) << error;
    EXPECT_TRUE(store->unsaved().empty());
    store.reset();
    EXPECT_EQ(counted(), onceEach(receipts));
}

}  // namespace
