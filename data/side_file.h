#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Finding and reading the side files (area.ini, area.bin, ini.ini, parameter sets).
namespace side_file {

inline constexpr std::string_view kAreaIni = "area.ini";
inline constexpr std::string_view kAreaBin = "area.bin";
inline constexpr std::string_view kFactorySet = "ini.ini";

// Side files and parameter sets are small; a larger file is taken for a wrong one and counts as
// unreadable, so a file chosen by mistake cannot exhaust memory.
inline constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// The folders searched for a side file, in this order.
struct SearchDirs {
    std::filesystem::path workingDir;
    std::filesystem::path executableDir;
    std::filesystem::path installDataDir;
};

// The working directory, the folder of the running executable (empty when the system does not
// say) and the install data folder this build was configured with.
SearchDirs defaultSearchDirs();

// The first of dirs' folders that holds a regular file named `name` (an empty folder path is
// skipped), or nullopt. Only looks; opens nothing.
std::optional<std::filesystem::path> find(std::string_view name, const SearchDirs& dirs);

// find() over defaultSearchDirs(); when the file is nowhere, its path in the working directory,
// so that opening it fails exactly as a missing file does.
std::filesystem::path locate(std::string_view name);

// The whole file; nullopt when it cannot be opened or read, is no regular file (a FIFO, a
// device, a directory: never waited on) or holds more than maxBytes.
std::optional<std::string> readBytes(const std::filesystem::path& file,
                                     std::size_t maxBytes = kMaxFileBytes);

// The connection workflow's presence test: true when the file opens and has a first line (an
// empty file has none; a file holding just a line end has an empty one). A file readBytes()
// refuses has none either.
bool hasFirstLine(const std::filesystem::path& file);

}  // namespace side_file
