/*
 * Carries a provisioning job from its file to a stored receipt for each port. prepareRun loads the
 * side files, the job and what it names, and opens the receipt store, all before runProvision
 * starts a port. provisionJob builds the function that runOnPorts calls for each port: it fills a
 * receipt while ProvisionRun walks through the steps and StepLog notes their results and times.
 * The receipt goes to the store before the result is shown. The ports share the prepared job, the
 * side files and the sink, which must outlive the run.
 */
#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSerialPortInfo>
#include <QSysInfo>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/provision.h"
#include "data/big5.h"
#include "data/regular_file.h"
#include "data/side_file.h"
#include "firmware/firmware_image.h"
#include "protocol/posix_serial_port.h"
#include "protocol/rfid.h"
#include "protocol/tracing_serial_port.h"
#include "protocol/traffic_trace.h"
#include "reader/identify.h"
#include "reader/match_value_readout.h"
#include "reader/page_settings.h"
#include "reader/read_settings.h"
#include "tuning/match_values.h"

namespace cli {
namespace {

constexpr const char* kByPathFolder = "/dev/serial/by-path";
// A server that does not answer within this holds up only the forwarder, never the line.
constexpr int kServerConnectTimeoutSeconds = 5;

// Prefers the address in `identity`, then the one known from before, and falls back to 0 when
// neither is there.
records::ReaderAnswer answerOf(const reader::Identity& identity,
                               std::optional<uint32_t> knownAddress) {
    return {identity.address.value_or(knownAddress.value_or(0)), identity.model, identity.version,
            kindText(identity.kind)};
}

// The settings as the parameter-set file the window saves, as UTF-8 text.
std::string settingsText(const reader::ReaderSettings& settings, const SideFiles& files) {
    return big5::toUtf8(parameter_set::format(reader::pageTexts(settings, files.areaIni)));
}

// The name belongs to the effective user. A user id without an account entry, as can happen in a
// container, is given as its number, so the result is not left empty for want of an entry.
std::string loginName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name) {
        return entry->pw_name;
    }
    return std::to_string(::geteuid());
}

// Gives nothing both when the path does not resolve and when no serial number is reported, so the
// receipt does not carry an empty one.
std::optional<std::string> adapterSerialOf(const std::string& port) {
    std::error_code error;
    const auto device = std::filesystem::canonical(port, error);
    if (error) return std::nullopt;
    const QSerialPortInfo info(QString::fromStdString(device.string()));
    const QString serial = info.serialNumber();
    if (serial.isEmpty()) return std::nullopt;
    return serial.toStdString();
}

// The steps of a run, timed, and what the receipt says about the one that failed.
class StepLog {
public:
    // Keeps only a reference: the receipt must outlive the log.
    explicit StepLog(records::Receipt& receipt) : receipt_(receipt) {}

    // Only notes the name and the time. The step enters the receipt when ok(), skipped() or
    // failed() ends it, so one of them has to come before the next begin() or the step leaves no
    // entry.
    void begin(std::string name) {
        name_ = std::move(name);
        start_ = std::chrono::steady_clock::now();
    }
    void ok() { end(records::kResultOk); }
    void skipped() { end(records::kResultSkipped); }
    // Ends the current step, marks the whole receipt as failed and returns the result the job
    // passes on. The receipt keeps message and reason apart while the cause joins them: step
    // "apply" with message "port failure" and reason "timeout" gives "apply: port failure:
    // timeout".
    JobResult failed(const std::string& message, const std::string& reason = {}) {
        end(records::kResultFailed);
        receipt_.result = records::kResultFailed;
        receipt_.failedStep = name_;
        receipt_.message = message;
        if (!reason.empty()) receipt_.reason = reason;
        return {false, name_ + ": " + message + (reason.empty() ? "" : ": " + reason)};
    }
    // A failure with no message of its own is worded here, "stopped" for an interruption and
    // "failed" for the rest; the others take their text from the side files, in the run's
    // language.
    JobResult failed(const reader::Failure& failure, const SideFiles& files) {
        const std::string text =
            failure.message == messages::kNone
                ? std::string(failure.kind == reader::FailureKind::Interrupted ? "stopped"
                                                                               : "failed")
                : files.message(failure.message);
        return failed(text, failure.portReason);
    }
    JobResult failed(const JobResult& result) { return failed(result.cause); }
    const std::string& current() const { return name_; }

private:
    void end(const char* result) {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start_;
        receipt_.steps.push_back({name_, result, seconds.count()});
    }

