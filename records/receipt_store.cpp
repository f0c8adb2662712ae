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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace records {
namespace {

bool runAll(QSqlQuery& query, std::initializer_list<const char*> statements) {
    for (const char* statement : statements) {
        if (!query.exec(statement)) return false;
    }
    return true;
}

bool createTables(QSqlQuery& query, bool) {
    return runAll(query,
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
                   " PRIMARY KEY (uuid, destination))"});
}

// Finding what waits by `NOT IN forwarded` rescanned everything sent before, each batch. Now
// every row has its place in the order of arrival and each destination a mark: every row at
// or below it was sent there. The rows `forwarded` names stay sent; the marks start after the
// longest run of sent rows, so what was forwarded before is never sent again. Only a
// station's file forwards, so a server's rows get no place (numbering them would rewrite a
// shared table).
bool addArrivalOrder(QSqlQuery& query, bool sqlite) {
    if (!query.exec("ALTER TABLE receipts ADD COLUMN seq BIGINT")) return false;
    if (sqlite && !query.exec("UPDATE receipts SET seq = numbered.place FROM"
                              " (SELECT uuid, ROW_NUMBER() OVER (ORDER BY started, uuid) AS place"
                              " FROM receipts) AS numbered WHERE receipts.uuid = numbered.uuid")) {
        return false;
    }
    return runAll(
        query,
        {"CREATE UNIQUE INDEX receipts_seq ON receipts (seq)",
         "CREATE TABLE forward_marks (destination TEXT PRIMARY KEY, seq BIGINT NOT NULL)",
         "INSERT INTO forward_marks (destination, seq) SELECT d.destination,"
         " COALESCE((SELECT MIN(r.seq) FROM receipts r WHERE NOT EXISTS (SELECT 1 FROM"
         " forwarded f WHERE f.uuid = r.uuid AND f.destination = d.destination)) - 1,"
         " (SELECT COALESCE(MAX(seq), 0) FROM receipts))"
         " FROM (SELECT DISTINCT destination FROM forwarded) AS d"});
}

// Each step brings the schema from the version before it to its own, inside the one
// transaction of prepareSchema (so an interrupted migration leaves the database as it was);
// a new version appends a step and never changes an old one.
struct Migration {
    int version;
    bool (*apply)(QSqlQuery& query, bool sqlite);
};

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> steps{{1, createTables}, {2, addArrivalOrder}};
    return steps;
}

// Qt keeps connections in a process-wide table, where adding a name twice replaces the earlier
// connection. The counter gives each store its own name, ending in 0, 1, 2 and so on; it is atomic
// because stores may be opened on different threads.
std::string connectionName() {
    static std::atomic<int> next{0};
    return "quellmark-records-" + std::to_string(next++);
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// An absent value becomes a typed null, which Qt binds as SQL NULL. An empty string would be
// stored as text and miss the IS NULL test in passing().
QVariant nullable(const std::optional<std::string>& text) {
    return text ? QVariant(q(*text)) : QVariant(QMetaType(QMetaType::QString));
}

std::string errorText(const QSqlError& error) {
    QString text = error.databaseText();
    if (text.isEmpty()) text = error.driverText();
    return text.trimmed().toStdString();
}

// Writes `error` on failure and leaves it alone on success, so callers go by the return value.
bool run(QSqlQuery& query, std::string& error) {
    if (query.exec()) return true;
    error = errorText(query.lastError());
    return false;
}

constexpr const char* kInsertReceipt =
    "INSERT INTO receipts (uuid, station, operator, batch, slot, port, started, ended, result,"
    " adapter_serial, reader_address, reader_model, reader_version, body)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uuid) DO NOTHING";
// The station's file numbers its rows as they arrive; writers take turns (BEGIN IMMEDIATE), so
// the next number is never taken twice.
constexpr const char* kInsertReceiptInOrder =
    "INSERT INTO receipts (uuid, station, operator, batch, slot, port, started, ended, result,"
    " adapter_serial, reader_address, reader_model, reader_version, body, seq)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    " (SELECT COALESCE(MAX(seq), 0) + 1 FROM receipts)) ON CONFLICT (uuid) DO NOTHING";

