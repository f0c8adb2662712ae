// A station's file of the first schema (receipts and the `forwarded` table of what was sent)
// brought to the current one in place: what was sent stays sent, what waited still waits, and a
// migration killed at any moment leaves the file as it was or migrated, never between.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "records/receipt_store.h"
#include "tests/records/receipt_samples.h"

namespace {

namespace fs = std::filesystem;
using records::ReceiptStore;

// The first schema as version 1 wrote it.
constexpr const char* kFirstSchema[] = {
    "CREATE TABLE schema_version (version INTEGER NOT NULL)",
    "INSERT INTO schema_version (version) VALUES (1)",
    "CREATE TABLE receipts (uuid TEXT PRIMARY KEY, station TEXT NOT NULL, operator TEXT NOT NULL,"
    " batch TEXT NOT NULL, slot TEXT NOT NULL, port TEXT NOT NULL, started TEXT NOT NULL,"
    " ended TEXT NOT NULL, result TEXT NOT NULL, adapter_serial TEXT, reader_address BIGINT,"
    " reader_model BIGINT, reader_version BIGINT, body TEXT NOT NULL)",
    "CREATE INDEX receipts_batch_slot ON receipts (batch, slot)",
    "CREATE INDEX receipts_started ON receipts (started)",
    "CREATE TABLE forwarded (uuid TEXT NOT NULL, destination TEXT NOT NULL,"
    " PRIMARY KEY (uuid, destination))",
};

// A raw connection to the file, for what the store itself does not show.
class RawFile {
public:
    explicit RawFile(const std::string& file) : name_("raw-" + std::to_string(next_++)) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", QString::fromStdString(name_));
        db.setDatabaseName(QString::fromStdString(file));
        EXPECT_TRUE(db.open());
    }
    ~RawFile() {
        QSqlDatabase::database(QString::fromStdString(name_), false).close();
        QSqlDatabase::removeDatabase(QString::fromStdString(name_));
    }
    QSqlDatabase db() const { return QSqlDatabase::database(QString::fromStdString(name_)); }
    bool exec(const QString& sql) {
        QSqlQuery query(db());
        return query.exec(sql);
    }
    long long number(const QString& sql) {
        QSqlQuery query(db());
        if (!query.exec(sql) || !query.next()) return -1;
        return query.value(0).toLongLong();
    }

private:
    static inline int next_ = 0;
    std::string name_;
};

std::string at(int second) {
    const auto two = [](int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); };
    return "2026-12-21T06:" + two(second / 60 % 60) + ":" + two(second % 60) + ".000Z";
}

// The receipt `i` of a first-schema file: started `i` seconds into the morning.
records::Receipt numbered(int i) {
    records::Receipt r = records_test::sampleReceipt("b", "slot-" + std::to_string(i));
    r.started = at(i);
    return r;
}

void insertFirstSchemaRow(RawFile& raw, const records::Receipt& r) {
    QSqlQuery query(raw.db());
    query.prepare(
        "INSERT INTO receipts (uuid, station, operator, batch, slot, port, started, ended, result,"
        " adapter_serial, reader_address, reader_model, reader_version, body)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const QVariant& v :
         {QVariant(QString::fromStdString(r.uuid)), QVariant("bench-2"), QVariant("mia"),
          QVariant(QString::fromStdString(r.batch)), QVariant(QString::fromStdString(r.slot)),
          QVariant("/dev/ttyUSB0"), QVariant(QString::fromStdString(r.started)),
          QVariant(QString::fromStdString(r.ended)), QVariant(QString::fromStdString(r.result)),
          QVariant("A10K3Z9Q"), QVariant(1), QVariant(19), QVariant(0x31),
          QVariant(QString::fromStdString(records::toJson(r)))}) {
        query.addBindValue(v);
    }
    ASSERT_TRUE(query.exec());
}

void markSentInFirstSchema(RawFile& raw, const std::string& uuid, const std::string& destination) {
    QSqlQuery query(raw.db());
    query.prepare("INSERT INTO forwarded (uuid, destination) VALUES (?, ?)");
    query.addBindValue(QString::fromStdString(uuid));
    query.addBindValue(QString::fromStdString(destination));
    ASSERT_TRUE(query.exec());
}