    records::Receipt& receipt_;
    std::string name_;
    std::chrono::steady_clock::time_point start_;
};

// The values lose their names here and are told apart by position alone, so a change of order
// would change what a receipt says. An option group that was not read stays unset instead of
// becoming a list of zeros.
records::ReaderOptions optionsOf(const reader::ReaderSettings& settings) {
    records::ReaderOptions options;
    if (const auto& g = settings.gen2) {
        options.gen2 = std::vector<int32_t>{g->linkFreq, g->miller, g->session,   g->pilotTone,
                                            g->tari,     g->q,      g->repeatTime};
    }
    if (const auto& w = settings.wiegandReport) {
        options.wiegandReport =
            std::vector<int32_t>{w->enabled ? 1 : 0, w->tag, w->type, w->cardTime, w->sendTime};
    }
    return options;
}

// Made anew for each port. It holds references to what all ports share and changes none of it;
// what belongs to one port comes in through run()'s arguments.
struct ProvisionRun {
    const PreparedJob& prepared;
    const SideFiles& files;
    bool force;
    bool alwaysWrite;

    // `unchanged` in the result: the reader already held everything the job writes.
    JobResult run(PortContext& context, records::Receipt& receipt, StepLog& steps);

private:
    // Called after the first read and again after the read back, so the receipt's "after" side
    // holds the settings last read, also when the run ends between the two.
    void leaveAsRead(records::Receipt& receipt, const reader::ReaderSettings& settings,
                     std::optional<uint32_t> address) const {
        receipt.settingsAfter = settingsText(settings, files);
        receipt.optionsAfter = optionsOf(settings);
        receipt.readerAfter = answerOf(settings.reader, address);
    }
};

