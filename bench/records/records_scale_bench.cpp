// SPDX-License-Identifier: Apache-2.0
// Records at a year's scale, against the plain clients and (when QUELLMARK_BASELINE_CLI names
// it) another build of quellmark-cli, alternated run for run. The receipts are made by copying
// one stored receipt's row in the database (a UUID of its own each, in the body too).
//
//   ForwardPush/N            `records push` of N waiting receipts to a local PostgreSQL 15:
//                            Seconds (median of the runs), PsqlCopySeconds (`psql \copy` of the
//                            same rows into a table of the same columns and keys), RatioToCopy
//                            (goal <= 3 at 100,000), BaselineSeconds
//   ForwardBatch/B           100,000 forwarded in batches of B in this process: Seconds
//   ForwardEightStations     8 stations of 10,000 pushing at once: ReceiptsPerSecond against
//                            OneStationPerSecond
//   ListSqlite, ListServer   `records list`, `records export` (JSON Lines) and `records export
//                            --csv` of 100,000: Seconds, PeakRssMb (goal <= 40), the plain
//                            client's seconds (sqlite3, psql \copy) and the ratio (goal <= 3)

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "records/forwarder.h"
#include "records/receipt_store.h"
#include "tests/records/receipt_samples.h"
#include "tests/support/postgres_cluster.h"

// Measures how fast waiting receipts reach a server and how fast stored ones are read back, with
// the plain clients doing the same work beside it. One receipt is saved through ReceiptStore and
// multiplied by SQL into a station file; the measured programs then run as child processes through
// run(), except in ForwardBatch, which calls the forwarder directly. prepareServer() has to run
// before anything touches the databases `current` and `baseline`, which the server benchmarks
// share and empty between runs. Repetition happens inside the single benchmark iteration, and the
// figures are published as counters.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using quellmark::test::PostgresCluster;
using quellmark::test::sharedPostgresCluster;

// Odd, so that median() returns a true middle value. The benchmarks are registered with one
// iteration each, so this constant alone sets how often a measurement is repeated.
constexpr int kRuns = 3;

// The defaults are also what run() returns when the program could not be started or did not exit
// with 0; -1 can't be mistaken for a measured time.
struct Run {
    double seconds = -1;
    double peakRssMb = 0;
};

