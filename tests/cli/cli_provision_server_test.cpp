// SPDX-License-Identifier: Apache-2.0
// Stations sharing one PostgreSQL server: quellmark-cli against simulated readers, receipts
// forwarded to a real cluster that this binary starts once for all of its tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "data/parameter_set.h"
#include "records/receipt.h"
#include "tests/cli/cli_process.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_side_files.h"

namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::runCli;
using quellmark::test::PostgresCluster;
using quellmark::test::sharedPostgresCluster;
using quellmark::test::SimulatedReaderOnPty;
using Args = std::vector<std::string>;

// Moves on by one character after each match, so overlapping matches would count too: "aa" is
// found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The tests share one server but not a folder or a batch. Each has its own station files, and its
// unique batch is what separates its receipts from those of the other tests.
class CliProvisionServer : public ::testing::Test {
protected:
    void SetUp() override {
        // A cluster that could not be started skips the test. TearDown still runs after a skip,
        // when dir_ has not been set.
        if (!sharedPostgresCluster().error().empty()) {
            GTEST_SKIP() << sharedPostgresCluster().error();
        }
        std::string dir = (fs::temp_directory_path() / "quellmark-stations-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        test_side_files::copySideFiles(
            dir_, {test_side_files::SideFile::TestAreaIni, test_side_files::SideFile::AreaBin});
        ASSERT_EQ(parameter_set::save(dir_ / "dock.ini",
                                      {22, 75, "USA", "A", "0.5", "EPC/WG26", "EPC+TID", "1", "0"}),
                  parameter_set::SaveResult::Saved);
        // The quote and the semicolons would break any statement that had the batch pasted into
        // its text, so the batch has to come back unchanged from both databases. The UUID makes it
        // unique on the shared server, so onServer() can expect exact counts.
        batch_ = "o'k; DROP TABLE receipts; -- " + records::newUuid();
        std::ofstream(dir_ / "job.ini")
            << "[job]\nparameters = dock.ini\nbatch = " << batch_ << "\n";
    }
    void TearDown() override {
        ::unsetenv("QUELLMARK_RECORDS");
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // One station's run: its own SQLite file, forwarding to `url`.
    CliRun provision(SimulatedReaderOnPty& sim, const std::string& station,
                     const std::string& url) {
        ::setenv("QUELLMARK_RECORDS", (dir_ / (station + ".sqlite")).c_str(), 1);
        // QUELLMARK_RECORDS names the station's own file while --records names the server. The
        // variable stays set after the return, and a later "records push" in the same test depends
        // on that to find the receipts still waiting.
        return runCli({"--baud", "115200", "--side-files", dir_.string(), "--port", sim.path(),
                       "provision", (dir_ / "job.ini").string(), "--records", url, "--station",
                       station});
    }
    std::vector<records::Receipt> onServer() {
        // Asks the program and not the database, so listing from the server is tested as well.
        // With --json each output line is one receipt.
        const CliRun listed = runCli({"--json", "records", "list", "--records",
                                      sharedPostgresCluster().url(), "--batch", batch_});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        std::vector<records::Receipt> receipts;
        for (const auto& line : cli_test::lines(listed.out)) {
            auto receipt = records::fromJson(line);
            // A line that cannot be parsed fails the test but is left out of the result, so the
            // callers' counts drop as well.
            EXPECT_TRUE(receipt.has_value()) << line;
            if (receipt) receipts.push_back(*receipt);
        }
        return receipts;
    }

    fs::path dir_;
    std::string batch_;
};

TEST_F(CliProvisionServer, TwoStationsWriteToOneServerAndItListsBothWithTheirBatch) {
    SimulatedReaderOnPty a;
    SimulatedReaderOnPty b;
    const std::string url = sharedPostgresCluster().url();
    // The stations run one after the other, each with its own reader and its own file, and share
    // nothing but the server and the batch.
    for (const auto& [sim, station] : {std::pair{&a, "bench-1"}, std::pair{&b, "bench-2"}}) {
        const CliRun run = provision(*sim, station, url);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The URL carries the real password, so neither output may repeat it, even in a run that
        // succeeds.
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
    // A set ignores the order of the list, and together with the count of two it shows that each
    // station wrote exactly one receipt.
    EXPECT_EQ(stations, (std::set<std::string>{"bench-1", "bench-2"}));
}

// The server is down just for the provisioning run. It is started again before anything is
// checked, since onServer() needs it and the other tests share it.
TEST_F(CliProvisionServer, ServerAwayKeepsTheLineRunningAndPushSendsEachReceiptOnce) {
    PostgresCluster& cluster = sharedPostgresCluster();
    SimulatedReaderOnPty sim;
    ASSERT_TRUE(cluster.stop()) << cluster.error();
    const CliRun run = provision(sim, "bench-3", cluster.url());
    ASSERT_TRUE(cluster.start()) << cluster.error();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The warning must appear exactly once: a missing one would hide that receipts are still
    // local, and a repeated one would fill the line's output.
    EXPECT_EQ(occurrences(run.err, "receipts wait"), 1U) << run.err;
    EXPECT_EQ(run.err.find(PostgresCluster::kPassword), std::string::npos) << run.err;
    // The server is back but nobody has pushed yet, so the receipt can only be in the station's
    // file.
    EXPECT_TRUE(onServer().empty());

    const Args push{"records", "push", "--records", cluster.url()};
    const CliRun first = runCli(push);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "sent 1, waiting 0\n");
    // The second push finds nothing left to send, and the server still holds one receipt, so
    // sending does not duplicate it.
    const CliRun second = runCli(push);
    EXPECT_EQ(second.out, "sent 0, waiting 0\n");
    EXPECT_EQ(onServer().size(), 1U);
}

TEST_F(CliProvisionServer, AWrongPasswordRunsOnTheStationsFileAndNeverShowsThePassword) {
    SimulatedReaderOnPty sim;
    const std::string wrong = "Wr0ng-pass-xyz";
    std::string url = sharedPostgresCluster().url(false);
    // url(false) is used as the base, and the wrong password goes in before the "@": user@host
    // becomes user:PASSWORD@host.
    url.insert(url.find('@'), ":" + wrong);
    const CliRun run = provision(sim, "bench-4", url);
    // A login that the server rejects is treated like a server that is away: the reader is
    // provisioned, the exit code is 0 and the receipt waits.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(occurrences(run.err, "receipts wait"), 1U) << run.err;
    EXPECT_EQ(run.out.find(wrong), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(wrong), std::string::npos) << run.err;
    EXPECT_TRUE(onServer().empty());
    // The station's own file holds it, and nothing of the password.
    std::ifstream file(dir_ / "bench-4.sqlite", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The file is read as raw bytes, so the search does not depend on its tables.
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(wrong), std::string::npos);
}

}  // namespace