// A step that fails returns at once, so the steps after it have no entry in the receipt. A
// SerialPortError thrown within a step leaves that step open, and provisionJob's handler ends it
// as failed. The port is not opened here: that is left to the functions the steps call, beginning
// with identify.
JobResult ProvisionRun::run(PortContext& context, records::Receipt& receipt, StepLog& steps) {
    SerialPort& port = context.port();

    steps.begin("identify");
    reader::FixedAnswers noQuestions(false);
    const auto identity =
        reader::identify(port, reader::IdentifyFor::Connect, messages::kReaderSilent, noQuestions,
                         context.stopToken());
    if (!identity) return steps.failed(identity.failure(), files);
    const std::optional<uint32_t> address = identity->address;
    receipt.readerBefore = answerOf(identity.value(), address);
    // Set already here so that a run failing before the settings are read still has both sides of
    // the reader filled.
    receipt.readerAfter = receipt.readerBefore;
    // Tested only after the receipt has the reader's answer, so a refused reader is still named in
    // it.
    if (!configuration::connectionAllowed(identity->model, identity->version)) {
        return steps.failed(files.message(messages::kReaderNotSupported));
    }
    steps.ok();
    context.line("identified: " + readerText(*receipt.readerBefore));

    steps.begin("read settings");
    reader::ReadEvents readEvents;
    const auto before = reader::readSettings(port, {true, true}, readEvents, context.stopToken());
    if (!before) return steps.failed(before.failure(), files);
    receipt.settingsBefore = settingsText(before.value(), files);
    receipt.optionsBefore = optionsOf(before.value());
    // Until a read back replaces it, the "after" side equals the "before" side. For a reader found
    // unchanged this is also the final state.
    leaveAsRead(receipt, before.value(), address);
    steps.ok();

    // With target version 5, a reader at 5 is left alone unless `force` is set, and a reader at 4
    // or at 6 is written: the test is for a difference, not for an older version. Without firmware
    // in the job `force` has no effect here.
    const bool firmwareNeeded =
        prepared.firmware && (force || before->reader.version != prepared.targetVersion);
    // Nothing is decided from who the reader seems to be: only what it holds, read and
    // compared, can spare it the writes.
    bool unchanged = false;
    // When firmware is to be written there is no comparison, as it would rest on settings read
    // before the firmware was replaced. `unchanged` then stays false, and the parameter set is
    // written and read back.
    if (!alwaysWrite && !firmwareNeeded) {
        steps.begin("compare");
        const auto holds = holdsParameterSet(port, prepared.apply, prepared.set, files,
                                             before.value(), context.stopToken());
        // A comparison that could not be made ends the run; it is not taken as a difference that
        // would lead to a write.
        if (!holds) return steps.failed(holds.failure(), files);
        unchanged = holds.value();
        steps.ok();
    }
    if (unchanged) context.line("already as the job wants: nothing written");

    if (prepared.firmware) {
        steps.begin("firmware");
        if (firmwareNeeded) {
            // The firmware job is handed a closed port, and this function does not open it again
            // afterwards.
            port.close();
            const JobResult updated =
                firmwareJob(*prepared.firmware, prepared.image, files).run(context);
            if (!updated.ok) return steps.failed(updated);
            steps.ok();
        } else {
            // Recorded as skipped, so the receipt tells firmware that was already right from a job
            // that names none, which has no firmware step at all.
            steps.skipped();
        }
    }

    steps.begin("apply");
    if (unchanged) {
        steps.skipped();
    } else {
        const JobResult applied = applyParameterSet(context, prepared.apply, prepared.set, files);
        if (!applied.ok) return steps.failed(applied);
        steps.ok();
    }

    // Depends on the job alone, so it also runs on a reader whose settings were found unchanged.
    if (prepared.job.match) {
        steps.begin("matching");
        const JobResult matched = matchJob(MatchRequest{}, files).run(context);
        if (!matched.ok) return steps.failed(matched);
        steps.ok();
    }

    if (prepared.job.matchValues) {
        steps.begin("match values");
        const auto readout = reader::readMatchValues(port, context.stopToken(), {});
        if (!readout) return steps.failed(readout.failure(), files);
        const std::string text = match_values::readoutText(readout->bytes);
        // Each char becomes one char16_t without decoding, which is right only while the readout
        // text is ASCII. The text is then parsed into records and written out as CSV rows for the
        // receipt.
        const std::u16string shown(text.begin(), text.end());
        receipt.matchValues =
            match_values::csvRows(match_values::recordsFromText(shown).records).text;
        steps.ok();
    }

    steps.begin("read back");
    if (unchanged) {
        // The comparison was the read back: the reader holds what was read before.
        steps.skipped();
    } else {
        const auto after =
            reader::readSettings(port, {true, true}, readEvents, context.stopToken());
        if (!after) return steps.failed(after.failure(), files);
        // Filled in before the version is checked, so a reader that ends on the wrong firmware
        // still has its real final state in the receipt.
        leaveAsRead(receipt, after.value(), address);
        if (prepared.firmware && after->reader.version != prepared.targetVersion) {
            return steps.failed("the reader reports firmware " +
                                configuration::versionHexText(after->reader.version) +
                                ", the job asks for " +
                                configuration::versionHexText(prepared.targetVersion));
        }
        steps.ok();
    }

    // The reader leaves the bench reporting tags, as it will in the field.
    steps.begin("reporting");
    rfid::write::Inventory(port);
    steps.ok();
    receipt.result = records::kResultOk;
    // A JobResult starts as a success, so only `unchanged` has to be set.
    JobResult result;
    result.unchanged = unchanged;
    return result;
}

