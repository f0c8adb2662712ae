#include "tests/support/postgres_cluster.h"

#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace quellmark::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const std::filesystem::path kBin = "/usr/lib/postgresql/15/bin";

// A port nobody listens on right now. The kernel may hand it out again before the server
// binds it, which would only fail the start with a clear error.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace

PostgresCluster::PostgresCluster() {
    if (!std::filesystem::exists(kBin / "initdb")) {
        error_ = "PostgreSQL 15 is not installed (scripts/install-deps.sh test)";
        return;
    }
    char name[] = "/tmp/quellmark-pg-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
        error_ = "no temporary folder";
        return;
    }
    folder_ = name;
    port_ = freePort();
    { std::ofstream(folder_ / "pw") << kPassword << "\n"; }
    // The server refuses to run as root; its files belong to whoever runs it.
    if (::geteuid() == 0) {
        for (const char* entry : {"", "pw"}) {
            if (::chown((folder_ / entry).c_str(), kNobody, kNogroup) != 0) {
                error_ = "cannot hand the cluster's folder to nobody";
                return;
            }
        }
    }
    if (!runAsOwner({(kBin / "initdb").string(), "-D", (folder_ / "data").string(), "-U", kUser,
                     "--auth=scram-sha-256", "--pwfile=" + (folder_ / "pw").string(), "-E", "UTF8",
                     "--no-sync", "--no-instructions"})) {
        error_ = "initdb failed (see " + (folder_ / "initdb.log").string() + ")";
        return;
    }
    start();
}

PostgresCluster::~PostgresCluster() {
    if (running_) stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PostgresCluster::url(bool withPassword) const {
    return std::string("postgresql://") + kUser +
           (withPassword ? std::string(":") + kPassword : "") +
           "@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

bool PostgresCluster::start() {
    const std::string options = "-p " + std::to_string(port_) + " -k " + folder_.string() +
                                " -c listen_addresses=127.0.0.1 -c fsync=off";
    running_ = runAsOwner({(kBin / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-l",
                           (folder_ / "server.log").string(), "-w", "-o", options, "start"});
    if (!running_) error_ = "pg_ctl start failed (see " + (folder_ / "server.log").string() + ")";
    return running_;
}

bool PostgresCluster::stop() {
    const bool stopped = runAsOwner({(kBin / "pg_ctl").string(), "-D", (folder_ / "data").string(),
                                     "-m", "fast", "-w", "stop"});
    if (stopped) running_ = false;
    return stopped;
}

bool PostgresCluster::runAsOwner(const std::vector<std::string>& args) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(127);
        }
        if (::chdir(folder_.c_str()) != 0) ::_exit(127);
        const std::string log = (folder_ / "initdb.log").string();
        std::FILE* out = std::fopen(log.c_str(), "a");
        if (out != nullptr) {
            ::dup2(::fileno(out), STDOUT_FILENO);
            ::dup2(::fileno(out), STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PostgresCluster& sharedPostgresCluster() {
    static PostgresCluster cluster;
    return cluster;
}

}  // namespace quellmark::test
