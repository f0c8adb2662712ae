#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

// Side files for tests. The build makes a test area.ini whose regions and groups are those of
// the delivered file, and whose texts tell a test which label or message it sees:
//   message n:  language 0 "M<n> head,M<n> tail", language 1 "E<n> ...", language 2 "C<n> ..."
//               (message 7 of language 1 is "E7 head,E7 tail"; a dialog breaks it at the comma)
//   label k:    language 0 "L0-<k>", language 1 "L1-<k>", language 2 "L2-<k>"; 37 to 42 empty
// except messages 25 to 27 and labels 43 to 45, which are the built-in RS485 hints (Chinese in
// languages 0 and 2, English in 1), so that hint detection behaves as with the delivered file.
namespace test_side_files {

inline constexpr int kLanguages = 3;
inline constexpr int kMessages = 61;
inline constexpr int kLabels = 67;

// UTF-8 text of message n (0..60) or label k (0..66) of a language (0..2) in the test area.ini.
std::string expectedMessageText(int n, int language = 0);
std::string expectedLabelText(int k, int language = 0);

// Files in the build folder (absolute paths).
std::filesystem::path testAreaIni();       // the test area.ini described above
std::filesystem::path deliveredAreaIni();  // area.ini as delivered
std::filesystem::path deliveredAreaBin();  // area.bin as delivered
std::filesystem::path deliveredIniIni();   // the factory parameter set ini.ini

enum class SideFile {
    TestAreaIni,       // copied as area.ini
    DeliveredAreaIni,  // copied as area.ini
    AreaBin,           // copied as area.bin
    IniIni,            // copied as ini.ini
};

// Copies the chosen files into `dir` under the names the program looks for (overwriting).
// Throws std::filesystem::filesystem_error when a copy fails.
void copySideFiles(const std::filesystem::path& dir, std::initializer_list<SideFile> files);

// A fresh, unique temporary folder (mkdtemp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes `dir` the process's working directory until destruction, then restores the previous
// one. The working directory is process-wide: use it only where one test runs per process (as
// CTest runs them), never from two threads.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& dir);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace test_side_files