std::string hex(const QByteArray& bytes) {
    return bytes.toHex().toStdString();
}

// "job.ini:4: " for the key's line, or "job.ini: " when the key was not given.
std::string at(const PreparedJob& p, const std::string& key) {
    const auto line = p.job.lines.find(key);
    return p.jobFile + (line == p.job.lines.end() ? "" : ":" + std::to_string(line->second)) + ": ";
}

}  // namespace

std::string readerText(const records::ReaderAnswer& reader) {
    return configuration::readerName(reader.model) + ", firmware " +
           configuration::versionHexText(reader.version);
}

std::string fileSha256(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes the file from the device without holding it whole in memory. A read error gives an
    // empty text, not the hash of the part that was read.
    if (!hash.addData(&file)) return {};
    return hex(hash.result());
}

// Checks the job file, then the parameter set, then the firmware. The first failure ends the load
// with a reason that begins with the job file's name, so one run reports one problem.
JobLoad loadJob(const std::string& jobFile, const SideFiles& files) {
    // A FIFO or a device is refused at once: its open or read could block for ever.
    const auto read = regular_file::read(jobFile, side_file::kMaxFileBytes);
    if (read.status != regular_file::ReadStatus::Ok) {
        return {std::nullopt,
                jobFile + ": cannot be read (" + regular_file::describe(read.status) + ")"};
    }
    const std::string folder = std::filesystem::path(jobFile).parent_path().string();
    records::JobParse parsed = records::parseJob(read.bytes, folder);
    if (!parsed.job) {
        return {std::nullopt, jobFile +
                                  (parsed.line == 0 ? "" : ":" + std::to_string(parsed.line)) +
                                  ": " + parsed.reason};
    }
    PreparedJob p;
    p.job = std::move(*parsed.job);
    // at() builds its prefix from p.job and p.jobFile, so both must be set before the first check
    // that calls it.
    p.jobFile = jobFile;
    p.jobSha256 = fileSha256(jobFile);

    p.apply.file = p.job.parameters;
    // One setting becomes two flags: No sets neither, Unlock sets both, and any other value only
    // confirms the change.
    p.apply.confirmRegionChange = p.job.regionChange != records::RegionChange::No;
    p.apply.unlockRegion = p.job.regionChange == records::RegionChange::Unlock;
    // An explicit matching follows when the job asks for one; otherwise a change of region is
    // followed by the matching the write itself asks for.
    p.apply.noMatch = p.job.match;
    p.apply.gen2 = p.job.gen2;
    p.apply.wiegandReport = p.job.wiegandReport;
    LoadedSet set = loadSetForApply(p.apply, files);
    if (!set.values) return {std::nullopt, at(p, "parameters") + set.error};
    p.set = *set.values;
    p.parametersSha256 = fileSha256(p.job.parameters);

    if (p.job.firmware) {
        p.firmware = FirmwareRequest{*p.job.firmware, true, false};
        LoadedImage image = loadImage(*p.firmware, files);
        if (!image.error.empty()) return {std::nullopt, at(p, "firmware") + image.error};
        // Checked while loading, so a damaged image is refused before any port is opened and not
        // halfway through a run.
        if (!firmware::crcMatches(image.bytes)) {
            return {std::nullopt, at(p, "firmware") + *p.job.firmware + ": " +
                                      files.message(messages::kImageCrcWrong)};
        }
        const uint8_t imageVersion = firmware::readHeader(image.bytes).version;
        // A version in the job is a cross-check and cannot select another one. With an image of
        // version 5, a job without a version gets target 5, a job that says 5 passes, and a job
        // that says 6 is refused at its "version" line.
        p.targetVersion = p.job.version.value_or(imageVersion);
        if (p.targetVersion != imageVersion) {
            return {std::nullopt, at(p, "version") + "the image holds firmware " +
                                      configuration::versionHexText(imageVersion) +
                                      ", not the version the job asks for"};
        }
        // Moved only now, because the checksum and the header above are still read from these
        // bytes.
        p.image = std::move(image.bytes);
        p.firmwareSha256 = fileSha256(*p.job.firmware);
    }
    return {std::move(p), {}};
}

