#include "data/side_file.h"

#include <system_error>
#include <utility>

#include "data/regular_file.h"

#ifndef QUELLMARK_DATA_DIR
#error "QUELLMARK_DATA_DIR must name the install data folder"
#endif

namespace side_file {

SearchDirs defaultSearchDirs() {
    SearchDirs dirs;
    std::error_code error;
    dirs.workingDir = std::filesystem::current_path(error);
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        dirs.executableDir = executable.parent_path();
    }
    dirs.installDataDir = QUELLMARK_DATA_DIR;
    return dirs;
}

std::optional<std::filesystem::path> find(std::string_view name, const SearchDirs& dirs) {
    for (const auto* dir : {&dirs.workingDir, &dirs.executableDir, &dirs.installDataDir}) {
        if (dir->empty()) continue;
        auto candidate = *dir / std::filesystem::path(name);
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::filesystem::path locate(std::string_view name) {
    const SearchDirs dirs = defaultSearchDirs();
    if (auto found = find(name, dirs)) {
        return *found;
    }
    return dirs.workingDir / std::filesystem::path(name);
}

std::optional<std::string> readBytes(const std::filesystem::path& file, std::size_t maxBytes) {
    auto read = regular_file::read(file, maxBytes);
    if (read.status != regular_file::ReadStatus::Ok) return std::nullopt;
    return std::move(read.bytes);
}

bool hasFirstLine(const std::filesystem::path& file) {
    const auto bytes = readBytes(file);
    return bytes && !bytes->empty();
}

}  // namespace side_file
