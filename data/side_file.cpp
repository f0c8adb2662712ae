/*
 * Looks for small files by name in a fixed order of folders and reads them whole under a size cap.
 * defaultSearchDirs() builds the folder list from the state of the running process, inOrder()
 * drops the empty entries, and find() takes the first hit. locate() and problemReport() build on
 * find(), and the reading is left to regular_file::read(). Nothing is remembered between calls, so
 * a file that appears later is found by the next lookup.
 */
#include "data/side_file.h"

#include <system_error>
#include <utility>

#include "data/regular_file.h"

#ifndef QUELLMARK_DATA_DIR
#error "QUELLMARK_DATA_DIR must name the install data folder"
#endif
#ifndef QUELLMARK_RELATIVE_DATA_DIR
#error "QUELLMARK_RELATIVE_DATA_DIR must name the data folder relative to the program folder"
#endif

namespace side_file {

std::vector<std::filesystem::path> SearchDirs::inOrder() const {
    std::vector<std::filesystem::path> folders;
    for (const auto* dir :
         {&workingDir, &executableDir, &relativeDataDir, &installDataDir, &buildTreeDir}) {
        if (!dir->empty()) folders.push_back(*dir);
    }
    return folders;
}

SearchDirs defaultSearchDirs() {
    SearchDirs dirs;
    std::error_code error;
    // On failure this overload returns an empty path instead of throwing, and inOrder() then
    // leaves the folder out.
    dirs.workingDir = std::filesystem::current_path(error);
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        dirs.executableDir = executable.parent_path();
        // Normalising works on the text alone, so the folder need not exist: /opt/q/bin joined
        // with ../share/quellmark becomes /opt/q/share/quellmark.
        dirs.relativeDataDir =
            (dirs.executableDir / QUELLMARK_RELATIVE_DATA_DIR).lexically_normal();
        const auto buildRoot = dirs.executableDir.parent_path();
        // A CMakeCache.txt one level above the program's folder marks a build tree; without it
        // buildTreeDir stays empty and is not searched.
        if (std::filesystem::is_regular_file(buildRoot / "CMakeCache.txt", error)) {
            dirs.buildTreeDir = buildRoot;
        }
    }
    dirs.installDataDir = QUELLMARK_DATA_DIR;
    return dirs;
}

std::optional<std::filesystem::path> find(std::string_view name, const SearchDirs& dirs) {
    for (const auto& dir : dirs.inOrder()) {
        // An absolute name replaces dir in this join, so the folders then make no difference.
        auto candidate = dir / std::filesystem::path(name);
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
    // With no working directory either, this is the bare name, a relative path.
    return dirs.workingDir / std::filesystem::path(name);
}

std::string problemReport(std::string_view name, const SearchDirs& dirs) {
    if (const auto found = find(name, dirs)) {
        // Only the first hit is tried: if it cannot be read, a readable copy in a later folder
        // does not count.
        const auto result = regular_file::read(*found, kMaxFileBytes);
        if (result.status == regular_file::ReadStatus::Ok) return {};
        return "cannot read " + found->string() + ": " + regular_file::describe(result.status);
    }
    std::string report = "cannot find " + std::string(name) + "; looked in:";
    const char* separator = " ";
    for (const auto& dir : dirs.inOrder()) {
        report += separator + dir.string();
        separator = ", ";
    }
    return report;
}

std::optional<std::string> readBytes(const std::filesystem::path& file, std::size_t maxBytes) {
    auto read = regular_file::read(file, maxBytes);
    if (read.status != regular_file::ReadStatus::Ok) return std::nullopt;
    // bytes is a member, not a local variable, so without the move it would be copied.
    return std::move(read.bytes);
}

bool hasFirstLine(const std::filesystem::path& file) {
    const auto bytes = readBytes(file);
    return bytes && !bytes->empty();
}

}  // namespace side_file
