/*
 * Opens a kernel pseudo-terminal whose master end a test drives by hand, and gathers helpers that
 * look at this process through /proc. The constructor leaves the master non-blocking, so write and
 * read each try the call first and wait in poll only when the kernel reports EAGAIN. Both work on
 * the one descriptor in master_, where -1 means closed. For the poll helper, the thread to be
 * watched calls currentThreadId itself and hands the id over.
 */
#include "tests/protocol/pty.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace serial_test {

Pty::Pty() {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of programs it executes.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        // A constructor that throws gets no destructor call, so the descriptor has to be released
        // here.
        closeMaster();
        throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    closeMaster();
}

void Pty::write(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // The assertion returns from this function only; the calling test carries on unless it
        // checks for a fatal failure.
        ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR)) << "master write failed";
        pollfd pfd{master_, POLLOUT, 0};
        ASSERT_EQ(::poll(&pfd, 1, 5000), 1) << "master write stalled";
    }
}

std::vector<uint8_t> Pty::read(size_t count, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t buffer[4096];
    while (got.size() < count) {
        // Asks for no more than is still missing, so surplus bytes stay queued for the next read.
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.insert(got.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file or a real error, such as EIO once the slave side is closed, ends the read
        // early with what has arrived so far.
        if (n == 0 || errno != EAGAIN) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline is looked at only when nothing is waiting, so a zero timeout still collects
        // bytes that are already there.
        if (left.count() <= 0) {
            break;
        }
        pollfd pfd{master_, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(left.count()));
    }
    return got;
}

void Pty::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

pid_t currentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void waitUntilBlockedInPoll(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Opened anew in each round to get the thread's present state.
        std::ifstream file(path);
        std::string number;
        if (!(file >> number)) {
            // The kernel does not show it: give the thread ample time to get there instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return;
        }
        // "running" while on a CPU, else the number of the system call it waits in.
        if (number == std::to_string(SYS_poll) || number == std::to_string(SYS_ppoll)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "thread " << tid << " never blocked in poll";
}

int openDescriptorCount() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(dir);
    return count - 1;  // the directory stream's own descriptor
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quellmark-serial-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

}  // namespace serial_test
