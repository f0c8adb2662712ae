/*
 * Sets up conditions an ordinary test directory lacks: a small volume that can be full or
 * read-only, and a step run without root rights. The volume is a tmpfs mounted over a fresh
 * temporary directory; if the mount is refused, the directory remains and mounted_ is false.
 * Rights are dropped in a forked child, so the test process keeps its own, and the result comes
 * back through a pipe.
 */
#include "tests/support/file_system_fixtures.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace file_system_fixtures {
namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

SmallTmpfs::SmallTmpfs(std::size_t sizeBytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellmark-fs-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so it needs a writable buffer, which
    // afterwards holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0777";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
    // Unmounting comes first because a mount point cannot be removed. The detach works even while
    // files on it are open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

void SmallTmpfs::fill() {
    const int fd =
        ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last partial page may still take a few bytes.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

bool SmallTmpfs::makeReadOnly() {
    return mounted_ && ::mount("tmpfs", path_.c_str(), "tmpfs",
                               MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

std::optional<std::string> asUnprivilegedUser(const std::function<std::string()>& step) {
    // Without root the step runs in this process, so its changes to memory persist; those made in
    // the child are lost.
    if (::geteuid() != 0) return step();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        // The order matters: once setuid() has given up root, changing the groups would be
        // refused.
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        // The leading + separates an empty result from a failure: "" travels as "+" and comes back
        // as "".
        const std::string text = dropped ? "+" + step() : "-";
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    // Ends when no write end is open any more, which is why the parent closes its own first.
    // Reading before waitpid() keeps a child with long output from blocking on a full pipe.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text.empty() || text[0] != '+') return std::nullopt;
    return text.substr(1);
}

}  // namespace file_system_fixtures
