#pragma once

// The provisioning job: an INI file with one [job] section. Pure: the text in, the job or the
// one reason it is refused (with its line) out. Checking the files it names is the caller's.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records {

enum class RegionChange { No, Confirm, Unlock };

struct Job {
    std::string parameters;              // paths resolved against the job file's folder
    std::vector<int32_t> gen2;           // empty: not written
    std::vector<int32_t> wiegandReport;  // empty: not written
    std::optional<std::string> firmware;
    std::optional<uint32_t> version;
    bool match = false;
    bool matchValues = false;
    RegionChange regionChange = RegionChange::No;
    std::string batch;
    std::string records;  // a file (resolved) or a postgresql:// address; empty: the default
    // The line of each key given, so that a later check of a file can name it.
    std::map<std::string, int, std::less<>> lines;
};

struct JobParse {
    std::optional<Job> job;
    std::string error;  // "line 4: unknown key \"firmwre\"" when refused
    int line = 0;       // the refused line (4), 0 when the refusal is of the whole file
    std::string reason;  // the refusal without its line: "unknown key \"firmwre\""
};

// `folder` is the job file's folder, for relative paths.
JobParse parseJob(std::string_view text, const std::string& folder);

}  // namespace records
