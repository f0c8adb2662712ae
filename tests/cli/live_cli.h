#pragma once

// A quellmark-cli left running (a station), both outputs read as they come, so that a test or
// a benchmark can wait for what it says and neither pipe fills.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_process.h"

namespace cli_test {

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The program is killed if it is still running when this ends.
class LiveStation {
public:
    explicit LiveStation(const std::vector<std::string>& args)
        : process_(cli_test::startCli(args)) {
        reader_ = std::thread([this] { readUntilEnd(); });
    }
    ~LiveStation() {
        if (!ended()) ::kill(process_.pid, SIGKILL);
        if (reader_.joinable()) reader_.join();
    }

    bool started() const { return process_.pid > 0; }
    pid_t pid() const { return process_.pid; }
    // True once standard output holds `part` `count` times.
    bool waitForOutput(const std::string& part, std::size_t count, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return occurrences(out_, part) >= count || ended_;
        }) && occurrences(out_, part) >= count;
    }
    // Ctrl-C, then the whole output once the station has ended.
    CliRun stop() {
        ::kill(process_.pid, SIGINT);
        reader_.join();
        const std::lock_guard lock(mutex_);
        return {exitCode_, out_, err_};
    }

private:
    bool ended() const {
        const std::lock_guard lock(mutex_);
        return ended_;
    }
    void readUntilEnd() {
        pollfd fds[2] = {{process_.out, POLLIN, 0}, {process_.err, POLLIN, 0}};
        std::string* texts[2] = {&out_, &err_};
        int open = 2;
        while (open > 0 && ::poll(fds, 2, -1) > 0) {
            for (int k = 0; k < 2; ++k) {
                if (fds[k].fd < 0 || fds[k].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
                const std::lock_guard lock(mutex_);
                if (n > 0) {
                    texts[k]->append(buffer, static_cast<size_t>(n));
                } else {
                    ::close(fds[k].fd);
                    fds[k].fd = -1;
                    --open;
                }
                changed_.notify_all();
            }
        }
        int status = 0;
        const bool exited =
            ::waitpid(process_.pid, &status, 0) == process_.pid && WIFEXITED(status);
        const std::lock_guard lock(mutex_);
        exitCode_ = exited ? WEXITSTATUS(status) : -1;
        ended_ = true;
        changed_.notify_all();
    }

    cli_test::CliProcess process_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    int exitCode_ = -1;
    bool ended_ = false;
};

}  // namespace cli_test
