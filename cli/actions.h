#pragma once

// The subcommands of quellmark-cli, each a job run on every --port (ports excepted).

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/port_runner.h"
#include "cli/side_files.h"
#include "configuration/reader_kind.h"
#include "data/parameter_set.h"
#include "reader/outcome.h"
#include "reader/settings.h"

namespace cli {

// The reader's kind as identify and the receipts name it: old-style, new-style, neither,
// unsupported.
std::string kindText(configuration::ReaderKind kind);

// raw: the commands in order on the open port, one JSON line each; a status other than 1
// fails the port (the chain still runs to its end).
PortJob rawJob(const RawRequest& request, const GlobalOptions& global);

// ports: the serial ports the system lists, with what it knows of each.
int listPorts(Console& console);

// trace check: the exchanges of the trace `file` decoded, each reply's status and the gaps,
// and the first frame whose CRC or length is wrong; a trace that cannot be read is named at
// its line. Exit code 1 for either.
int checkTrace(Console& console, const std::string& file);

// identify: the connect's identification; a reader the connect would refuse fails with
// message 57.
PortJob identifyJob(const SideFiles& files);

// read: every setting the settings page shows; --save writes them as a parameter set (one
// file per port when several, the port's name in the file name).
PortJob readJob(const ReadRequest& request, const SideFiles& files, bool manyPorts);

// apply: the parameter set `set` (loaded once for all ports) written as the window writes it
// (a confirmed change of region or group followed by the matching unless --no-match), then
// every written value read back and compared (unless --no-verify), the reader left reporting
// tags as the write leaves it. On the context's open port; what it shows goes to the context.
JobResult applyParameterSet(PortContext& context, const ApplyRequest& request,
                            const parameter_set::LoadedValues& set, const SideFiles& files);
PortJob applyJob(const ApplyRequest& request, const parameter_set::LoadedValues& set,
                 const SideFiles& files);
// The set of `request.file`, or the one-line reason it cannot be applied to any reader (a
// side file the connect would refuse, a set that cannot be read, with why, or a value no
// reader takes).
struct LoadedSet {
    std::optional<parameter_set::LoadedValues> values;
    std::string error;
};
LoadedSet loadSetForApply(const ApplyRequest& request, const SideFiles& files);
// Whether the reader that gave `read` (readSettings() with both options, just now on this open
// port) already holds every value `apply` would send it (the record, the frequency table, the
// Gen2 and report options when asked): the table read and compared, nothing written, the
// reader left stopped. A set this reader cannot take is never "already as wanted".
reader::Outcome<bool> holdsParameterSet(SerialPort& port, const ApplyRequest& request,
                                        const parameter_set::LoadedValues& set,
                                        const SideFiles& files, const reader::ReaderSettings& read,
                                        std::stop_token stop);

// firmware: the update as the window runs it, with --force answering its questions Yes;
// --recover erases first (the forced erase) so that the recovery transfer sends the image.
// A stop is taken after the block in flight, with the window's closing block.
struct LoadedImage {
    std::vector<uint8_t> bytes;
    std::string error;  // empty when the image is loaded
};
LoadedImage loadImage(const FirmwareRequest& request, const SideFiles& files);
PortJob firmwareJob(const FirmwareRequest& request, const std::vector<uint8_t>& image,
                    const SideFiles& files);

// match-values: the readout; --csv writes the window's CSV (one file per port when several).
PortJob matchValuesJob(const MatchValuesRequest& request, const SideFiles& files, bool manyPorts);

// tags: Inventory, then the tag stream until --count lines, --duration or a stop, each line
// read in the mode of the reader's RS485 output.
// The first line of --format csv, once for all ports.
inline constexpr std::string_view kTagsCsvHeader = "port,time,epc,tid,card_epc,card_tid";
PortJob tagsJob(const TagsRequest& request, const SideFiles& files);

// match: the matching, full or in one of the single modes, over the reader's own settings.
PortJob matchJob(const MatchRequest& request, const SideFiles& files);

}  // namespace cli