std::vector<std::string> uuidsOf(const std::vector<records::StoredRow>& rows) {
    std::vector<std::string> uuids;
    for (const auto& row : rows) uuids.push_back(row.uuid);
    return uuids;
}

class SchemaMigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quellmark-migration-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
        file_ = (folder_ / "station.sqlite").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::string file_;
};

TEST_F(SchemaMigrationTest, AFirstSchemaFileKeepsItsSentReceiptsSentAndSendsOnlyWhatWaited) {
    const std::string a = "postgresql://quellmark@a/records";
    const std::string b = "postgresql://quellmark@b/records";
    std::vector<records::Receipt> receipts;
    {
        RawFile raw(file_);
        for (const char* statement : kFirstSchema) ASSERT_TRUE(raw.exec(statement)) << statement;
        // Written out of order: the order of sending is the order of starting.
        receipts.resize(6);
        for (int i : {3, 0, 4, 1, 2, 5}) {
            receipts[i] = numbered(i);
            insertFirstSchemaRow(raw, receipts[i]);
        }
        // a had 0, 1 and 3 (a gap at 2); b had everything.
        for (int i : {0, 1, 3}) markSentInFirstSchema(raw, receipts[i].uuid, a);
        for (const auto& r : receipts) markSentInFirstSchema(raw, r.uuid, b);
    }
    std::string error;
    auto store = ReceiptStore::openFile(file_, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(store->schemaVersion(), 2);
    EXPECT_EQ(store->waitingCount(a, error), 3) << error;
    EXPECT_EQ(store->waitingCount(b, error), 0) << error;
    EXPECT_EQ(store->waitingCount("postgresql://quellmark@new/records", error), 6) << error;
    const auto waiting = store->waiting(a, 10, error);
    EXPECT_EQ(uuidsOf(waiting),
              (std::vector<std::string>{receipts[2].uuid, receipts[4].uuid, receipts[5].uuid}));
    // The bodies as version 1 stored them.
    ASSERT_EQ(waiting.size(), 3U);
    EXPECT_EQ(records::fromJson(waiting[0].body), receipts[2]);
    EXPECT_EQ(records::fromJson(waiting[2].body), receipts[5]);
    ASSERT_TRUE(store->markForwarded(store->waiting(a, 2, error), a, error)) << error;
    EXPECT_EQ(uuidsOf(store->waiting(a, 10, error)), std::vector<std::string>{receipts[5].uuid});

    // A receipt written after the migration comes last, for every destination.
    const records::Receipt later = numbered(0);
    ASSERT_TRUE(store->save(later, error)) << error;
    EXPECT_EQ(uuidsOf(store->waiting(a, 10, error)),
              (std::vector<std::string>{receipts[5].uuid, later.uuid}));
    EXPECT_EQ(uuidsOf(store->waiting(b, 10, error)), std::vector<std::string>{later.uuid});
    EXPECT_EQ(store->list({}, error).size(), 7U) << error;

    // Opening again migrates nothing twice.
    store.reset();
    store = ReceiptStore::openFile(file_, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(store->waitingCount(a, error), 2);
}

// What a file of the first schema holds, seen without the store (which would migrate it).
struct FileState {
    long long version = -1;
    bool hasOrder = false;   // the receipts' seq column
    bool hasMarks = false;   // the forward_marks table
    long long receipts = -1;
    long long forwarded = -1;
    long long numbered = -1;  // receipts with a place in the order
};

FileState stateOf(const std::string& file) {
    RawFile raw(file);
    FileState state;
    state.version = raw.number("SELECT version FROM schema_version");
    state.hasOrder = raw.db().record("receipts").contains("seq");
    state.hasMarks = raw.db().tables().contains("forward_marks");
    state.receipts = raw.number("SELECT COUNT(*) FROM receipts");
    state.forwarded = raw.number("SELECT COUNT(*) FROM forwarded");
    if (state.hasOrder) {
        state.numbered = raw.number("SELECT COUNT(DISTINCT seq) FROM receipts");
    }
    return state;
}

enum class Outcome { AsItWas, Migrated, Between };

Outcome outcomeOf(const FileState& s, long long receipts, long long forwarded) {
    if (s.receipts != receipts || s.forwarded != forwarded) return Outcome::Between;
    if (s.version == 1 && !s.hasOrder && !s.hasMarks) return Outcome::AsItWas;
    if (s.version == 2 && s.hasOrder && s.hasMarks && s.numbered == receipts) {
        return Outcome::Migrated;
    }
    return Outcome::Between;
}

class KilledMigrationTest : public SchemaMigrationTest {
protected:
    static constexpr long long kReceipts = 60'000;
    static constexpr long long kForwarded = 40'000;

    // A first-schema file large enough that its migration takes a while, made by copying rows.
    void makeLargeFirstSchemaFile() {
        RawFile raw(file_);
        for (const char* statement : kFirstSchema) ASSERT_TRUE(raw.exec(statement)) << statement;
        ASSERT_TRUE(raw.exec("PRAGMA journal_mode=WAL"));
        const std::string body = records::toJson(numbered(0));
        QSqlQuery query(raw.db());
        query.prepare(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
            " INSERT INTO receipts SELECT printf('uuid-%08d', i), 'bench-2', 'mia', 'b',"
            " 'slot-' || (i % 64), '/dev/ttyUSB0', printf('2026-12-21T%08d', i), 'x', 'ok', NULL,"
            " 1, 19, 49, ? FROM n");
        query.addBindValue(kReceipts);
        query.addBindValue(QString::fromStdString(body));
        ASSERT_TRUE(query.exec());
        ASSERT_TRUE(raw.exec(QString("INSERT INTO forwarded SELECT uuid, 'postgresql://s/r' FROM "
                                     "receipts ORDER BY uuid LIMIT %1")
                                 .arg(kForwarded)));
        ASSERT_TRUE(raw.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        original_ = folder_ / "original.sqlite";
        fs::copy_file(file_, original_);
    }
    void restore() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file_ + suffix);
        fs::copy_file(original_, file_);
    }

    // Starts a process that opens (and so migrates) the file; it says on the pipe once the
    // store is open, then waits to be killed.
    pid_t startMigrating(int& openedPipe) {
        int fds[2];
        if (::pipe(fds) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            std::string error;
            auto store = ReceiptStore::openFile(file_, error);
            const char said = store ? 'y' : 'n';
            [[maybe_unused]] const auto n = ::write(fds[1], &said, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(fds[1]);
        openedPipe = fds[0];
        return child;
    }
    void kill(pid_t child, int openedPipe) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(openedPipe);
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    Outcome outcome() { return outcomeOf(stateOf(file_), kReceipts, kForwarded); }

    fs::path original_;
};

long long walBytes(const std::string& file) {
    struct stat info {};
    return ::stat((file + "-wal").c_str(), &info) == 0 ? info.st_size : 0;
}

TEST_F(KilledMigrationTest, KilledMidwayTheFileIsAsItWasKilledAfterItIsMigratedNeverBetween) {
    makeLargeFirstSchemaFile();
    const auto start = std::chrono::steady_clock::now();
    int pipe = -1;
    // Killed while the migration writes (its pages are going to the log, not yet committed).
    pid_t child = startMigrating(pipe);
    ASSERT_GT(child, 0);
    while (walBytes(file_) < 1024 * 1024 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(child, pipe);
    EXPECT_EQ(outcome(), Outcome::AsItWas);

    // Killed once it has opened the store: migrated.
    restore();
    const auto migrationStart = std::chrono::steady_clock::now();
    child = startMigrating(pipe);
    char said = 0;
    ASSERT_EQ(::read(pipe, &said, 1), 1);
    EXPECT_EQ(said, 'y');
    const auto migrationTime = std::chrono::steady_clock::now() - migrationStart;
    kill(child, pipe);
    EXPECT_EQ(outcome(), Outcome::Migrated);

    // Killed at moments spread over the migration: each time one or the other.
    for (int k = 1; k <= 6; ++k) {
        restore();
        child = startMigrating(pipe);
        std::this_thread::sleep_for(migrationTime * k / 6);
        kill(child, pipe);
        EXPECT_NE(outcome(), Outcome::Between) << "killed at " << k << "/6 of the migration";
    }
    // And whatever it was left as, the next start finds the receipts sent as they were.
    std::string error;
    auto store = ReceiptStore::openFile(file_, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(store->waitingCount("postgresql://s/r", error), kReceipts - kForwarded) << error;
}

}  // namespace
