/*
 * Turns receipts into the texts that are stored and exported, and back again. toJson writes the
 * body the store keeps, and fromJson reads the same member names back through Reader, so a member
 * added to one must be added to the other. The CSV side only writes: csvHeader and csvRow list the
 * same columns in the same order, and every cell passes through csvField. settingDifferences
 * compares two parameter-set texts, and newUuid and utcNow supply ready-made text for an id and a
 * time. Nothing is kept between calls; the only state is the ok flag of a Reader while one body is
 * read.
 */
#include "records/receipt.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUuid>

#include <string_view>
#include <utility>

namespace records {
namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// An empty optional is written as an explicit null, not left out: Reader::optionalText takes null
// for "none" but counts an absent member as damage.
QJsonValue optionalText(const std::optional<std::string>& text) {
    return text ? QJsonValue(q(*text)) : QJsonValue(QJsonValue::Null);
}

// The numbers go through qint64 because JSON values have no unsigned type: 4294967295 stays as it
// is, where an int32_t would make it -1.
QJsonValue readerJson(const std::optional<ReaderAnswer>& reader) {
    if (!reader) return QJsonValue(QJsonValue::Null);
    return QJsonObject{{"address", static_cast<qint64>(reader->address)},
                       {"model", static_cast<qint64>(reader->model)},
                       {"version", static_cast<qint64>(reader->version)},
                       {"kind", q(reader->kind)}};
}

// Null and an empty array stay distinct: no list at all becomes null, a list without numbers
// becomes [].
QJsonValue numbersJson(const std::optional<std::vector<int32_t>>& numbers) {
    if (!numbers) return QJsonValue(QJsonValue::Null);
    QJsonArray array;
    for (const int32_t n : *numbers) array.append(n);
    return array;
}

// Two levels can be null: the whole object when no options are held, or one list inside it.
// Reader::options and Reader::numbers restore both cases.
QJsonValue optionsJson(const std::optional<ReaderOptions>& options) {
    if (!options) return QJsonValue(QJsonValue::Null);
    return QJsonObject{{"gen2", numbersJson(options->gen2)},
                       {"wiegand_report", numbersJson(options->wiegandReport)}};
}

// Reading back: every member must be there with its type, so a damaged body is refused
// rather than turned into a receipt that says something else.
class Reader {
public:
    explicit Reader(const QJsonObject& object) : object_(object) {}
    bool ok() const { return ok_; }

    // An absent member comes back from value() as Undefined, which is no string, so it fails like
    // a wrong type. The caller still gets an empty string and may read on; ok() tells at the end
    // whether any of it counts.
    std::string text(const char* name) {
        const QJsonValue v = object_.value(name);
        if (!v.isString()) ok_ = false;
        return v.toString().toStdString();
    }
    std::optional<std::string> optionalText(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isNull()) return std::nullopt;
        if (!v.isString()) ok_ = false;
        return v.toString().toStdString();
    }
    std::optional<ReaderAnswer> reader(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isNull()) return std::nullopt;
        if (!v.isObject()) {
            ok_ = false;
            return std::nullopt;
        }
        // The object needs a name of its own because the inner Reader only refers to it; a
        // temporary would be gone before the first read.
        const QJsonObject o = v.toObject();
        Reader inner(o);
        ReaderAnswer answer{inner.number("address"), inner.number("model"), inner.number("version"),
                            inner.text("kind")};
        // Taken after all the inner reads, since each of them may clear the inner flag. The &&
        // keeps an earlier failure of this Reader from being overwritten.
        ok_ = ok_ && inner.ok();
        return answer;
    }
    // Absent in receipts stored before the options were kept: read as not known.
    std::optional<ReaderOptions> options(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isObject()) {
            ok_ = false;
            return std::nullopt;
        }
        const QJsonObject o = v.toObject();
        Reader inner(o);
        ReaderOptions options{inner.numbers("gen2"), inner.numbers("wiegand_report")};
        ok_ = ok_ && inner.ok();
        return options;
    }
    // Only null means "no list" here; an absent member is Undefined and fails as not being an
    // array.
    std::optional<std::vector<int32_t>> numbers(const char* name) {
        const QJsonValue v = object_.value(name);
        if (v.isNull()) return std::nullopt;
        if (!v.isArray()) {
            ok_ = false;
            return std::nullopt;
        }
        std::vector<int32_t> numbers;
        for (const QJsonValue& n : v.toArray()) {
            // A wrong element does not stop the loop: the list keeps its length, but the cleared
            // flag makes fromJson drop the whole receipt.
            if (!n.isDouble()) ok_ = false;
            numbers.push_back(static_cast<int32_t>(n.toInteger()));
        }
        return numbers;
    }
    uint32_t number(const char* name) {
        const QJsonValue v = object_.value(name);
        if (!v.isDouble()) ok_ = false;
        return static_cast<uint32_t>(v.toInteger());
    }
    QJsonArray array(const char* name) {
        const QJsonValue v = object_.value(name);
        if (!v.isArray()) ok_ = false;
        return v.toArray();
    }
    // Lets fromJson pass on damage found by a separate Reader over an array element, which has its
    // own flag.
    void fail() { ok_ = false; }