std::string slotName(const std::string& port, const std::string& byPathFolder) {
    const auto links = linksTo(port, byPathFolder);
    return links.empty() ? port : links.front();
}

std::optional<records::RecordsLocation> recordsLocation(const std::string& flag,
                                                        const std::string& jobRecords,
                                                        std::string& error) {
    // getenv gives null for an unset variable, and a std::string cannot be made from null. Each is
    // therefore passed on as an empty text, which makes unset and empty the same below.
    const char* environment = std::getenv("QUELLMARK_RECORDS");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    auto location = records::chooseLocation(
        {flag, jobRecords}, environment ? environment : "",
        records::defaultRecordsFile(xdg ? xdg : "", home ? home : ""), error);
    // A password in the server's address brings a warning only; the location is used all the same.
    if (location && location->server && location->server->password) {
        std::cerr << "quellmark-cli: records: " << records::passwordInUrlWarning(*location->server)
                  << std::endl;
    }
    return location;
}

std::unique_ptr<RecordsSink> openRecords(const records::RecordsLocation& location, Console& console,
                                         std::string& error) {
    auto sink = std::make_unique<RecordsSink>();
    sink->sqliteFile = location.sqliteFile;
    sink->server = location.server;
    // The callback holds a reference to the console, so the console must outlive the sink. The
    // same goes for the forwarder's callback below.
    sink->store = records::StoreThread::start(
        location.sqliteFile, error,
        [&console](const std::string& line) { console.error("records", line); });
    if (!sink->store) return nullptr;
    if (location.server) {
        // The forwarder is given the SQLite file's path, not the store object: the file is where
        // the two meet.
        sink->forwarder = std::make_unique<records::Forwarder>(
            location.sqliteFile, *location.server, kServerConnectTimeoutSeconds,
            [&console](const std::string& line) { console.error("records", line); });
        // What waited from earlier runs goes first.
        sink->forwarder->poke();
    }
    return sink;
}

void keepUnstored(RecordsSink& sink, Console& console) {
    std::string error;
    // flush() returns the receipts it still could not store; an empty list means that nothing is
    // left in memory.
    const auto left = sink.store->flush(error);
    if (left.empty()) return;
    // The last place left: the receipts as JSON lines, so that none is lost with the program.
    console.error("records", std::to_string(left.size()) + " receipts could not be stored in " +
                                 sink.sqliteFile + " (" + error +
                                 "); they follow, one JSON line each");
    for (const auto& receipt : left) console.error("records", records::toJson(receipt));
}

StationIdentity stationIdentity(const ProvisionRequest& request) {
    return {request.station.empty() ? QSysInfo::machineHostName().toStdString() : request.station,
            request.operatorName.empty() ? loginName() : request.operatorName};
}

