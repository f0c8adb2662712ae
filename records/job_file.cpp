/*
 * Turns the text of a job file into a Job, or into the first reason to refuse it. parseJob walks
 * the text line by line, cuts blanks and comments, and passes the value of a known key to a small
 * reader for numbers, lists, yes/no or paths. The number and yes/no readers return nullopt for bad
 * input and leave the wording and the line number to parseJob. Rules that involve the whole job
 * wait until the last line is read, since keys may come in any order.
 */
#include "records/job_file.h"

#include <array>
#include <charconv>

#include "configuration/option_lists.h"
#include "records/location.h"

namespace records {
namespace {

// The carriage return is stripped at the end only, so a file with CRLF line ends reads like any
// other. The result is a view into the caller's text and owns nothing.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Decimal, or hexadecimal after 0x, with an optional sign: "0x1F" gives 31 and "-0x10" gives -16.
std::optional<int64_t> number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // from_chars does not skip a 0x prefix, so it is cut off here. A bare "0x" keeps base 10 and
    // is refused below, because reading stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up, so "12a" is refused instead of read as 12. A number too
    // large for 64 bits comes back as an error from from_chars.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// "1,2,3": numbers, each within 64 bits; the option list judges their count and ranges.
std::optional<std::vector<int64_t>> numberList(std::string_view text) {
    std::vector<int64_t> values;
    while (true) {
        // Without a comma, substr takes the rest as the last piece. An empty piece is no number,
        // so "1,,3" and "1,2," refuse the whole list instead of giving a shorter one.
        const std::size_t comma = text.find(',');
        const auto n = number(trimmed(text.substr(0, comma)));
        if (!n) return std::nullopt;
        values.push_back(*n);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return values;
}

// A comment runs from a ";" or "#" that starts the line or follows white space, to the line's
// end; elsewhere the two characters belong to the value ("order#4711").
std::string_view withoutComment(std::string_view line) {
    for (std::size_t at = 0; at < line.size(); ++at) {
        if ((line[at] == ';' || line[at] == '#') &&
            (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t')) {
            return line.substr(0, at);
        }
    }
    return line;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<bool> yesNo(std::string_view text) {
    if (text == "yes") return true;
    if (text == "no") return false;
    return std::nullopt;
}

// The path must not be empty, because front() is read; parseJob refuses empty values before it
// calls this. With folder "/jobs", "a.bin" becomes "/jobs/a.bin" and "/x/a.bin" stays as it is.
std::string resolved(std::string_view path, const std::string& folder) {
    if (path.front() == '/' || folder.empty()) return std::string(path);
    return folder + "/" + std::string(path);
}

// A key needs both an entry here and a branch in parseJob: without the entry it is refused as
// unknown, without the branch its value is accepted and dropped.
constexpr std::array<std::string_view, 10> kKeys{
    "parameters", "gen2",         "wiegand_report", "firmware", "version",
    "match",      "match_values", "region_change",  "batch",    "records"};

}  // namespace

JobParse parseJob(std::string_view text, const std::string& folder) {
    Job job;
    bool inJob = false;
    bool sawJob = false;
    // Left in place, the mark would hide the "[" of a first line "[job]", and the line would be
    // refused as a key before the section.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    int lineNumber = 0;
    // Holds lineNumber by reference, so a refusal names the line being read at that moment. Zero
    // stands for the whole file and leaves out the "line N: " prefix.
    const auto refuse = [&lineNumber](const std::string& why) {
        if (lineNumber == 0) return JobParse{std::nullopt, why, 0, why};
        return JobParse{std::nullopt, "line " + std::to_string(lineNumber) + ": " + why, lineNumber,
                        why};
    };
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        // The outer trim removes the blanks that stood before a comment: "batch = A7  ; night"
        // ends as "batch = A7".
        const std::string_view line = trimmed(withoutComment(trimmed(text.substr(0, end))));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) {
            if (text.empty()) break;
            continue;
        }
        if (line.front() == '[') {
            if (line != "[job]") return refuse("unknown section " + std::string(line));
            if (sawJob) return refuse("a second [job] section");
            inJob = sawJob = true;
            continue;
        }
        if (!inJob) return refuse("a key before the [job] section");
        // Only the first "=" splits the line, so a value may hold more of them: "batch = a=b"
        // gives "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return refuse("not a key = value line");
        const std::string key(trimmed(line.substr(0, equals)));
        const std::string_view value = trimmed(line.substr(equals + 1));
        bool known = false;
        for (const auto k : kKeys) known = known || k == key;
        if (!known) return refuse("unknown key \"" + key + "\"");
        if (const auto first = job.lines.find(key); first != job.lines.end()) {
            return refuse("\"" + key + "\" is given twice (first on line " +
                          std::to_string(first->second) + ")");
        }
        // Feeds the duplicate check above and the version check after the loop, besides later
        // checks by the caller.
        job.lines[key] = lineNumber;
        if (value.empty()) return refuse("\"" + key + "\" has no value");
        if (key == "parameters") {
            job.parameters = resolved(value, folder);
        } else if (key == "gen2" || key == "wiegand_report") {
            const auto list = key == "gen2" ? configuration::OptionList::Gen2
                                            : configuration::OptionList::WiegandReport;
            const auto values = numberList(value);
            if (!values) {
                return refuse("\"" + key + "\" needs " +
                              std::to_string(configuration::optionCount(list)) +
                              " comma-separated numbers");
            }
            const std::string refusal = configuration::optionListRefusal(list, *values);
            if (!refusal.empty()) return refuse("\"" + key + "\" " + refusal);
            // In range, so each fits the 32 bits the write takes.
            auto& kept = key == "gen2" ? job.gen2 : job.wiegandReport;
            for (const int64_t n : *values) kept.push_back(static_cast<int32_t>(n));
        } else if (key == "firmware") {
            job.firmware = resolved(value, folder);
        } else if (key == "version") {
            const auto n = number(value);
            if (!n || *n < 0 || *n > 255) return refuse("\"version\" is not a byte (0 to 255)");
            job.version = static_cast<uint32_t>(*n);
        } else if (key == "match" || key == "match_values") {
            const auto flag = yesNo(value);
            if (!flag) return refuse("\"" + key + "\" is not yes or no");
            (key == "match" ? job.match : job.matchValues) = *flag;
        } else if (key == "region_change") {
            if (value == "no") {
                job.regionChange = RegionChange::No;
            } else if (value == "confirm") {
                job.regionChange = RegionChange::Confirm;
            } else if (value == "unlock") {
                job.regionChange = RegionChange::Unlock;
            } else {
                return refuse("\"region_change\" is not no, confirm or unlock");
            }
        } else if (key == "batch") {
            job.batch = std::string(value);
        } else if (key == "records") {
            // An address must not go through resolved(): having no leading "/", it would get the
            // folder put in front.
            job.records =
                isServerUrl(std::string(value)) ? std::string(value) : resolved(value, folder);
        }
        if (text.empty()) break;
    }
    // From here refusals concern the whole file, so they carry no line unless one is set again.
    lineNumber = 0;
    if (!sawJob) return refuse("no [job] section");
    if (job.parameters.empty()) return refuse("no \"parameters\" line: the job needs one");
    if (job.version && !job.firmware) {
        // The entry exists whenever job.version is set, so the refusal can point at the version
        // line although the loop is over.
        lineNumber = job.lines["version"];
        return refuse("\"version\" without a \"firmware\" image");
    }
    return {std::move(job), {}, 0, {}};
}

}  // namespace records
