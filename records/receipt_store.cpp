#include "records/receipt_store.h"

#include <libpq-fe.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace records {
namespace {

// Each step brings the schema from the version before it to its own; a new version appends
// a step and never changes an old one, so every database on the way can be brought up.
struct Migration {
    int version;
    std::vector<const char*> statements;
};

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> steps{
        {1,
         {"CREATE TABLE IF NOT EXISTS receipts ("
          " uuid TEXT PRIMARY KEY,"
          " station TEXT NOT NULL,"
          " operator TEXT NOT NULL,"
          " batch TEXT NOT NULL,"
          " slot TEXT NOT NULL,"
          " port TEXT NOT NULL,"
          " started TEXT NOT NULL,"
          " ended TEXT NOT NULL,"
          " result TEXT NOT NULL,"
          " adapter_serial TEXT,"
          " reader_address BIGINT,"
          " reader_model BIGINT,"
          " reader_version BIGINT,"
          " body TEXT NOT NULL)",
          "CREATE INDEX IF NOT EXISTS receipts_batch_slot ON receipts (batch, slot)",
          "CREATE INDEX IF NOT EXISTS receipts_started ON receipts (started)",
          "CREATE TABLE IF NOT EXISTS forwarded ("
          " uuid TEXT NOT NULL,"
          " destination TEXT NOT NULL,"
          " PRIMARY KEY (uuid, destination))"}},
    };
    return steps;
}

std::string connectionName() {
    static std::atomic<int> next{0};
    return "quellmark-records-" + std::to_string(next++);
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QVariant nullable(const std::optional<std::string>& text) {
    return text ? QVariant(q(*text)) : QVariant(QMetaType(QMetaType::QString));
}

QVariant nullableNumber(const std::optional<ReaderAnswer>& reader, uint32_t ReaderAnswer::*member) {
    return reader ? QVariant(static_cast<qlonglong>((*reader).*member))
                  : QVariant(QMetaType(QMetaType::LongLong));
}

std::string errorText(const QSqlError& error) {
    QString text = error.databaseText();
    if (text.isEmpty()) text = error.driverText();
    return text.trimmed().toStdString();
}

bool run(QSqlQuery& query, std::string& error) {
    if (query.exec()) return true;
    error = errorText(query.lastError());
    return false;
}

constexpr const char* kInsertReceipt =
    "INSERT INTO receipts (uuid, station, operator, batch, slot, port, started, ended, result,"
    " adapter_serial, reader_address, reader_model, reader_version, body)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uuid) DO NOTHING";

// `query` holds kInsertReceipt, prepared once for a whole transaction.
bool insertReceipt(QSqlQuery& query, const Receipt& r, std::string& error) {
    const auto& identity = r.readerAfter ? r.readerAfter : r.readerBefore;
    int index = 0;
    for (const QVariant& value :
         {QVariant(q(r.uuid)), QVariant(q(r.station)), QVariant(q(r.operatorName)),
          QVariant(q(r.batch)), QVariant(q(r.slot)), QVariant(q(r.port)), QVariant(q(r.started)),
          QVariant(q(r.ended)), QVariant(q(r.result)), nullable(r.adapterSerial),
          nullableNumber(identity, &ReaderAnswer::address),
          nullableNumber(identity, &ReaderAnswer::model),
          nullableNumber(identity, &ReaderAnswer::version), QVariant(q(toJson(r)))}) {
        query.bindValue(index++, value);
    }
    return run(query, error);
}

// Why a stored body is no receipt.
std::string damageOf(const QString& body) {
    QJsonParseError parse{};
    QJsonDocument::fromJson(body.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        return "its body is cut short or not JSON (" + parse.errorString().toStdString() +
               " at character " + std::to_string(parse.offset) + " of " +
               std::to_string(body.size()) + ")";
    }
    return "its body lacks members of a receipt or has them of the wrong type";
}

// The bodies a query selected, as receipts; one that no longer reads is set aside, named in
// `damaged`, and holds nothing else back.
std::vector<Receipt> receiptsOf(QSqlQuery& query, std::vector<DamagedReceipt>* damaged) {
    std::vector<Receipt> receipts;
    while (query.next()) {
        const QString body = query.value(0).toString();
        auto receipt = fromJson(body.toStdString());
        if (!receipt) {
            if (damaged)
                damaged->push_back({query.value(1).toString().toStdString(), damageOf(body)});
            continue;
        }
        receipts.push_back(std::move(*receipt));
    }
    return receipts;
}

// The open server connections' sockets, so that another thread can end their calls.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<int*>& serverSockets() {
    static std::set<int*> sockets;
    return sockets;
}

int socketOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    // The driver names the type by its struct: "pg_conn*".
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        return -1;
    }
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    return connection ? PQsocket(connection) : -1;
}

bool fileIdentity(const std::string& file, unsigned long long& device, unsigned long long& inode) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

// Room for a receipt with its journal pages, with a margin: below this a write may fail half
// way, so no reader is set up.
constexpr unsigned long long kRoomForAReceipt = 1024 * 1024;

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isSqlite(const QSqlDatabase& db) {
    return db.driverName() == "QSQLITE";
}

// SQLite takes the write lock at BEGIN IMMEDIATE, waiting for it as long as the busy time-out
// allows; a deferred BEGIN would fail at once when it has to turn a read into a write while
// another connection writes (two stations opening one file, the forwarder beside the store).
bool transactionStep(QSqlDatabase& db, const char* statement, bool (QSqlDatabase::*step)(),
                     std::string& error) {
    if (!isSqlite(db)) {
        if ((db.*step)()) return true;
        error = errorText(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    if (query.exec(statement)) return true;
    error = errorText(query.lastError());
    return false;
}
bool begin(QSqlDatabase& db, std::string& error) {
    return transactionStep(db, "BEGIN IMMEDIATE", &QSqlDatabase::transaction, error);
}
bool commit(QSqlDatabase& db, std::string& error) {
    return transactionStep(db, "COMMIT", &QSqlDatabase::commit, error);
}
void rollback(QSqlDatabase& db) {
    if (!isSqlite(db)) {
        db.rollback();
        return;
    }
    QSqlQuery(db).exec("ROLLBACK");
}

}  // namespace

std::optional<std::string> normalisedTime(const std::string& text) {
    QDateTime time = QDateTime::fromString(q(text), Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(q(text), Qt::ISODate);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(q(text), Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        time = QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    if (time.timeSpec() == Qt::LocalTime) time.setTimeSpec(Qt::UTC);
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

ReceiptStore::ReceiptStore(std::string connectionName)
    : connectionName_(std::move(connectionName)) {}

void cancelServerCalls() {
    const std::lock_guard lock(registryMutex());
    for (int* socket : serverSockets()) {
        if (*socket >= 0) ::shutdown(*socket, SHUT_RDWR);
    }
}

ReceiptStore::~ReceiptStore() {
    {
        // Before the connection closes, so a cancel never reaches a descriptor reused since.
        const std::lock_guard lock(registryMutex());
        serverSockets().erase(&serverSocket_);
    }
    {
        QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(q(connectionName_));
}

std::unique_ptr<ReceiptStore> ReceiptStore::openFile(const std::string& file, std::string& error,
                                                     OpenFor purpose) {
    const QFileInfo info(q(file));
    if (purpose == OpenFor::Reading && !QFileInfo(info.absolutePath()).isDir()) {
        error = file + ": no such folder (" + info.absolutePath().toStdString() + ")";
        return nullptr;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        error = file + ": its folder cannot be created";
        return nullptr;
    }
    std::unique_ptr<ReceiptStore> store(new ReceiptStore(connectionName()));
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", q(store->connectionName_));
    if (!db.isValid()) {
        error = "the SQLite driver of Qt SQL is not installed (libqt6sql6-sqlite)";
        return nullptr;
    }
    db.setDatabaseName(q(file));
    // Another connection (the forwarder) may hold the write lock for a moment.
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
    if (!db.open()) {
        error = file + ": " + errorText(db.lastError());
        return nullptr;
    }
    // Recognised before anything is switched: a file of another program is left as found.
    QSqlQuery probe(db);
    if (!probe.exec("SELECT name FROM sqlite_master WHERE type = 'table'")) {
        error = file + ": " + errorText(probe.lastError());
        return nullptr;
    }
    QStringList tables;
    while (probe.next()) tables << probe.value(0).toString();
    if (!tables.isEmpty() && !tables.contains("schema_version")) {
        error = file + ": not a Quellmark records file (it holds other tables); left as it was";
        return nullptr;
    }
    if (!tables.isEmpty()) {
        // Damaged pages would otherwise show as receipts missing from a list, in silence.
        if (!probe.exec("PRAGMA quick_check(1)") || !probe.next()) {
            error = file + ": " + errorText(probe.lastError());
            return nullptr;
        }
        if (probe.value(0).toString() != "ok") {
            error = file + ": damaged (SQLite's quick_check: " +
                    probe.value(0).toString().simplified().toStdString() +
                    "); keep a copy and restore it from a backup";
            return nullptr;
        }
    }
    probe.finish();
    QSqlQuery pragma(db);
    // WAL keeps readers and the writer apart; FULL makes a commit survive a power cut. The
    // switch to WAL needs the file to itself for a moment: another connection's write is
    // waited for, as long as the busy time-out.
    for (const char* statement : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        bool done = pragma.exec(statement);
        for (int wait = 0; !done && wait < 100; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = pragma.exec(statement);
        }
        if (!done) {
            error = file + ": " + errorText(pragma.lastError());
            return nullptr;
        }
    }
    if (!store->prepareSchema(error)) {
        error = file + ": " + error;
        return nullptr;
    }
    store->file_ = file;
    fileIdentity(file, store->device_, store->inode_);
    return store;
}

std::unique_ptr<ReceiptStore> ReceiptStore::openServer(const ServerAddress& server,
                                                       int connectTimeoutSeconds,
                                                       std::string& error) {
    std::unique_ptr<ReceiptStore> store(new ReceiptStore(connectionName()));
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", q(store->connectionName_));
    if (!db.isValid()) {
        error = "the PostgreSQL driver of Qt SQL is not installed (libqt6sql6-psql)";
        return nullptr;
    }
    db.setHostName(q(server.host));
    db.setPort(server.port);
    db.setDatabaseName(q(server.database));
    if (!server.user.empty()) db.setUserName(q(server.user));
    // Without one, libpq reads PGPASSWORD or the password file itself.
    if (server.password) db.setPassword(q(*server.password));
    // Keepalives find a peer that is gone (cable, crash) where no statement is running.
    QString options =
        "connect_timeout=" +
        QString::number(server.connectTimeoutSeconds.value_or(connectTimeoutSeconds)) +
        ";keepalives=1;keepalives_idle=10;keepalives_interval=5;keepalives_count=3";
    for (const auto& [key, value] : server.options) options += ";" + q(key) + "=" + q(value);
    db.setConnectOptions(options);
    if (!db.open()) {
        error = server.redacted() + ": " + errorText(db.lastError());
        return nullptr;
    }
    {
        const std::lock_guard lock(registryMutex());
        store->serverSocket_ = socketOf(db);
        serverSockets().insert(&store->serverSocket_);
    }
    QSqlQuery limit(db);
    const int statementSeconds =
        server.statementTimeoutSeconds.value_or(kDefaultStatementTimeoutSeconds);
    if (!limit.exec("SET statement_timeout = " + QString::number(statementSeconds * 1000))) {
        error = server.redacted() + ": " + errorText(limit.lastError());
        return nullptr;
    }
    if (!store->prepareSchema(error)) {
        error = server.redacted() + ": " + error;
        return nullptr;
    }
    return store;
}

bool ReceiptStore::prepareSchema(std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    // Two stations may create the schema at once: the loser of that race tries once more and
    // then finds it made.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!begin(db, error)) {
            return false;
        }
        QSqlQuery query(db);
        // Stations starting at once on an empty server: one creates the schema, the others
        // wait here and then find it made (CREATE TABLE races on PostgreSQL's catalogue even
        // with IF NOT EXISTS). SQLite's BEGIN IMMEDIATE already lets one writer in.
        if (!isSqlite(db) && !query.exec("SELECT pg_advisory_xact_lock(5142703529)")) {
            error = errorText(query.lastError());
            rollback(db);
            return false;
        }
        // Asked first: PostgreSQL would print a notice for IF NOT EXISTS on every start.
        bool ok = db.tables().contains("schema_version") ||
                  query.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        int version = 0;
        if (ok && query.exec("SELECT version FROM schema_version") && query.next()) {
            version = query.value(0).toInt();
        }
        if (version > kSchemaVersion) {
            rollback(db);
            error = "written by a newer Quellmark (schema version " + std::to_string(version) +
                    "; this one knows up to " + std::to_string(kSchemaVersion) + ")";
            return false;
        }
        for (const Migration& step : migrations()) {
            if (!ok || step.version <= version) continue;
            for (const char* statement : step.statements) ok = ok && query.exec(statement);
        }
        if (ok && version < kSchemaVersion) {
            ok = version == 0 ? query.exec("INSERT INTO schema_version (version) VALUES (" +
                                           QString::number(kSchemaVersion) + ")")
                              : query.exec("UPDATE schema_version SET version = " +
                                           QString::number(kSchemaVersion));
        }
        if (ok && commit(db, error)) {
            schemaVersion_ = kSchemaVersion;
            return true;
        }
        if (!ok) error = errorText(query.lastError());
        rollback(db);
    }
    return false;
}

bool ReceiptStore::save(const Receipt& receipt, std::string& error) {
    return saveAll({receipt}, error);
}

bool ReceiptStore::saveAll(const std::vector<Receipt>& receipts, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    if (!begin(db, error)) {
        return false;
    }
    QSqlQuery query(db);
    if (!query.prepare(kInsertReceipt)) {
        error = errorText(query.lastError());
        rollback(db);
        return false;
    }
    for (const Receipt& receipt : receipts) {
        if (!insertReceipt(query, receipt, error)) {
            rollback(db);
            return false;
        }
    }
    if (!commit(db, error)) {
        rollback(db);
        return false;
    }
    return true;
}

std::vector<Receipt> ReceiptStore::list(const ListFilter& filter, std::string& error,
                                        std::vector<DamagedReceipt>* damaged) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    QString sql = "SELECT body, uuid FROM receipts WHERE 1 = 1";
    std::vector<QVariant> values;
    const auto where = [&](const char* condition, const std::optional<std::string>& value) {
        if (!value) return;
        sql += condition;
        values.emplace_back(q(*value));
    };
    where(" AND batch = ?", filter.batch);
    where(" AND started >= ?", filter.since);
    where(" AND result = ?", filter.result);
    where(" AND slot = ?", filter.slot);
    sql += " ORDER BY started, uuid";
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& v : values) query.addBindValue(v);
    if (!run(query, error)) return {};
    return receiptsOf(query, damaged);
}

std::vector<DamagedReceipt> ReceiptStore::damaged(std::string& error) {
    std::vector<DamagedReceipt> found;
    list({}, error, &found);
    return found;
}

std::optional<Receipt> ReceiptStore::find(const std::string& uuid, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    QSqlQuery query(db);
    query.prepare("SELECT body, uuid FROM receipts WHERE uuid = ?");
    query.addBindValue(q(uuid));
    if (!run(query, error)) return std::nullopt;
    std::vector<DamagedReceipt> damaged;
    auto receipts = receiptsOf(query, &damaged);
    if (!damaged.empty()) error = "it is damaged: " + damaged.front().why;
    if (receipts.empty()) return std::nullopt;
    return receipts.front();
}

std::optional<Receipt> ReceiptStore::passing(const std::string& batch, const std::string& slot,
                                             const std::optional<std::string>& adapterSerial,
                                             const ReaderAnswer& reader, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    QSqlQuery query(db);
    if (adapterSerial) {
        query.prepare(
            "SELECT body, uuid FROM receipts WHERE batch = ? AND slot = ? AND result = ?"
            " AND adapter_serial = ? ORDER BY started DESC LIMIT 1");
        for (const QVariant& v : {QVariant(q(batch)), QVariant(q(slot)), QVariant(kResultOk),
                                  QVariant(q(*adapterSerial))}) {
            query.addBindValue(v);
        }
    } else {
        query.prepare(
            "SELECT body, uuid FROM receipts WHERE batch = ? AND slot = ? AND result = ?"
            " AND adapter_serial IS NULL AND reader_address = ? AND reader_model = ?"
            " ORDER BY started DESC LIMIT 1");
        for (const QVariant& v : {QVariant(q(batch)), QVariant(q(slot)), QVariant(kResultOk),
                                  QVariant(static_cast<qlonglong>(reader.address)),
                                  QVariant(static_cast<qlonglong>(reader.model))}) {
            query.addBindValue(v);
        }
    }
    if (!run(query, error)) return std::nullopt;
    auto receipts = receiptsOf(query, nullptr);
    if (receipts.empty()) return std::nullopt;
    return receipts.front();
}

std::vector<Receipt> ReceiptStore::waiting(const std::string& destination, int limit,
                                           std::string& error,
                                           std::vector<DamagedReceipt>* damaged) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        "SELECT body, uuid FROM receipts WHERE uuid NOT IN"
        " (SELECT uuid FROM forwarded WHERE destination = ?) ORDER BY started, uuid LIMIT ?");
    query.addBindValue(q(destination));
    query.addBindValue(limit);
    if (!run(query, error)) return {};
    return receiptsOf(query, damaged);
}