// The returned job captures `prepared`, `files`, `sink` and `who` by reference, so they must live
// until the last port has ended; the two flags are copied. One job serves all ports, possibly at
// the same time, so whatever belongs to a single port is a local of the function below.
PortJob provisionJob(const PreparedJob& prepared, const SideFiles& files, RecordsSink& sink,
                     const StationIdentity& who, bool force, bool alwaysWrite) {
    PortJob job;
    // The identify step opens the port, not the runner. A port that cannot be opened thus fails
    // within a step and still gets a receipt, which the runner's own open would come too early
    // for.
    job.opensPort = true;
    // Ctrl-C is taken between steps and after the firmware block in flight.
    job.stopsItself = true;
    job.run = [&prepared, &files, &sink, &who, force,
               alwaysWrite](PortContext& context) -> JobResult {
        // No reader is set up without a place for its receipt.
        if (std::string why; !sink.store->ready(why)) {
            return {false, kStoreFailure + why + "; the reader was not touched"};
        }
        records::Receipt receipt;
        receipt.uuid = records::newUuid();
        receipt.station = who.station;
        receipt.operatorName = who.operatorName;
        receipt.batch = prepared.job.batch;
        // The port is opened by its slot's name; the receipt names both.
        std::error_code noDevice;
        const auto device = std::filesystem::canonical(context.name(), noDevice);
        receipt.port = noDevice ? context.name() : device.string();
        receipt.slot = slotName(context.name(), kByPathFolder);
        receipt.started = records::utcNow();
        receipt.adapterSerial = adapterSerialOf(context.name());
        // Paths are made absolute so that the receipt still names the right files when it is read
        // from another working folder.
        receipt.job = std::filesystem::absolute(prepared.jobFile).string();
        receipt.jobSha256 = prepared.jobSha256;
        receipt.parameters = std::filesystem::absolute(prepared.job.parameters).string();
        receipt.parametersSha256 = prepared.parametersSha256;
        if (prepared.job.firmware) {
            receipt.firmware = std::filesystem::absolute(*prepared.job.firmware).string();
            receipt.firmwareSha256 = prepared.firmwareSha256;
        }
        receipt.toolVersion = QUELLMARK_VERSION;
        ProvisionRun run{prepared, files, force, alwaysWrite};
        StepLog steps(receipt);
        JobResult result;
        try {
            result = run.run(context, receipt, steps);
        } catch (const SerialPortError& error) {
            // The port failed under a step that let it through: that step failed.
            result =
                steps.failed(context.runStopRequested() ? "stopped" : "port failure", error.what());
        }
        receipt.ended = records::utcNow();
        // The two texts can differ only after a read back; before that the "after" text is the one
        // first read, or neither has been set.
        receipt.differences =
            records::settingDifferences(receipt.settingsBefore, receipt.settingsAfter);
        std::string error;
        // A receipt that cannot be stored fails the port even when every step succeeded. It is not
        // lost: keepUnstored tries it again at the end of the run.
        if (!sink.store->keep(receipt, error)) {
            return {false, kStoreFailure + "the receipt " + receipt.uuid +
                               " could not be stored: " + error +
                               "; it is kept in memory and stored when the file takes it again"};
        }
        // Comes after keep(), so the forwarder is woken when the new receipt is already stored.
        if (sink.forwarder) sink.forwarder->poke();
        if (context.console().json()) {
            context.object("\"receipt\": " + records::toJson(receipt));
        } else {
            // An unchanged reader has the receipt result ok, so the word for the operator has to
            // come from the job's result.
            context.line(std::string(result.unchanged ? "unchanged" : receipt.result) +
                         ", receipt " + receipt.uuid);
        }
        return result;
    };
    return job;
}

std::optional<SideFiles> sideFilesFor(const GlobalOptions& global) {
    SideFiles files = loadSideFiles(global.sideFiles,
                                    global.language.value_or(languageForLocale(messageLocale())));
    // The job writes settings, which the window does only after a connect: refused where the
    // connect refuses the side files.
    if (!files.problem.empty()) {
        std::cerr << "quellmark-cli: " << files.problem << "; no reader was touched" << std::endl;
        return std::nullopt;
    }
    return files;
}

PortFactory tracedPorts(const GlobalOptions& global, bool manyPorts) {
    // A file given on the command line wins over the environment.
    const std::string trace = global.trace.empty() ? traceFileFromEnvironment() : global.trace;
    // Captures copies because the factory is returned and used after this call has ended. With
    // several ports the trace path is derived from the port's name, so that ports running at once
    // do not share one file.
    return [trace, manyPorts](const std::string& name) -> std::shared_ptr<SerialPort> {
        auto port = std::make_unique<PosixSerialPort>();
        if (trace.empty()) return port;
        // A trace that cannot be created fails its port (the runner catches the error).
        return wrapWithTrace(
            std::move(port), manyPorts ? traffic_trace::tracePathForPort(trace, name) : trace,
            [name](const std::string& failure) {
                std::cerr << "quellmark-cli: " << name << ": " << failure << std::endl;
            });
    };
}

