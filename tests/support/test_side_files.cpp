#include "tests/support/test_side_files.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace test_side_files {

std::filesystem::path testAreaIni() {
    return QUELLMARK_TEST_AREA_INI;
}
std::filesystem::path deliveredAreaIni() {
    return QUELLMARK_DELIVERED_DIR "/area.ini";
}
std::filesystem::path deliveredAreaBin() {
    return QUELLMARK_DELIVERED_DIR "/area.bin";
}
std::filesystem::path deliveredIniIni() {
    return QUELLMARK_DELIVERED_DIR "/ini.ini";
}

void copySideFiles(const std::filesystem::path& dir, std::initializer_list<SideFile> files) {
    for (SideFile file : files) {
        std::filesystem::path from;
        const char* name = "area.ini";
        switch (file) {
            case SideFile::TestAreaIni:
                from = testAreaIni();
                break;
            case SideFile::DeliveredAreaIni:
                from = deliveredAreaIni();
                break;
            case SideFile::AreaBin:
                from = deliveredAreaBin();
                name = "area.bin";
                break;
            case SideFile::IniIni:
                from = deliveredIniIni();
                name = "ini.ini";
                break;
        }
        std::filesystem::copy_file(from, dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellmark-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

ScopedWorkingDir::ScopedWorkingDir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedWorkingDir::~ScopedWorkingDir() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
}

}  // namespace test_side_files
