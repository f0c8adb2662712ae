#pragma once

// Runs quellmark-cli as a process and collects what it printed and its exit code.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace cli_test {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A quellmark-cli started with its outputs on pipes.
struct CliProcess {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// `words` starts with the program's own name (argv[0]).
inline CliProcess startProgram(const std::string& program, std::vector<std::string> words) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe ends out of the program; the copies that adddup2 makes on its
    // standard outputs do not inherit the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    // The pointers refer to the strings in words, which must stay unchanged until the spawn. The
    // closing null pointer ends the list.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    CliProcess process;
    if (posix_spawn(&process.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        process.pid = -1;
    }
    // The write ends are closed next, because a read end reports end of file only when no process
    // holds the write end open.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    process.out = outPipe[0];
    process.err = errPipe[0];
    return process;
}

inline CliProcess startCli(const std::vector<std::string>& args) {
    std::vector<std::string> words{QUELLMARK_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return startProgram(QUELLMARK_CLI_PATH, std::move(words));
}

// Reads both outputs into `run` until one of them holds `text` (true) or `limit` has passed or
// both have ended (false). The program goes on; finishCli(process, run) takes the rest.
inline bool readUntil(const CliProcess& process, CliRun& run, const std::string& text,
                      std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{process.out, POLLIN, 0}, {process.err, POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    bool ended[2] = {false, false};
    while (run.out.find(text) == std::string::npos && run.err.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (ended[0] && ended[1])) return false;
        for (int k = 0; k < 2; ++k)
            fds[k].fd = ended[k] ? -1 : (k == 0 ? process.out : process.err);
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[k]->append(buffer, static_cast<size_t>(n));
            } else {
                ended[k] = true;
            }
        }
    }
    return true;
}

// Reads both outputs as they come, so neither can fill its pipe and stall the program, until
// the program ends; then its exit code. What readUntil() read before is in `run`.
inline CliRun finishCli(const CliProcess& process, CliRun run = {}) {
    pollfd fds[2] = {{process.out, POLLIN, 0}, {process.err, POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[k]->append(buffer, static_cast<size_t>(n));
            } else {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    if (process.pid > 0 && ::waitpid(process.pid, &status, 0) == process.pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

inline CliRun runCli(const std::vector<std::string>& args) {
    return finishCli(startCli(args));
}

inline CliRun runProgram(const std::string& program, std::vector<std::string> words) {
    return finishCli(startProgram(program, std::move(words)));
}

// Text after the last line break is not returned: "a\nb" gives just "a".
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        result.push_back(text.substr(start, end - start));
    }
    return result;
}

}  // namespace cli_test