int ReceiptStore::waitingCount(const std::string& destination, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    QSqlQuery query(db);
    query.prepare(
        "SELECT COUNT(*) FROM receipts WHERE uuid NOT IN"
        " (SELECT uuid FROM forwarded WHERE destination = ?)");
    query.addBindValue(q(destination));
    if (!run(query, error) || !query.next()) return -1;
    return query.value(0).toInt();
}

bool ReceiptStore::markForwarded(const std::vector<std::string>& uuids,
                                 const std::string& destination, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    if (!begin(db, error)) {
        return false;
    }
    QSqlQuery query(db);
    query.prepare(
        "INSERT INTO forwarded (uuid, destination) VALUES (?, ?)"
        " ON CONFLICT (uuid, destination) DO NOTHING");
    for (const std::string& uuid : uuids) {
        query.bindValue(0, q(uuid));
        query.bindValue(1, q(destination));
        if (!run(query, error)) {
            rollback(db);
            return false;
        }
    }
    if (!commit(db, error)) {
        rollback(db);
        return false;
    }
    return true;
}

bool ReceiptStore::isTheFileOpened() const {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    return fileIdentity(file_, device, inode) && device == device_ && inode == inode_;
}

StoreHealth ReceiptStore::checkWritable(std::chrono::milliseconds lockWait, std::string& error) {
    if (!isTheFileOpened()) {
        error = file_ + " was deleted or replaced while in use";
        return StoreHealth::Replaced;
    }
    struct statvfs space {};
    const std::string folder = std::filesystem::absolute(file_).parent_path().string();
    if (::statvfs(folder.c_str(), &space) == 0) {
        const unsigned long long room =
            static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
        if (room < kRoomForAReceipt) {
            error = "no room for a receipt on " + folder + " (" + std::to_string(room / 1024) +
                    " KiB free)";
            return StoreHealth::Unwritable;
        }
    }
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (true) {
        // Each try waits as long as the busy time-out; another program's long write
        // transaction is waited out up to `lockWait`.
        if (begin(db, error)) {
            rollback(db);
            return StoreHealth::Writable;
        }
        const std::string why = lowered(error);
        const bool locked =
            why.find("locked") != std::string::npos || why.find("busy") != std::string::npos;
        if (!locked || std::chrono::steady_clock::now() >= deadline) {
            if (locked) error += " (waited " + std::to_string(lockWait.count() / 1000) + " s)";
            return StoreHealth::Unwritable;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace records
