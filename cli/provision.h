#pragma once

// quellmark-cli provision / station / records: a job run on every reader, a receipt for each,
// kept in the station's SQLite file and forwarded to a shared PostgreSQL server.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "adapters/serial_adapters.h"
#include "cli/actions.h"
#include "cli/command_line.h"
#include "records/forwarder.h"
#include "records/job_file.h"
#include "records/location.h"
#include "records/store_thread.h"

namespace cli {

// What the words of provision, station and records ask for.
struct ProvisionRequest {
    GlobalOptions global;
    std::string subcommand;  // "provision", "station", "records list", ...
    std::string job;
    std::vector<std::string> slotSpecs;
    bool force = false;
    bool alwaysWrite = false;  // --always-write (--again)
    std::string records;       // --records
    std::string station;       // empty: the host name
    std::string operatorName;  // empty: the login name
    records::ListFilter filter;
    std::string uuid;
    std::string csvFile;
    std::string htmlFile;  // records report --html
    std::string saveFile;
    bool damagedOnly = false;  // records list --damaged
};

struct ProvisionParse {
    std::optional<ProvisionRequest> request;
    std::string text;   // --help
    std::string error;  // usage error
    std::string note;   // for standard error, the run goes on (an old spelling of an option)
};

// True when the words name provision, station or records (after the global options).
bool isProvisionCommand(const std::vector<std::string>& args);
ProvisionParse parseProvisionCommandLine(const std::vector<std::string>& args);

// The job with everything it names loaded and checked, before any reader is touched.
struct PreparedJob {
    records::Job job;
    std::string jobFile;
    std::string jobSha256;
    ApplyRequest apply;
    parameter_set::LoadedValues set;
    std::string parametersSha256;
    std::optional<FirmwareRequest> firmware;
    std::vector<uint8_t> image;
    std::string firmwareSha256;
    uint32_t targetVersion = 0;  // the version byte the reader must end on
};
struct JobLoad {
    std::optional<PreparedJob> prepared;
    std::string error;  // "job.ini:3: firmware: ... cannot be read"
};
JobLoad loadJob(const std::string& jobFile, const SideFiles& files);

// A reader as every output of provision, station and records names it: "R260, firmware 3.1".
std::string readerText(const records::ReaderAnswer& reader);

// SHA-256 of a file's bytes, lower-case hex; empty when it cannot be read.
std::string fileSha256(const std::string& path);

// The port's stable name in /dev/serial/by-path (`byPathFolder`), else the port itself.
std::string slotName(const std::string& port, const std::string& byPathFolder);
using adapters::linksTo;

// The reason the ports cannot all be run at once: one given twice, or two that lead to the
// same device (one reader would be run twice at once). Nothing when each is its own.
std::optional<std::string> doubledPort(const std::vector<std::string>& ports);

// Where the receipts of one run go, open for the run's length.
struct RecordsSink {
    std::unique_ptr<records::StoreThread> store;
    std::unique_ptr<records::Forwarder> forwarder;
    std::string sqliteFile;
    std::optional<records::ServerAddress> server;
};
// Opens the SQLite file (refused with its reason when it cannot be) and starts forwarding
// when a server is configured.
std::unique_ptr<RecordsSink> openRecords(const records::RecordsLocation& location, Console& console,
                                         std::string& error);
// The cause of a port whose receipt could not be stored, or whose run was refused because
// none could be: "store: ...".
inline const std::string kStoreFailure = "store: ";
// At the end of a run: the receipts still kept in memory are tried once more, and those that
// will not go are printed on standard error as JSON lines.
void keepUnstored(RecordsSink& sink, Console& console);
std::optional<records::RecordsLocation> recordsLocation(const std::string& flag,
                                                        const std::string& jobRecords,
                                                        std::string& error);

struct StationIdentity {
    std::string station;
    std::string operatorName;
};
StationIdentity stationIdentity(const ProvisionRequest& request);

// The job on one port: identify, read, firmware, apply, matching, match values, the reporting
// ending; the receipt is stored before the port's result is shown.
// Human lines and the receipt name the port's slot: its by-path name, else the port as given.
PortJob provisionJob(const PreparedJob& prepared, const SideFiles& files, RecordsSink& sink,
                     const StationIdentity& who, bool force, bool alwaysWrite);

// The side files in the language --lang or the locale gives; nullopt (the reason said on
// standard error) when the connect would refuse them.
std::optional<SideFiles> sideFilesFor(const GlobalOptions& global);

// Ports as the other subcommands open them, traced with --trace or QUELLMARK_TRACE (one file
// per port when `manyPorts`).
PortFactory tracedPorts(const GlobalOptions& global, bool manyPorts);

// What provision and station make ready before any reader is touched: the side files, the
// job, where its receipts go and who runs it. Nothing, the reason said on standard error, when
// any of them is refused.
struct PreparedRun {
    SideFiles files;
    PreparedJob job;
    std::unique_ptr<RecordsSink> sink;
    StationIdentity who;
};
std::optional<PreparedRun> prepareRun(const ProvisionRequest& request, Console& console);

// The subcommands' entry points; each returns the exit code.
int runProvision(const ProvisionRequest& request, std::stop_token stop);
int runStation(const ProvisionRequest& request, std::stop_token stop);
int runRecords(const ProvisionRequest& request, std::stop_token stop);
// records report: the selected receipts of `store` as one HTML page, written atomically.
int runReport(const ProvisionRequest& request, records::ReceiptStore& store,
              const std::string& source);
// `stop` is set by Ctrl-C.
int runProvisionCommand(const std::vector<std::string>& args, std::stop_token stop);

}  // namespace cli
