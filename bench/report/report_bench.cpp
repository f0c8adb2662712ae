// SPDX-License-Identifier: Apache-2.0
// The batch report at a year's scale:
//
//   ReportSqlite100000    records report --html of 100,000 receipts from an SQLite file;
//                         goal: Seconds <= 3, Megabytes (the page) <= 5
//   ReportPostgres100000  the same from a local PostgreSQL; goal: Seconds <= 5
//
// The receipts are made by copying one stored receipt inside the database (new UUIDs, a
// minute apart, one in seven failed), as the benchmark's own step: it is not timed.

#include <benchmark/benchmark.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <filesystem>
#include <string>

#include "records/receipt_store.h"
#include "tests/cli/cli_process.h"
#include "tests/records/receipt_samples.h"
#include "tests/support/postgres_cluster.h"

namespace {

namespace fs = std::filesystem;
// Times the program's HTML report over a large set of receipts, once from an SQLite file and once
// from PostgreSQL. seed() stores one receipt through the program's store, a single INSERT in the
// database's own dialect multiplies it, and reportSeconds() then runs the command-line program on
// the result. Errors from seeding and copying gather in one string, which is checked before the
// timed loop so that no report is timed on incomplete data. The data is built once per call and
// read by each iteration.
constexpr int kReceipts = 100'000;

// An empty path stands for a folder that could not be made.
fs::path scratchFolder() {
    std::string dir = (fs::temp_directory_path() / "quellmark-report-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return {};
    return dir;
}

// One receipt stored through the program's own store, so the schema is the program's.
records::Receipt seed(const std::string& recordsPlace, std::string& error) {
    // The fixed times below are more than sample data: the copying SQL searches the stored body
    // for exactly these strings to put each copy's own times in.
    records::Receipt r = records_test::sampleReceipt("year", "slot-1");
    r.started = "2026-01-01T00:00:00.000Z";
    r.ended = "2026-01-01T00:00:09.000Z";
    std::unique_ptr<records::ReceiptStore> store;
    // The form of the place decides which kind of store is opened. An address that can't be parsed
    // leaves `store` empty, and nothing is saved.
    if (recordsPlace.starts_with("postgresql://")) {
        const auto server = records::parseServerUrl(recordsPlace, error);
        if (server) store = records::ReceiptStore::openServer(*server, 10, error);
    } else {
        store = records::ReceiptStore::openFile(recordsPlace, error);
    }
    if (store) store->save(r, error);
    // Returned even when storing failed, so the caller has to look at `error`. The copying SQL
    // needs its UUID to find the row and its texts to replace.
    return r;
}

// `error` is written only on failure, so an earlier message survives a success. The query and this
// copy of the handle end on return, before the connection is removed.
bool copyRows(QSqlDatabase db, const std::string& sql, std::string& error) {
    QSqlQuery query(db);
    if (query.exec(QString::fromStdString(sql))) return true;
    error = query.lastError().text().toStdString();
    return false;
}

double reportSeconds(const std::string& recordsPlace, const fs::path& page, double& megabytes,
                     benchmark::State& state) {
    // The clock runs around the whole child process, so start-up, reading and writing the page all
    // count.
    const auto start = std::chrono::steady_clock::now();
    const cli_test::CliRun run =
        cli_test::runCli({"records", "report", "--records", recordsPlace, "--html", page.string()});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The program's own error output becomes the benchmark's message.
    if (run.exitCode != 0) state.SkipWithError(("report failed: " + run.err).c_str());
    // Decimal megabytes: a page of 5,000,000 bytes counts as 5. Each iteration overwrites the
    // value, so the counter shows the last page.
    megabytes = static_cast<double>(fs::file_size(page)) / 1e6;
    return seconds;
}

void ReportSqlite100000(benchmark::State& state) {
    const fs::path folder = scratchFolder();
    const std::string file = (folder / "records.sqlite").string();
    std::string error;
    const records::Receipt r = seed(file, error);
    {
        // The inner scope matters: this handle has to be gone before removeDatabase() is called
        // for the same name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(QString::fromStdString(file));
        db.open();
        // k runs from 1 to 99,999, leaving one place for the seed. For k = 3 the start is
        // 00:03:00, the end 9 + 3 seconds later at 00:03:12, and the result `failed`, as 3 % 7 is
        // 3. The four nested replace() calls carry UUID, start, end and result into the body, so
        // it agrees with the columns. The last one works only if the body spells "result":"ok"
        // without a space. The final WHERE picks the seed as the single row to copy.
        const std::string copy =
            "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
            std::to_string(kReceipts - 1) +
            ") INSERT INTO receipts SELECT printf('%08d-0000-4000-8000-000000000000', k),"
            " station, operator, batch, slot, port, t0, t1, res, adapter_serial, reader_address,"
            " reader_model, reader_version,"
            " replace(replace(replace(replace(body, '" +
            r.uuid +
            "',"
            " printf('%08d-0000-4000-8000-000000000000', k)), '" +
            r.started + "', t0), '" + r.ended +
            "', t1), '\"result\":\"ok\"', '\"result\":\"' || res || '\"')"
            " FROM (SELECT k, strftime('%Y-%m-%dT%H:%M:%S.000Z', 1767225600 + k * 60, 'unixepoch')"
            " AS t0, strftime('%Y-%m-%dT%H:%M:%S.000Z', 1767225609 + k * 60 + k % 7, 'unixepoch')"
            " AS t1, CASE WHEN k % 7 = 3 THEN 'failed' ELSE 'ok' END AS res FROM n), receipts"
            " WHERE uuid = '" +
            r.uuid + "'";
        // Without a stored seed there is nothing to copy, and its error should be the one
        // reported.
        if (error.empty()) copyRows(db, copy, error);
    }
    // Done before the early return, so the name "bench" is free again on either path, and before
    // the report's process opens the file.
    QSqlDatabase::removeDatabase("bench");
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    double megabytes = 0;
    for (auto _ : state) {
        state.SetIterationTime(reportSeconds(file, folder / "report.html", megabytes, state));
    }
    state.counters["Megabytes"] = megabytes;
    fs::remove_all(folder);
}

void ReportPostgres100000(benchmark::State& state) {
    // This cluster belongs to this call alone and lives until it returns, so the report's process
    // can reach it throughout the loop.
    quellmark::test::PostgresCluster cluster;
    if (!cluster.error().empty()) {
        state.SkipWithError(cluster.error().c_str());
        return;
    }
    const fs::path folder = scratchFolder();
    std::string error;
    const records::Receipt r = seed(cluster.url(), error);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "bench");
        db.setHostName("127.0.0.1");
        db.setPort(cluster.port());
        db.setDatabaseName("postgres");
        db.setUserName(quellmark::test::PostgresCluster::kUser);
        db.setPassword(quellmark::test::PostgresCluster::kPassword);
        // A failed connection fills `error`, which skips the copying below and ends the benchmark
        // with the driver's message.
        if (!db.open()) error = db.lastError().text().toStdString();
        // The same rows in PostgreSQL's dialect: generate_series supplies k, and lpad turns 42
        // into 00000042 as printf does for SQLite. The timestamps have no time zone, so the
        // session's setting can't shift them, and the quoted "T" is copied as it stands. Keep the
        // lengths and the one-in-seven rule equal to the SQLite statement, or the two reports no
        // longer cover like data.
        const std::string copy =
            "INSERT INTO receipts SELECT lpad(k::text, 8, '0') || '-0000-4000-8000-000000000000',"
            " station, operator, batch, slot, port, t0, t1, res, adapter_serial, reader_address,"
            " reader_model, reader_version,"
            " replace(replace(replace(replace(body, '" +
            r.uuid +
            "',"
            " lpad(k::text, 8, '0') || '-0000-4000-8000-000000000000'), '" +
            r.started + "', t0), '" + r.ended +
            "', t1), '\"result\":\"ok\"', '\"result\":\"' || res || '\"')"
            " FROM (SELECT k, to_char(timestamp '2026-01-01' + k * interval '1 minute',"
            " 'YYYY-MM-DD\"T\"HH24:MI:SS.000Z') AS t0, to_char(timestamp '2026-01-01' + k *"
            " interval '1 minute' + (9 + k % 7) * interval '1 second',"
            " 'YYYY-MM-DD\"T\"HH24:MI:SS.000Z') AS t1, CASE WHEN k % 7 = 3 THEN 'failed' ELSE"
            " 'ok' END AS res FROM generate_series(1, " +
            std::to_string(kReceipts - 1) + ") AS k) AS n, receipts WHERE uuid = '" + r.uuid + "'";
        if (error.empty()) copyRows(db, copy, error);
    }
    QSqlDatabase::removeDatabase("bench");
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    double megabytes = 0;
    for (auto _ : state) {
        // The same page path is used each time, so a later report replaces the earlier one.
        state.SetIterationTime(
            reportSeconds(cluster.url(), folder / "report.html", megabytes, state));
    }
    state.counters["Megabytes"] = megabytes;
    fs::remove_all(folder);
}

}  // namespace

// Seeding happens outside the timed loop, so the three iterations read the same receipts and the
// reported time is their average. Manual time counts only what reportSeconds() returns.
BENCHMARK(ReportSqlite100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(ReportPostgres100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