// A batch in one statement whatever its size: one array of each column, bound as 14 values.
constexpr const char* kInsertRowsAsArrays =
    "INSERT INTO receipts (uuid, station, operator, batch, slot, port, started, ended, result,"
    " adapter_serial, reader_address, reader_model, reader_version, body)"
    " SELECT * FROM unnest(CAST(? AS text[]), CAST(? AS text[]), CAST(? AS text[]),"
    " CAST(? AS text[]), CAST(? AS text[]), CAST(? AS text[]), CAST(? AS text[]),"
    " CAST(? AS text[]), CAST(? AS text[]), CAST(? AS text[]), CAST(? AS bigint[]),"
    " CAST(? AS bigint[]), CAST(? AS bigint[]), CAST(? AS text[])) ON CONFLICT (uuid) DO NOTHING";

constexpr const char* kRowColumns =
    "uuid, station, operator, batch, slot, port, started, ended, result, adapter_serial,"
    " reader_address, reader_model, reader_version, body, seq";

// The columns as the database's driver reads them best: SQLite hands a blob over as its
// bytes, where a text would be turned into UTF-16 and back for every body.
QString rowColumns(const QSqlDatabase& db, QString columns = kRowColumns) {
    if (db.driverName() == "QSQLITE") columns.replace(" body,", " CAST(body AS BLOB),");
    return columns;
}

void bindRow(QSqlQuery& query, const StoredRow& r) {
    const auto number = [](const std::optional<long long>& value) {
        return value ? QVariant(static_cast<qlonglong>(*value))
                     : QVariant(QMetaType(QMetaType::LongLong));
    };
    int index = 0;
    for (const QVariant& value :
         {QVariant(q(r.uuid)), QVariant(q(r.station)), QVariant(q(r.operatorName)),
          QVariant(q(r.batch)), QVariant(q(r.slot)), QVariant(q(r.port)), QVariant(q(r.started)),
          QVariant(q(r.ended)), QVariant(q(r.result)), nullable(r.adapterSerial),
          number(r.readerAddress), number(r.readerModel), number(r.readerVersion),
          QVariant(q(r.body))}) {
        query.bindValue(index++, value);
    }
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

}  // namespace

std::string damageOfBody(const std::string& body) {
    return damageOf(q(body));
}

namespace {

StoredRow rowOfReceipt(const Receipt& r) {
    const auto& identity = r.readerAfter ? r.readerAfter : r.readerBefore;
    const auto number = [&](uint32_t ReaderAnswer::*member) -> std::optional<long long> {
        if (!identity) return std::nullopt;
        return static_cast<long long>((*identity).*member);
    };
    StoredRow row;
    row.uuid = r.uuid;
    row.station = r.station;
    row.operatorName = r.operatorName;
    row.batch = r.batch;
    row.slot = r.slot;
    row.port = r.port;
    row.started = r.started;
    row.ended = r.ended;
    row.result = r.result;
    row.adapterSerial = r.adapterSerial;
    row.readerAddress = number(&ReaderAnswer::address);
    row.readerModel = number(&ReaderAnswer::model);
    row.readerVersion = number(&ReaderAnswer::version);
    row.body = toJson(r);
    return row;
}

// The query's current row, its columns in the order of kRowColumns.
StoredRow rowOf(const QSqlQuery& query) {
    const auto text = [&](int i) { return query.value(i).toString().toStdString(); };
    const auto optionalText = [&](int i) -> std::optional<std::string> {
        const QVariant v = query.value(i);
        if (v.isNull()) return std::nullopt;
        return v.toString().toStdString();
    };
    const auto number = [&](int i) -> std::optional<long long> {
        const QVariant v = query.value(i);
        if (v.isNull()) return std::nullopt;
        return v.toLongLong();
    };
    StoredRow row;
    row.uuid = text(0);
    row.station = text(1);
    row.operatorName = text(2);
    row.batch = text(3);
    row.slot = text(4);
    row.port = text(5);
    row.started = text(6);
    row.ended = text(7);
    row.result = text(8);
    row.adapterSerial = optionalText(9);
    row.readerAddress = number(10);
    row.readerModel = number(11);
    row.readerVersion = number(12);
    row.body = query.value(13).toByteArray().toStdString();
    row.seq = number(14).value_or(0);
    return row;
}

// A PostgreSQL array literal: every element quoted, its quotes and backslashes escaped, so
// that any text arrives as it is.
class ArrayLiteral {
public:
    void add(std::string_view text) {
        separate();
        text_ += '"';
        for (std::size_t special; (special = text.find_first_of("\\\"")) != text.npos;) {
            text_.append(text.substr(0, special));
            text_ += '\\';
            text_ += text[special];
            text.remove_prefix(special + 1);
        }
        text_.append(text);
        text_ += '"';
    }
    void add(const std::optional<std::string>& text) {
        if (text) {
            add(std::string_view(*text));
        } else {
            separate();
            text_ += "NULL";
        }
    }
    void add(const std::optional<long long>& number) {
        separate();
        text_ += number ? std::to_string(*number) : "NULL";
    }
    QString literal() const { return q(text_ + "}"); }

private:
    void separate() {
        if (text_.size() > 1) text_ += ',';
    }
    std::string text_ = "{";
};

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
// Reports nothing, so the error of the step that failed stays with the caller. In SQLite a
// transaction left open would make the next BEGIN IMMEDIATE on this connection fail.
void rollback(QSqlDatabase& db) {
    if (!isSqlite(db)) {
        db.rollback();
        return;
    }
    QSqlQuery(db).exec("ROLLBACK");
}

}  // namespace