private:
    // Not owned: the object must outlive the Reader.
    const QJsonObject& object_;
    // Only ever goes from true to false, so one check after the last read covers all of them.
    bool ok_ = true;
};

std::string csvField(const std::string& cell) {
    // A spreadsheet runs a cell that begins with one of these as a formula; the quote makes it
    // text there.
    const std::string text =
        !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos
            ? "'" + cell
            : cell;
    // Quoting comes after the formula guard, so the apostrophe ends up inside the quotes: -5,3
    // becomes "'-5,3". Inner quotes are doubled: a"b becomes "a""b". Line breaks stay in the cell,
    // so one receipt may span several lines of the file.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string orEmpty(const std::optional<std::string>& text) {
    return text.value_or("");
}

// key=value lines of a parameter-set text, in order; the header and blank lines are skipped.
std::vector<std::pair<std::string, std::string>> keyValues(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line end; it then runs to the end of the text, and start
        // moves past the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Takes the carriage return off Windows line ends, so the same setting does not look
        // changed between two texts that differ only in those.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splits at the first equals sign only: a=b=c gives key a and value b=c. A line without
        // one, such as the section header, adds no pair.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            pairs.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
        start = end + 1;
    }
    return pairs;
}

}  // namespace

std::string newUuid() {
    // Qt's default form puts braces around the UUID, two characters more than the 36 wanted.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string utcNow() {
    // Starting from a UTC time gives the text its closing Z. With milliseconds always written the
    // width is fixed, so text order is time order, which suits the store's sorting and comparing
    // of start times as text.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::string toJson(const Receipt& r) {
    QJsonArray differences;
    for (const auto& d : r.differences) {
        differences.append(
            QJsonObject{{"setting", q(d.setting)}, {"before", q(d.before)}, {"after", q(d.after)}});
    }
    QJsonArray steps;
    for (const auto& s : r.steps) {
        steps.append(
            QJsonObject{{"name", q(s.name)}, {"result", q(s.result)}, {"seconds", s.seconds}});
    }
    const QJsonObject object{
        {"uuid", q(r.uuid)},
        {"station", q(r.station)},
        {"operator", q(r.operatorName)},
        {"batch", q(r.batch)},
        {"slot", q(r.slot)},
        {"port", q(r.port)},
        {"started", q(r.started)},
        {"ended", q(r.ended)},
        {"reader_before", readerJson(r.readerBefore)},
        {"reader_after", readerJson(r.readerAfter)},
        {"adapter_serial", optionalText(r.adapterSerial)},
        {"job", optionalText(r.job)},
        {"job_sha256", optionalText(r.jobSha256)},
        {"parameters", optionalText(r.parameters)},
        {"parameters_sha256", optionalText(r.parametersSha256)},
        {"firmware", optionalText(r.firmware)},
        {"firmware_sha256", optionalText(r.firmwareSha256)},
        {"settings_before", q(r.settingsBefore)},
        {"settings_after", q(r.settingsAfter)},
        {"options_before", optionsJson(r.optionsBefore)},
        {"options_after", optionsJson(r.optionsAfter)},
        {"differences", differences},
        {"match_values", optionalText(r.matchValues)},
        {"steps", steps},
        {"result", q(r.result)},
        {"failed_step", optionalText(r.failedStep)},
        {"message", optionalText(r.message)},
        {"reason", optionalText(r.reason)},
        {"tool_version", q(r.toolVersion)},
    };
    // Compact form adds no line breaks, and those inside strings are escaped, so even a body with
    // whole parameter texts stays on one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Reads every member first and judges once at the end, so a partly read receipt never leaves this
// function. Members it does not know are ignored.
std::optional<Receipt> fromJson(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Reader in(object);
    Receipt r;
    r.uuid = in.text("uuid");
    r.station = in.text("station");
    r.operatorName = in.text("operator");
    r.batch = in.text("batch");
    r.slot = in.text("slot");
    r.port = in.text("port");
    r.started = in.text("started");
    r.ended = in.text("ended");
    r.readerBefore = in.reader("reader_before");
    r.readerAfter = in.reader("reader_after");
    r.adapterSerial = in.optionalText("adapter_serial");
    r.job = in.optionalText("job");
    r.jobSha256 = in.optionalText("job_sha256");
    r.parameters = in.optionalText("parameters");
    r.parametersSha256 = in.optionalText("parameters_sha256");
    r.firmware = in.optionalText("firmware");
    r.firmwareSha256 = in.optionalText("firmware_sha256");
    r.settingsBefore = in.text("settings_before");
    r.settingsAfter = in.text("settings_after");
    r.optionsBefore = in.options("options_before");
    r.optionsAfter = in.options("options_after");
    for (const QJsonValue& v : in.array("differences")) {
        // An element that is no object becomes an empty one here, and the text reads below then
        // fail on it.
        const QJsonObject o = v.toObject();
        Reader d(o);
        r.differences.push_back({d.text("setting"), d.text("before"), d.text("after")});
        if (!d.ok()) in.fail();
    }
    r.matchValues = in.optionalText("match_values");
    for (const QJsonValue& v : in.array("steps")) {
        const QJsonObject o = v.toObject();
        Reader s(o);
        const std::string name = s.text("name");
        const std::string result = s.text("result");
        // Checked by hand because Reader::number yields whole unsigned numbers and would lose the
        // fraction of a duration such as 1.25.
        if (!o.value("seconds").isDouble()) s.fail();
        r.steps.push_back({name, result, o.value("seconds").toDouble()});
        if (!s.ok()) in.fail();
    }
    r.result = in.text("result");
    r.failedStep = in.optionalText("failed_step");
    r.message = in.optionalText("message");
    r.reason = in.optionalText("reason");
    r.toolVersion = in.text("tool_version");
    if (!in.ok()) return std::nullopt;
    return r;
}

// The text after the run leads: its keys set the order, and each is looked up in the text before.
// For example power=20 before and power=25 after gives {power, 20, 25}.
std::vector<Difference> settingDifferences(const std::string& before, const std::string& after) {
    const auto was = keyValues(before);
    const auto now = keyValues(after);
    std::vector<Difference> differences;
    for (const auto& [key, value] : now) {
        // Stays empty when the key was not there before, so a new key with an empty value is no
        // difference. If a key occurs twice in the earlier text, the last value counts.
        std::string old;
        for (const auto& [k, v] : was) {
            if (k == key) old = v;
        }
        if (old != value) differences.push_back({key, old, value});
    }
    return differences;
}

// The names must keep the order of the fields in csvRow; nothing checks that the two lists agree.
std::string csvHeader() {
    return "uuid,station,operator,batch,slot,port,started,ended,result,failed_step,message,"
           "reason,adapter_serial,model_before,version_before,model_after,version_after,"
           "address,job,job_sha256,parameters,parameters_sha256,firmware,firmware_sha256,"
           "differences,tool_version";
}

std::string csvRow(const Receipt& r) {
    // All differences share one cell, joined like "power: 20 -> 25; session: 0 -> 1".
    std::string differences;
    for (const auto& d : r.differences) {
        differences +=
            (differences.empty() ? "" : "; ") + d.setting + ": " + d.before + " -> " + d.after;
    }
    // Picks one number of an answer by member pointer. A reader that gave no answer leaves the
    // cell empty, which keeps it apart from a real 0.
    const auto number = [](const std::optional<ReaderAnswer>& reader, uint32_t ReaderAnswer::*m) {
        return reader ? std::to_string((*reader).*m) : std::string();
    };
    // One entry for each name in csvHeader, in its order; a missing value must still take its
    // place as an empty cell or later columns would shift. The address is the one from after the
    // run, or the one from before when there is no later answer.
    const std::vector<std::string> fields{
        r.uuid,
        r.station,
        r.operatorName,
        r.batch,
        r.slot,
        r.port,
        r.started,
        r.ended,
        r.result,
        orEmpty(r.failedStep),
        orEmpty(r.message),
        orEmpty(r.reason),
        orEmpty(r.adapterSerial),
        number(r.readerBefore, &ReaderAnswer::model),
        number(r.readerBefore, &ReaderAnswer::version),
        number(r.readerAfter, &ReaderAnswer::model),
        number(r.readerAfter, &ReaderAnswer::version),
        number(r.readerAfter ? r.readerAfter : r.readerBefore, &ReaderAnswer::address),
        orEmpty(r.job),
        orEmpty(r.jobSha256),
        orEmpty(r.parameters),
        orEmpty(r.parametersSha256),
        orEmpty(r.firmware),
        orEmpty(r.firmwareSha256),
        differences,
        r.toolVersion,
    };
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Each cell is escaped on its own and the separating commas are added outside, so only
        // commas within a value are quoted. The row has no line end; the caller adds it.
        row += (i == 0 ? "" : ",") + csvField(fields[i]);
    }
    return row;
}

}  // namespace records
