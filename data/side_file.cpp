#include "data/side_file.h"

#include <algorithm>
#include <fstream>
#include <system_error>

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
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < maxBytes) {
        const std::size_t want = std::min(sizeof buffer, maxBytes - bytes.size());
        in.read(buffer, static_cast<std::streamsize>(want));
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool hasFirstLine(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char first = 0;
    return static_cast<bool>(in.get(first));
}

}  // namespace side_file