// Tries a full time first and a bare date last. "2026-12-21" gives "2026-12-21T00:00:00.000Z", and
// "2026-12-21T06:00:00+02:00" gives "2026-12-21T04:00:00.000Z". The uniform shape matters because
// start times are filtered and sorted as text.
std::optional<std::string> normalisedTime(const std::string& text) {
    QDateTime time = QDateTime::fromString(q(text), Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(q(text), Qt::ISODate);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(q(text), Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        time = QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    // A time written without a zone parses as local time. It is relabelled, not converted: 06:00
    // stays 06:00 whatever zone the machine is in.
    if (time.timeSpec() == Qt::LocalTime) time.setTimeSpec(Qt::UTC);
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

Receipt receiptFromColumns(const StoredRow& row) {
    Receipt receipt;
    receipt.uuid = row.uuid;
    receipt.station = row.station;
    receipt.operatorName = row.operatorName;
    receipt.batch = row.batch;
    receipt.slot = row.slot;
    receipt.port = row.port;
    receipt.started = row.started;
    receipt.ended = row.ended;
    receipt.result = row.result;
    receipt.adapterSerial = row.adapterSerial;
    if (row.readerAddress && row.readerModel && row.readerVersion) {
        receipt.readerAfter = ReaderAnswer{static_cast<uint32_t>(*row.readerAddress),
                                           static_cast<uint32_t>(*row.readerModel),
                                           static_cast<uint32_t>(*row.readerVersion),
                                           {}};
    }
    return receipt;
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
    insertRowsQuery_.reset();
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
            ok = step.apply(query, isSqlite(db));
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
    std::vector<StoredRow> rows;
    rows.reserve(receipts.size());
    for (const Receipt& receipt : receipts) rows.push_back(rowOfReceipt(receipt));
    return insertRows(rows, error);
}

bool ReceiptStore::insertRows(const std::vector<StoredRow>& rows, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    if (rows.empty()) return true;
    if (!isSqlite(db)) {
        ArrayLiteral columns[14];
        for (const StoredRow& r : rows) {
            int i = 0;
            for (const std::string* text : {&r.uuid, &r.station, &r.operatorName, &r.batch,
                                            &r.slot, &r.port, &r.started, &r.ended, &r.result}) {
                columns[i++].add(std::string_view(*text));
            }
            columns[i++].add(r.adapterSerial);
            columns[i++].add(r.readerAddress);
            columns[i++].add(r.readerModel);
            columns[i++].add(r.readerVersion);
            columns[i++].add(std::string_view(r.body));
        }
        // Prepared once for the connection: each batch is then one EXECUTE, one round trip.
        if (!insertRowsQuery_) {
            insertRowsQuery_ = std::make_unique<QSqlQuery>(db);
            if (!insertRowsQuery_->prepare(kInsertRowsAsArrays)) {
                error = errorText(insertRowsQuery_->lastError());
                insertRowsQuery_.reset();
                return false;
            }
        }
        for (int i = 0; i < 14; ++i) insertRowsQuery_->bindValue(i, columns[i].literal());
        if (insertRowsQuery_->exec()) return true;
        error = errorText(insertRowsQuery_->lastError());
        // A statement the server no longer knows (the connection was lost) is prepared afresh.
        insertRowsQuery_.reset();
        return false;
    }
    if (!begin(db, error)) {
        return false;
    }
    QSqlQuery query(db);
    if (!query.prepare(kInsertReceiptInOrder)) {
        error = errorText(query.lastError());
        rollback(db);
        return false;
    }
    for (const StoredRow& row : rows) {
        bindRow(query, row);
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

bool ReceiptStore::eachRow(const ListFilter& filter,
                           const std::function<bool(const StoredRow&)>& each, std::string& error,
                           Parts parts) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    // In the order of kRowColumns.
    QString columns = rowColumns(db);
    if (parts == Parts::ListLine) {
        columns = QString(
                      "uuid, batch, slot, started, result, reader_address, reader_model,"
                      " reader_version, CASE WHEN result = '") +
                  kResultOk + "'" + (isSqlite(db) ? " AND json_valid(body)" : "") +
                  " THEN '' ELSE body END";
    } else if (parts == Parts::Body) {
        // Every column more costs the driver's calls for each row.
        columns = isSqlite(db) ? "uuid, CAST(body AS BLOB)" : "uuid, body";
    }
    // SQLite tells a body that is no JSON at all without decoding it: for the line, a passing
    // receipt's body is read only when it is no JSON; for bodies, in a column of its own.
    const bool checked = isSqlite(db);
    if (checked && parts == Parts::Body) columns += ", json_valid(body)";
    QString sql = "SELECT " + columns + " FROM receipts WHERE 1 = 1";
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
    where(" AND started < ?", filter.until);
    where(" AND station = ?", filter.station);
    sql += " ORDER BY started, uuid";
    QSqlQuery query(db);
    // Rows one at a time, from SQLite and (in single-row mode) from PostgreSQL alike.
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& v : values) query.addBindValue(v);
    if (!run(query, error)) return false;
    StoredRow part;
    const auto text = [&](int i) { return query.value(i).toString().toStdString(); };
    const auto number = [&](int i) -> std::optional<long long> {
        const QVariant v = query.value(i);
        if (v.isNull()) return std::nullopt;
        return v.toLongLong();
    };
    while (query.next()) {
        if (parts == Parts::Whole) {
            if (!each(rowOf(query))) break;
            continue;
        }
        part.uuid = text(0);
        if (parts == Parts::Body) {
            part.body = query.value(1).toByteArray().toStdString();
            if (checked) part.bodyReadable = query.value(2).toInt() != 0;
        } else {
            part.batch = text(1);
            part.slot = text(2);
            part.started = text(3);
            part.result = text(4);
            part.readerAddress = number(5);
            part.readerModel = number(6);
            part.readerVersion = number(7);
            part.body = query.value(8).toByteArray().toStdString();
            // Failed receipts' bodies are decoded for the line, which finds their damage.
            part.bodyReadable = !(checked && part.result == kResultOk && !part.body.empty());
        }
        if (!each(part)) break;
    }
    if (query.lastError().isValid()) {
        error = errorText(query.lastError());
        return false;
    }
    return true;
}

std::vector<Receipt> ReceiptStore::list(const ListFilter& filter, std::string& error,
                                        std::vector<DamagedReceipt>* damaged) {
    std::vector<Receipt> receipts;
    eachRow(
        filter,
        [&](const StoredRow& row) {
            auto receipt = fromJson(row.body);
            // A body that no longer reads is set aside and named, and holds nothing back.
            if (!receipt) {
                if (damaged) damaged->push_back({row.uuid, damageOf(q(row.body))});
            } else {
                receipts.push_back(std::move(*receipt));
            }
            return true;
        },
        error, Parts::Body);
    return receipts;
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

WaitingBatch ReceiptStore::waitingBatch(const std::string& destination, int limit,
                                       std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // From the mark on, along the index of seq; rows sent before the marks existed are
    // skipped by their key in `forwarded`. SQLite tells a body that is no JSON at all
    // (cut short, overwritten) without the receipt being decoded: such a row is set aside.
    const QString valid = isSqlite(db) ? ", json_valid(body)" : ", 1";
    query.prepare("SELECT " + rowColumns(db) + valid +
                  " FROM receipts WHERE seq > COALESCE((SELECT seq FROM forward_marks"
                  " WHERE destination = ?), 0) AND NOT EXISTS (SELECT 1 FROM forwarded f"
                  " WHERE f.uuid = receipts.uuid AND f.destination = ?) ORDER BY seq LIMIT ?");
    query.addBindValue(q(destination));
    query.addBindValue(q(destination));
    query.addBindValue(limit);
    WaitingBatch batch;
    if (!run(query, error)) return batch;
    while (query.next()) {
        StoredRow row = rowOf(query);
        ++batch.examined;
        batch.through = std::max(batch.through, row.seq);
        if (query.value(15).toInt() != 0) {
            batch.rows.push_back(std::move(row));
        } else {
            batch.damaged.push_back({row.uuid, damageOf(q(row.body))});
        }
    }
    return batch;
}

std::vector<StoredRow> ReceiptStore::waiting(const std::string& destination, int limit,
                                             std::string& error) {
    return waitingBatch(destination, limit, error).rows;
}

std::vector<DamagedReceipt> ReceiptStore::setAside(const std::string& destination,
                                                   std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    std::vector<DamagedReceipt> found;
    // Only a station's file forwards, and keeps marks.
    if (!isSqlite(db)) return found;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        "SELECT uuid, CAST(body AS BLOB) FROM receipts WHERE seq <= COALESCE((SELECT seq"
        " FROM forward_marks WHERE destination = ?), 0) AND NOT json_valid(body) ORDER BY seq");
    query.addBindValue(q(destination));
    if (!run(query, error)) return found;
    while (query.next()) {
        found.push_back({query.value(0).toString().toStdString(),
                         damageOf(QString::fromUtf8(query.value(1).toByteArray()))});
    }
    return found;
}

int ReceiptStore::waitingCount(const std::string& destination, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    QSqlQuery query(db);
    query.prepare(
        "SELECT COUNT(*) FROM receipts WHERE seq > COALESCE((SELECT seq FROM forward_marks"
        " WHERE destination = ?), 0) AND NOT EXISTS (SELECT 1 FROM forwarded f"
        " WHERE f.uuid = receipts.uuid AND f.destination = ?)" +
        QString(isSqlite(db) ? " AND json_valid(body)" : ""));
    query.addBindValue(q(destination));
    query.addBindValue(q(destination));
    if (!run(query, error) || !query.next()) return -1;
    return query.value(0).toInt();
}

bool ReceiptStore::markForwarded(const std::vector<StoredRow>& batch,
                                 const std::string& destination, std::string& error) {
    if (batch.empty()) return true;
    return markHandledThrough(batch.back().seq, destination, error);
}

bool ReceiptStore::markHandledThrough(long long seq, const std::string& destination,
                                      std::string& error) {
    if (seq <= 0) return true;
    QSqlDatabase db = QSqlDatabase::database(q(connectionName_), false);
    QSqlQuery query(db);
    // The rows were read in order from the mark on, and every row between that was left out
    // had been sent: everything up to `seq` is handled now (sent, or set aside as damaged).
    query.prepare(
        "INSERT INTO forward_marks (destination, seq) VALUES (?, ?) ON CONFLICT (destination)"
        " DO UPDATE SET seq = excluded.seq WHERE excluded.seq > forward_marks.seq");
    query.addBindValue(q(destination));
    query.addBindValue(static_cast<qlonglong>(seq));
    return run(query, error);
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
