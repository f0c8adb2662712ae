#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace file_system_fixtures {

// A tmpfs of `sizeBytes` mounted on a fresh folder, unmounted and removed on destruction.
// Mounting needs root (CAP_SYS_ADMIN): mounted() is false when it was not permitted.
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::size_t sizeBytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }
    // Writes a filler file until the file system is full (ENOSPC).
    void fill();
    // Remounts read-only: every change fails with EROFS, even for root. False when refused.
    bool makeReadOnly();

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

// Runs `step` as a user for whom permission bits count, and returns what it returned: in this
// process when it is not root's, else in a child process that has become nobody. nullopt when
// root cannot drop its rights here (the caller skips).
std::optional<std::string> asUnprivilegedUser(const std::function<std::string()>& step);

}  // namespace file_system_fixtures