// Runs `args` with `extraEnv` added, standard output to `out`; wall time and peak memory.
// The peak comes from GNU time's report of its child: a child spawned from this process
// would be charged this process's own peak, which it inherits across exec.
Run run(const std::vector<std::string>& program, const std::vector<std::string>& extraEnv = {},
        const std::string& out = "/dev/null") {
    static int next = 0;
    const std::string rssFile =
        (fs::temp_directory_path() / ("quellmark-scale-rss-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(next++)))
            .string();
    // The measured program becomes the child of GNU time. %M is the peak resident set in
    // kilobytes, and -o sends it to a file of its own so that it doesn't mix with what the program
    // writes to standard error.
    std::vector<std::string> args{"/usr/bin/time", "-f", "%M", "-o", rssFile};
    args.insert(args.end(), program.begin(), program.end());
    // The extra entries go in front of the inherited ones. A lookup that takes the first match, as
    // glibc's getenv does, then finds the added value even if the variable is already set here.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    // These pointers lead into the strings of `env`, so that vector must not grow or change
    // between here and the spawn. The same holds for `words` and `argv` below.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words(args);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected, and a file left from an earlier run is cut to nothing
    // first. Standard error stays this process's own, so messages of the child still show.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    // posix_spawnp returns the error number itself and not -1. It reports only on starting GNU
    // time; a measured program that can't be found shows up later, as a nonzero exit status.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return {};
    int status = 0;
    rusage usage{};
    // GNU time passes on the exit status of its child, so a failure of the measured program ends
    // here too and yields the default Run.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    Run r;
    // The clock is read right after the wait, before the peak file is opened, so the time holds
    // process start, work and exit but not this function's own file handling.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double kilobytes = 0;
    // After a successful exit the file holds just the number. A failed one would have a line of
    // text in front of it, but that case has returned above.
    std::ifstream(rssFile) >> kilobytes;
    fs::remove(rssFile);
    // For example, 40960 kilobytes become 40 MB, the unit the memory goal is given in.
    r.peakRssMb = kilobytes / 1024;
    return r;
}

// Takes a copy because it sorts. The seconds 5, 1 and 3 give 3; with an even count it is the upper
// of the two middle values, and an empty list gives -1.
double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// mkdtemp replaces the XXXXXX in place, which is why the string is not const. If no folder can be
// made, the result is an empty path.
fs::path scratchFolder() {
    std::string dir = (fs::temp_directory_path() / "quellmark-scale-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return {};
    return dir;
}

// A raw connection (SQLite file or the cluster's database `database`) for the bench's own SQL.
class Raw {
public:
    // The local handle `db` is a second reference to the named connection and is gone once this
    // returns; the Raw then looks the connection up by name whenever it needs it.
    static Raw file(const std::string& path) {
        Raw raw("QSQLITE");
        QSqlDatabase db = raw.db();
        db.setDatabaseName(QString::fromStdString(path));
        db.open();
        return raw;
    }
    static Raw server(const std::string& database) {
        Raw raw("QPSQL");
        QSqlDatabase db = raw.db();
        db.setHostName("127.0.0.1");
        db.setPort(sharedPostgresCluster().port());
        db.setDatabaseName(QString::fromStdString(database));
        db.setUserName(PostgresCluster::kUser);
        db.setPassword(PostgresCluster::kPassword);
        db.open();
        return raw;
    }
    // The name is what marks ownership of the connection. Clearing it in the source keeps the
    // source's destructor from removing the connection that the new object now holds.
    Raw(Raw&& other) noexcept : name_(std::move(other.name_)) { other.name_.clear(); }
    ~Raw() {
        if (name_.isEmpty()) return;
        // Qt wants no handle or query in use when a connection is removed. db() gives a temporary
        // that ends with this statement, and queries made by callers must end before their Raw
        // does.
        db().close();
        QSqlDatabase::removeDatabase(name_);
    }
    // `false` stops Qt from opening the connection as a side effect of looking it up; opening is
    // left to file() and server().
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    // The query is local, so it is gone before the connection can be removed. A failure is printed
    // together with its SQL and also returned.
    bool exec(const std::string& sql) {
        QSqlQuery query(db());
        const bool done = query.exec(QString::fromStdString(sql));
        if (!done) std::fprintf(stderr, "bench SQL failed: %s\n", sql.c_str());
        return done;
    }

private:
    explicit Raw(const char* driver) : name_("bench-" + QString::number(next_++)) {
        QSqlDatabase::addDatabase(driver, name_);
    }
    // Gives every connection a name of its own. addDatabase with a name already in use would
    // replace the older connection, which matters as soon as two Raw objects live at once.
    static inline int next_ = 0;
    QString name_;
};

// A station's file with `count` receipts waiting, copied from one stored receipt. `v1`: the
// first schema, as the day's build before this one wrote it.
void makeStationFile(const std::string& file, int count, const std::string& tag) {
    // The write-ahead log and shared-memory files belong to one particular database file. Left
    // behind, they would sit next to a new database they don't match.
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix, ignored);
    std::string error;
    const records::Receipt sample = records_test::sampleReceipt("scale", "slot-1");
    {
        // The program's own store creates the schema and the one row to copy. The inner scope
        // closes it before the raw connection opens the same file.
        auto store = records::ReceiptStore::openFile(file, error);
        store->save(sample, error);
    }
    Raw raw = Raw::file(file);
    // n runs from 2 to `count`, since the saved receipt is row 1; `count` must be at least 2,
    // because the first SELECT yields 2 in any case. i becomes seq, a start time one second later
    // per row, and the UUID: with tag "f", row 2 gets f00000002-0000-4000-8000-000000000000, in
    // the column and in the body alike. Row 65 lands in slot-1, as 65 % 64 is 1. Different tags
    // keep the copies of several station files apart on one server.
    raw.exec(
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count) +
        ") INSERT INTO receipts (uuid, station, operator, batch, slot, port, started, ended,"
        " result, adapter_serial, reader_address, reader_model, reader_version, body, seq)"
        " SELECT printf('" + tag + "%08d-0000-4000-8000-000000000000', i), station, operator,"
        " batch, 'slot-' || (i % 64), port,"
        " strftime('%Y-%m-%dT%H:%M:%f', 1798000000 + i, 'unixepoch') || 'Z', ended, result,"
        " adapter_serial,"
        " reader_address, reader_model, reader_version, replace(body, uuid,"
        " printf('" + tag + "%08d-0000-4000-8000-000000000000', i)), i FROM n, receipts"
        " WHERE receipts.seq = 1");
}

// The same file as the first schema wrote it, for the build before this one.
void downgradeToFirstSchema(const std::string& file) {
    Raw raw = Raw::file(file);
    // The index goes first because SQLite refuses to drop a column that an index still uses. The
    // version number is changed last, once the tables have the older shape.
    for (const char* statement :
         {"DROP INDEX receipts_seq", "ALTER TABLE receipts DROP COLUMN seq",
          "DROP TABLE forward_marks", "UPDATE schema_version SET version = 1"}) {
        raw.exec(statement);
    }
}

// The address carries no password. Child processes get it through passwordEnv(), and this process
// sets the same variable for itself.
std::string serverUrl(const std::string& database) {
    return "postgresql://" + std::string(PostgresCluster::kUser) + "@127.0.0.1:" +
           std::to_string(sharedPostgresCluster().port()) + "/" + database;
}
// PGPASSWORD is the variable libpq reads, so the one entry serves psql as well as the command-line
// programs.
std::string passwordEnv() {
    return std::string("PGPASSWORD=") + PostgresCluster::kPassword;
}

// Databases on the cluster: `current` for this build's schema, `baseline` for the first.
void prepareServer() {
    // Several benchmarks call this in one process, and CREATE DATABASE fails for a name that
    // exists, so the work is done on the first call only.
    static bool done = false;
    if (done) return;
    done = true;
    ::setenv("PGPASSWORD", PostgresCluster::kPassword, 1);
    // A connection has to name an existing database, so the two new ones are created from
    // `postgres`.
    Raw admin = Raw::server("postgres");
    admin.exec("CREATE DATABASE current");
    admin.exec("CREATE DATABASE baseline");
    std::string error;
    // The store is opened only for its effect on `current`: emptyServer() and the LIKE copy in
    // ForwardPush need the receipts table to exist there. `baseline` gets no table here; that is
    // left to the other build's first push.
    auto store = records::ReceiptStore::openServer(
        *records::parseServerUrl(serverUrl("current") + "", error), 5, error);
}

// -X keeps a personal psqlrc from changing the run and -q drops the chatter. The words go to the
// program without a shell, so the command needs no shell quoting, and a \copy has to be the whole
// of its -c argument.
std::vector<std::string> psql(const std::string& database, const std::string& command) {
    return {"psql", "-X", "-q", "-h", "127.0.0.1", "-p",
            std::to_string(sharedPostgresCluster().port()), "-U", PostgresCluster::kUser, "-d",
            database, "-c", command};
}

void emptyServer(const std::string& database) {
    Raw raw = Raw::server(database);
    // Uses a query directly and not Raw::exec, so a failed TRUNCATE prints nothing. That happens
    // on `baseline` as long as no push has created its receipts table.
    QSqlQuery query(raw.db());
    query.exec("TRUNCATE receipts");
}

// One list serves the CSV export and the \copy that reads it, so the column order agrees on both
// sides. It leaves out seq, which the station file has as well.
constexpr const char* kColumns =
    "uuid, station, operator, batch, slot, port, started, ended, result, adapter_serial,"
    " reader_address, reader_model, reader_version, body";

// Alternates the push, the plain copy and, when asked for, the other build's push within each
// round, so that a slow spell of the machine hits all of them and not just one.
void ForwardPush(benchmark::State& state) {
    PostgresCluster& cluster = sharedPostgresCluster();
    if (!cluster.error().empty()) {
        state.SkipWithError(cluster.error().c_str());
        return;
    }
    prepareServer();
    const int count = static_cast<int>(state.range(0));
    const fs::path folder = scratchFolder();
    const std::string station = (folder / "station.sqlite").string();
    const std::string pristine = (folder / "pristine.sqlite").string();
    const std::string csv = (folder / "rows.csv").string();
    makeStationFile(pristine, count, "f");
    // The rows for psql come from the same file that is pushed. The export is done once, before
    // any timed run.
    run({"sqlite3", "-csv", pristine, std::string("SELECT ") + kColumns + " FROM receipts"}, {},
        csv);
    const char* baseline = std::getenv("QUELLMARK_BASELINE_CLI");
    {
        Raw raw = Raw::server("current");
        // INCLUDING ALL brings the indexes and constraints along, so the plain copy pays for
        // keeping them too. IF NOT EXISTS is needed because this function runs once for each
        // receipt count against the same database.
        raw.exec("CREATE TABLE IF NOT EXISTS receipts_copy (LIKE receipts INCLUDING ALL)");
    }
    std::vector<double> ours, copies, base;
    for (auto _ : state) {
        for (int k = 0; k < kRuns; ++k) {
            emptyServer("current");
            // A push leaves its marks in the station file, so each run starts from a fresh copy in
            // which all receipts are waiting again. Together with the emptied table this makes the
            // rounds equal.
            fs::copy_file(pristine, station, fs::copy_options::overwrite_existing);
            const Run pushed = run({QUELLMARK_CLI_PATH, "records", "push", "--records",
                                    serverUrl("current")},
                                   {"QUELLMARK_RECORDS=" + station, passwordEnv()});
            ours.push_back(pushed.seconds);
            // The temporary connection closes at the end of this statement, before psql starts.
            Raw(Raw::server("current")).exec("TRUNCATE receipts_copy");
            copies.push_back(
                run(psql("current", "\\copy receipts_copy (" + std::string(kColumns) +
                                        ") FROM '" + csv + "' CSV"),
                    {passwordEnv()})
                    .seconds);
            // The other build is measured up to 10,000 receipts. The run of 100,000 includes it
            // only when QUELLMARK_BASELINE_BIG is set, to whatever value.
            if (baseline != nullptr && (count <= 10'000 || std::getenv("QUELLMARK_BASELINE_BIG"))) {
                fs::copy_file(pristine, station, fs::copy_options::overwrite_existing);
                // The downgrade is applied to the working copy, so `pristine` keeps the current
                // schema for the next round.
                downgradeToFirstSchema(station);
                emptyServer("baseline");
                base.push_back(run({baseline, "records", "push", "--records",
                                    serverUrl("baseline")},
                                   {"QUELLMARK_RECORDS=" + station, passwordEnv()})
                                   .seconds);
            }
        }
        // Reports one typical push as the iteration's time, not the sum of the rounds or the
        // preparation between them.
        state.SetIterationTime(median(ours));
    }
    state.counters["Seconds"] = median(ours);
    state.counters["PsqlCopySeconds"] = median(copies);
    // A push of 6 s against a copy of 2 s gives 3.
    state.counters["RatioToCopy"] = median(ours) / median(copies);
    if (!base.empty()) state.counters["BaselineSeconds"] = median(base);
    fs::remove_all(folder);
}

// Calls pushWaiting() in this process because the batch size is its argument. Process start is
// therefore not part of these times, unlike in ForwardPush.
void ForwardBatch(benchmark::State& state) {
    PostgresCluster& cluster = sharedPostgresCluster();
    if (!cluster.error().empty()) {
        state.SkipWithError(cluster.error().c_str());
        return;
    }
    prepareServer();
    const int batch = static_cast<int>(state.range(0));
    const fs::path folder = scratchFolder();
    const std::string station = (folder / "station.sqlite").string();
    makeStationFile(station, 100'000, "b");
    std::string error;
    const auto address = records::parseServerUrl(serverUrl("current"), error);
    ::setenv("PGPASSWORD", PostgresCluster::kPassword, 1);
    std::vector<double> seconds;
    for (auto _ : state) {
        for (int k = 0; k < kRuns; ++k) {
            emptyServer("current");
            // Without its marks the file counts all its receipts as waiting again, which saves
            // copying it for each run. The connection closes before the store opens the file.
            Raw(Raw::file(station)).exec("DELETE FROM forward_marks");
            auto local = records::ReceiptStore::openFile(station, error);
            // Both stores are opened before the clock starts, so connecting and schema checks stay
            // out of the measured time.
            auto server = records::ReceiptStore::openServer(*address, 5, error);
            const auto start = std::chrono::steady_clock::now();
            const auto pushed =
                records::pushWaiting(*local, *server, address->redacted(), batch);
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // A time is worth something only if the full 100,000 went over; a shorter push marks
            // the benchmark as failed with the push's own error text.
            if (pushed.sent != 100'000) state.SkipWithError(pushed.error.c_str());
        }
        state.SetIterationTime(median(seconds));
    }
    state.counters["Seconds"] = median(seconds);
    fs::remove_all(folder);
}

void ForwardEightStations(benchmark::State& state) {
    PostgresCluster& cluster = sharedPostgresCluster();
    if (!cluster.error().empty()) {
        state.SkipWithError(cluster.error().c_str());
        return;
    }
    prepareServer();
    const fs::path folder = scratchFolder();
    std::vector<std::string> pristine;
    for (int s = 0; s < 8; ++s) {
        pristine.push_back((folder / ("pristine-" + std::to_string(s) + ".sqlite")).string());
        // Tags s0 to s7 give the copied receipts of each file their own UUIDs, so the stations
        // insert different rows into the shared table.
        makeStationFile(pristine.back(), 10'000, "s" + std::to_string(s));
    }
    // Pushes the first `stations` files at once and returns the time from before the first file
    // copy until the last push has ended. The table is emptied beforehand, outside that time.
    const auto push = [&](int stations) {
        emptyServer("current");
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < stations; ++s) {
            const std::string station = (folder / ("station-" + std::to_string(s))).string();
            fs::copy_file(pristine[s], station, fs::copy_options::overwrite_existing);
            // The path is captured by value because the loop variable is gone before the thread is
            // done. Each thread only waits for a process of its own, so the load comes from
            // separate programs.
            threads.emplace_back([station] {
                run({QUELLMARK_CLI_PATH, "records", "push", "--records", serverUrl("current")},
                    {"QUELLMARK_RECORDS=" + station, passwordEnv()});
            });
        }
        for (auto& t : threads) t.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> one, eight;
    for (auto _ : state) {
        for (int k = 0; k < kRuns; ++k) {
            one.push_back(push(1));
            eight.push_back(push(8));
        }
        state.SetIterationTime(median(eight));
    }
    // One station needing 4 s makes 2,500 receipts a second; eight needing 8 s for their 80,000
    // make 10,000.
    state.counters["OneStationPerSecond"] = 10'000 / median(one);
    state.counters["ReceiptsPerSecond"] = 80'000 / median(eight);
    fs::remove_all(folder);
}

// One reading command and its plain counterpart. The name becomes the prefix of the counters, so
// "List" leads to ListSeconds, ListRatio and so on.
struct Listing {
    const char* name;
    std::vector<std::string> args;  // after the program
    std::string plainQuery;        // what the plain client reads for the same
};

// Fills the place to read from once, then times each listing against the plain client and, if
// there is one, the other build. `server` chooses between the cluster's databases and the two
// files; only the server case needs the cluster to be running.
void listAgainstPlain(benchmark::State& state, bool server) {
    PostgresCluster& cluster = sharedPostgresCluster();
    if (server && !cluster.error().empty()) {
        state.SkipWithError(cluster.error().c_str());
        return;
    }
    const fs::path folder = scratchFolder();
    const std::string file = (folder / "station.sqlite").string();
    const std::string firstSchema = (folder / "first.sqlite").string();
    makeStationFile(file, 100'000, "l");
    fs::copy_file(file, firstSchema);
    downgradeToFirstSchema(firstSchema);
    if (server) {
        prepareServer();
        for (const char* database : {"current", "baseline"}) {
            emptyServer(database);
            const std::string station = (folder / (std::string(database) + ".sqlite")).string();
            // The push works on a copy, so `file` and `firstSchema` are left as they were made.
            fs::copy_file(std::string(database) == "current" ? file : firstSchema, station);
            const char* cli = std::string(database) == "current"
                                  ? QUELLMARK_CLI_PATH
                                  : std::getenv("QUELLMARK_BASELINE_CLI");
            // Each database is filled by the build that will read it, so the schema is that
            // build's own. Without another build `baseline` stays unfilled, and the loop below
            // doesn't read it.
            if (cli != nullptr) {
                run({cli, "records", "push", "--records", serverUrl(database)},
                    {"QUELLMARK_RECORDS=" + station, passwordEnv()});
            }
        }
    }
    const std::string csv = (folder / "out.csv").string();
    // The plain queries sort as well, so both sides pay for putting 100,000 rows in order.
    const std::string order = " FROM receipts ORDER BY started, uuid";
    const std::vector<Listing> listings{
        {"List", {"records", "list"},
         "SELECT started, result, uuid, batch, slot, reader_model, reader_version" + order},
        {"Export", {"records", "export"}, "SELECT body" + order},
        {"Csv", {"records", "export", "--csv", csv}, "SELECT body" + order},
    };
    const char* baseline = std::getenv("QUELLMARK_BASELINE_CLI");
    for (auto _ : state) {
        for (const Listing& listing : listings) {
            std::vector<double> ours, rss, plain, base, baseRss;
            for (int k = 0; k < kRuns; ++k) {
                // Puts the place behind the listing's own words, as in `records list --records
                // <place>`. Standard output goes to /dev/null, so no terminal or disk slows the
                // reading down.
                const auto with = [&](const std::string& cli, const std::string& where) {
                    std::vector<std::string> args{cli};
                    args.insert(args.end(), listing.args.begin(), listing.args.end());
                    args.insert(args.end(), {"--records", where});
                    return run(args, {passwordEnv()});
                };
                const Run r = with(QUELLMARK_CLI_PATH, server ? serverUrl("current") : file);
                ours.push_back(r.seconds);
                rss.push_back(r.peakRssMb);
                plain.push_back(
                    (server ? run(psql("current", "\\copy (" + listing.plainQuery +
                                                      ") TO STDOUT"),
                                  {passwordEnv()})
                            : run({"sqlite3", file, listing.plainQuery}))
                        .seconds);
                if (baseline != nullptr) {
                    const Run b = with(baseline, server ? serverUrl("baseline") : firstSchema);
                    base.push_back(b.seconds);
                    baseRss.push_back(b.peakRssMb);
                }
            }
            const std::string name = listing.name;
            state.counters[name + "Seconds"] = median(ours);
            // The memory goal is a ceiling, so the worst of the runs counts here and not the
            // median.
            state.counters[name + "PeakRssMb"] = *std::max_element(rss.begin(), rss.end());
            state.counters[name + "PlainSeconds"] = median(plain);
            state.counters[name + "Ratio"] = median(ours) / median(plain);
            if (!base.empty()) {
                state.counters[name + "BaselineSeconds"] = median(base);
                // This is the median of the runs, while PeakRssMb above is their maximum; keep
                // that in mind when setting the two side by side.
                state.counters[name + "BaselineRssMb"] = median(baseRss);
            }
        }
        // Manual timing expects a value, but no single time describes three listings. The counters
        // carry the results and this 1 is a filler.
        state.SetIterationTime(1);
    }
    fs::remove_all(folder);
}

void ListSqlite(benchmark::State& state) {
    listAgainstPlain(state, false);
}
void ListServer(benchmark::State& state) {
    listAgainstPlain(state, true);
}

// Manual time makes the reported figure the one passed to SetIterationTime, so file making and
// table emptying inside the loop don't count. One iteration is enough because the rounds are
// repeated within it.
BENCHMARK(ForwardPush)->Arg(10'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);
BENCHMARK(ForwardBatch)->Arg(500)->Arg(2'000)->Arg(10'000)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);
BENCHMARK(ForwardEightStations)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ListSqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ListServer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
