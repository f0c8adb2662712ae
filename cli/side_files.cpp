#include "cli/side_files.h"

#include <filesystem>

#include "data/big5.h"
#include "data/side_file.h"

namespace cli {

std::string SideFiles::message(int number) const {
    if (number > 0 && static_cast<size_t>(number) < area_ini::kMessagesPerLanguage) {
        const std::string& text = messageTexts[static_cast<size_t>(number)];
        if (!text.empty()) return text;
    }
    return "message " + std::to_string(number);
}

std::string SideFiles::failureText(const reader::Failure& failure) const {
    if (failure.kind == reader::FailureKind::Interrupted) return "stopped";
    std::string text =
        failure.message == messages::kNone ? std::string() : message(failure.message);
    if (!failure.portReason.empty()) text += (text.empty() ? "" : ": ") + failure.portReason;
    if (text.empty()) text = "failed";
    if (failure.transfer) {
        text += " (" + std::to_string(failure.transfer->acknowledged) + " of " +
                std::to_string(failure.transfer->total) + " blocks acknowledged)";
    }
    return text;
}

SideFiles loadSideFiles(const std::string& dir, uint32_t language) {
    const auto path = [&dir](std::string_view name) {
        return dir.empty() ? side_file::locate(name) : std::filesystem::path(dir) / name;
    };
    SideFiles files;
    files.language = language;
    files.areaIni = side_file::readBytes(path(side_file::kAreaIni)).value_or("");
    files.areaBin = side_file::readBytes(path(side_file::kAreaBin)).value_or("");
    files.messages = area_ini::readStartup(files.areaIni).messages;
    if (language < area_ini::kLanguages) {
        for (size_t k = 0; k < area_ini::kMessagesPerLanguage; ++k) {
            const std::string& text = files.messages[language][k];
            if (!text.empty()) files.messageTexts[k] = big5::toUtf8(text);
        }
    }
    return files;
}

}  // namespace cli
