#pragma once

// A throwaway PostgreSQL cluster for tests: initdb on a fresh folder, a free local port,
// started with pg_ctl as an unprivileged user (nobody) when the tests run as root, stopped and
// removed on destruction. Start one per test binary: a cluster takes a second or two.

#include <filesystem>
#include <string>
#include <vector>

namespace quellmark::test {

class PostgresCluster {
public:
    // Empty error() when the cluster runs.
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // The superuser's password (scram-sha-256 over TCP on 127.0.0.1).
    static constexpr const char* kPassword = "s3cret-Quellmark-pw";
    static constexpr const char* kUser = "quellmark";
    // postgresql://quellmark:PASSWORD@127.0.0.1:PORT/postgres, or without the password.
    std::string url(bool withPassword = true) const;

    // Stop and start again on the same port and data; false with error() on failure.
    bool stop();
    bool start();

private:
    bool runAsOwner(const std::vector<std::string>& args);

    std::filesystem::path folder_;
    int port_ = 0;
    bool running_ = false;
    std::string error_;
};

// The cluster of this test binary, started at the first call and stopped at exit.
PostgresCluster& sharedPostgresCluster();

}  // namespace quellmark::test
