#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding and reading the side files (area.ini, area.bin, ini.ini, parameter sets).
namespace side_file {

inline constexpr std::string_view kAreaIni = "area.ini";
inline constexpr std::string_view kAreaBin = "area.bin";
inline constexpr std::string_view kFactorySet = "ini.ini";

// Side files and parameter sets are small; a larger file is taken for a wrong one and counts as
// unreadable, so a file chosen by mistake cannot exhaust memory.
inline constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// The folders searched for a side file, in the order of the members. An empty path is skipped.
struct SearchDirs {
    std::filesystem::path workingDir;
    std::filesystem::path executableDir;
    // The installed data folder relative to the executable (bin/../share/quellmark), so that an
    // installed tree moved to another prefix still finds its files.
    std::filesystem::path relativeDataDir;
    // The data folder of the prefix this build was configured with.
    std::filesystem::path installDataDir;
    // The root of the build tree the executable was built in (it makes the side files there);
    // empty for an installed executable.
    std::filesystem::path buildTreeDir;

    // The non-empty folders, in search order.
    std::vector<std::filesystem::path> inOrder() const;
};

// The working directory, the folder of the running executable and the folders derived from it
// (empty when the system does not say where the executable is) and the configured data folder.
SearchDirs defaultSearchDirs();

// The first of dirs' folders that holds a regular file named `name` (an empty folder path is
// skipped), or nullopt. Only looks; opens nothing.
std::optional<std::filesystem::path> find(std::string_view name, const SearchDirs& dirs);

// find() over defaultSearchDirs(); when the file is nowhere, its path in the working directory,
// so that opening it fails exactly as a missing file does.
std::filesystem::path locate(std::string_view name);

// One line for the user when `name` is not in any of dirs' folders ("cannot find area.ini; looked
// in: /a, /b"), or when the file found cannot be read; empty when the file is there and readable.
std::string problemReport(std::string_view name, const SearchDirs& dirs);

// The whole file; nullopt when it cannot be opened or read, is no regular file (a FIFO, a
// device, a directory: never waited on) or holds more than maxBytes.
std::optional<std::string> readBytes(const std::filesystem::path& file,
                                     std::size_t maxBytes = kMaxFileBytes);

// The connection workflow's presence test: true when the file opens and has a first line (an
// empty file has none; a file holding just a line end has an empty one). A file readBytes()
// refuses has none either.
bool hasFirstLine(const std::filesystem::path& file);

}  // namespace side_file