// The order matters: loading the job needs the side files, and the place for the receipts can come
// from the job itself. A refused job therefore ends here before the receipt store is opened.
std::optional<PreparedRun> prepareRun(const ProvisionRequest& request, Console& console) {
    const std::optional<SideFiles> sideFiles = sideFilesFor(request.global);
    if (!sideFiles) return std::nullopt;
    JobLoad loaded = loadJob(request.job, *sideFiles);
    if (!loaded.prepared) {
        std::cerr << "quellmark-cli: " << loaded.error << "; no reader was touched" << std::endl;
        return std::nullopt;
    }
    std::string error;
    const auto location = recordsLocation(request.records, loaded.prepared->job.records, error);
    std::unique_ptr<RecordsSink> sink;
    if (location) sink = openRecords(*location, console, error);
    // Covers both failures at once: without a usable location openRecords is not called, and
    // either way `error` holds the reason.
    if (!sink) {
        std::cerr << "quellmark-cli: records: " << error << "; no reader was touched" << std::endl;
        return std::nullopt;
    }
    return PreparedRun{*sideFiles, std::move(*loaded.prepared), std::move(sink),
                       stationIdentity(request)};
}

int runProvision(const ProvisionRequest& request, std::stop_token stop) {
    const GlobalOptions& global = request.global;
    // Tested before anything is loaded or opened, and answered with the usage exit code, since it
    // is the command line that has to change.
    if (const auto doubled = doubledPort(global.ports)) {
        std::cerr << "quellmark-cli: " << *doubled
                  << "; one device is one port, no reader was touched" << std::endl;
        return kExitUsage;
    }
    // Declared before `run`, whose store and forwarder report to it, and so destroyed after them.
    Console console(std::cout, std::cerr, {global.json, true, isatty(STDERR_FILENO) == 1});
    std::optional<PreparedRun> run = prepareRun(request, console);
    if (!run) return kExitFailure;
    // These refer into `run`, which lives to the end of the function and so keeps the references
    // captured by the job valid.
    const SideFiles& files = run->files;
    const PreparedJob& prepared = run->job;
    const std::unique_ptr<RecordsSink>& sink = run->sink;
    const StationIdentity& who = run->who;
    const PortJob job =
        provisionJob(prepared, files, *sink, who, request.force, request.alwaysWrite);
    const PortFactory makePort = tracedPorts(global, global.ports.size() > 1);
    // Every line names the port by its place on the bench when the system gives it one.
    std::vector<std::string> ports;
    for (const auto& port : global.ports) ports.push_back(slotName(port, kByPathFolder));
    // Returns only when every port has ended, so the steps below see all the receipts of this run.
    const auto outcomes = runOnPorts(ports, global.baud, makePort, job, console, stop);
    // What this run stored goes on before the program ends, if the server answers.
    if (sink->forwarder) sink->forwarder->settle(stop);
    // Runs after the ports have ended, so no further receipt can arrive once the last attempt to
    // store them is made.
    keepUnstored(*sink, console);
    if (global.json) {
        // `unchanged` is tested before `ok` because an unchanged port has both set; the cause is
        // added for failed ports only.
        for (const auto& o : outcomes) {
            console.object(o.port, "\"result\": " +
                                       jsonString(o.unchanged ? "unchanged"
                                                  : o.ok      ? "ok"
                                                              : "failed") +
                                       ", \"seconds\": " + std::to_string(o.elapsed.count()) +
                                       (o.ok ? "" : ", \"cause\": " + jsonString(o.cause)));
        }
    } else {
        console.plain(summaryTable(outcomes));
    }
    return exitCode(outcomes);
}

}  // namespace cli
