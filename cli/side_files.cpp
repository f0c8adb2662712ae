/*
 * Loads area.ini and area.bin and turns message numbers and reader failures into text for the
 * user. loadSideFiles reads both files, notes what is wrong with them and converts the messages of
 * one language; message and failureText later work from those stored texts without touching the
 * files. The locale functions at the end yield a language number in the numbering that loading
 * uses as an index.
 */
#include "cli/side_files.h"

#include <cstdlib>
#include <filesystem>

#include "data/big5.h"
#include "data/regular_file.h"
#include "data/side_file.h"
#include "protocol/rfid.h"

namespace cli {

// Zero, negative and too large numbers, and those with an empty text, give "message N", so the
// result is never empty.
std::string SideFiles::message(int number) const {
    if (number > 0 && static_cast<size_t>(number) < area_ini::kMessagesPerLanguage) {
        const std::string& text = messageTexts[static_cast<size_t>(number)];
        if (!text.empty()) return oneLine(text);
    }
    return "message " + std::to_string(number);
}

std::string SideFiles::failureText(const reader::Failure& failure) const {
    if (failure.kind == reader::FailureKind::Interrupted) return "stopped";
    std::string text =
        failure.message == messages::kNone ? std::string() : message(failure.message);
    // The command is named only when its status is known too. With message text "x", Set_Delay and
    // a refusal of status 2 give "Set_Delay refused (status 2): x".
    if (!failure.command.empty() && failure.status) {
        const bool refused = *failure.status == rfid::kResultRefused;
        text = failure.command + (refused ? " refused" : " failed") + " (status " +
               std::to_string(*failure.status) + ")" + (text.empty() ? "" : ": ") + text;
    }
    if (!failure.portReason.empty()) text += (text.empty() ? "" : ": ") + failure.portReason;
    // Filled in before the block count is added, so the count has something to follow: "failed (3
    // of 10 blocks acknowledged)".
    if (text.empty()) text = "failed";
    if (failure.transfer) {
        text += " (" + std::to_string(failure.transfer->acknowledged) + " of " +
                std::to_string(failure.transfer->total) + " blocks acknowledged)";
    }
    return text;
}

namespace {

// The file's bytes, or why the connect would refuse it.
std::string readSideFile(const std::string& dir, std::string_view name, std::string& problem) {
    std::filesystem::path path;
    // A given directory is the only place looked in; the search applies when none is given.
    if (dir.empty()) {
        const side_file::SearchDirs dirs = side_file::defaultSearchDirs();
        const auto found = side_file::find(name, dirs);
        if (!found) {
            if (problem.empty()) problem = side_file::problemReport(name, dirs);
            return {};
        }
        path = *found;
    } else {
        path = std::filesystem::path(dir) / name;
    }
    auto read = regular_file::read(path, side_file::kMaxFileBytes);
    if (problem.empty()) {
        if (read.status != regular_file::ReadStatus::Ok) {
            problem = "cannot read " + path.string() + ": " + regular_file::describe(read.status);
        } else if (read.bytes.empty()) {
            problem = "cannot read " + path.string() + ": the file is empty";
        }
    }
    // The bytes are a member of read, which a plain return would copy.
    return std::move(read.bytes);
}

}  // namespace

SideFiles loadSideFiles(const std::string& dir, uint32_t language) {
    SideFiles files;
    files.language = language;
    files.areaIni = readSideFile(dir, side_file::kAreaIni, files.problem);
    // Kept apart from the area.ini problem so that it can take precedence below.
    std::string binProblem;
    files.areaBin = readSideFile(dir, side_file::kAreaBin, binProblem);
    files.messages = area_ini::readStartup(files.areaIni).messages;
    // A language outside the table leaves the texts empty, and message then falls back to "message
    // N".
    if (language < area_ini::kLanguages) {
        for (size_t k = 0; k < area_ini::kMessagesPerLanguage; ++k) {
            const std::string& text = files.messages[language][k];
            if (!text.empty()) files.messageTexts[k] = big5::toUtf8(text);
        }
    }
    // The connect checks area.bin first (message 4), then area.ini.
    if (!binProblem.empty()) {
        // Replaces any area.ini problem. message can be used here because messageTexts was filled
        // above.
        files.problem = binProblem + " (" + files.message(messages::kAreaBinUnreadable) + ")";
    }
    return files;
}

// Only the first comma counts: "a,b,c" becomes "a, b,c". A comma at the end or already followed by
// a space stays as it is.
std::string oneLine(std::string text) {
    const auto comma = text.find(',');
    if (comma != std::string::npos && comma + 1 < text.size() && text[comma + 1] != ' ') {
        text.insert(comma + 1, " ");
    }
    return text;
}

// Prefixes are compared, so an encoding suffix does no harm: "zh_TW.UTF-8" gives 0, "zh_CN.UTF-8"
// gives 2, "de_DE" and "" give 1.
uint32_t languageForLocale(std::string_view locale) {
    if (!locale.starts_with("zh")) return 1;
    for (const std::string_view traditional : {"zh_TW", "zh_HK", "zh_MO"}) {
        if (locale.starts_with(traditional)) return 0;
    }
    return 2;
}

std::string messageLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset, and the next one is tried.
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace cli
