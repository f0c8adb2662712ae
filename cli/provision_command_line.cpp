#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "cli/provision.h"
#include "records/receipt_store.h"

namespace cli {
namespace {

const char* const kExitCodes =
    "Exit codes: 0 every reader passed, 1 any failed (or the job or the records were refused), "
    "2 usage error.";

std::string footer(const std::string& example) {
    return "\nExample:\n  " + example + "\n\n" + kExitCodes + "\n";
}

// Options whose value is the next word. One missing here would have its value taken for the
// subcommand: in "--baud 115200 provision", 115200 must be stepped over. The form "--baud=115200"
// is a single word and is not found here, so nothing more is skipped.
const std::vector<std::string> kValueOptions = {"--port",       "--baud", "--timeout",
                                                "--side-files", "--lang", "--trace"};

// The first word that is neither an global option nor an option's value.
std::optional<std::string> subcommandWord(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("-")) {
            if (std::find(kValueOptions.begin(), kValueOptions.end(), args[i]) !=
                kValueOptions.end()) {
                ++i;
            }
            continue;
        }
        return args[i];
    }
    return std::nullopt;
}

}  // namespace

// Looks at the first plain word and checks nothing else: "--json records list" gives true, while
// "--help" alone has no such word and gives false.
bool isProvisionCommand(const std::vector<std::string>& args) {
    const auto word = subcommandWord(args);
    return word && (*word == "provision" || *word == "station" || *word == "records");
}

ProvisionParse parseProvisionCommandLine(const std::vector<std::string>& args) {
    CLI::App app{"Provisioning: a job on every reader, a receipt for each.", "quellmark-cli"};
    app.require_subcommand(1, 1);
    ProvisionRequest r;
    std::string baud = "9600";
    std::string language;
    app.add_option("--port", r.global.ports, "serial port of a reader; repeatable")
        ->allow_extra_args(false)
        ->type_name("PATH");
    app.add_option("--baud", baud, "baud rate (default 9600)")->type_name("N");
    app.add_option("--side-files", r.global.sideFiles, "folder of area.ini, area.bin, ini.ini")
        ->type_name("DIR");
    app.add_option("--lang", language, "language of the messages: 0, 1 or 2")->type_name("0|1|2");
    app.add_flag("--json", r.global.json, "JSON Lines on standard output");
    app.add_option("--trace", r.global.trace, "write every byte each way to FILE")
        ->type_name("FILE");

    const auto recordsOption = [&r](CLI::App* sub) {
        sub->add_option("--records", r.records,
                        "SQLite file, or postgresql://[user@]host[:port]/db to forward to (the "
                        "password from the URL, PGPASSWORD or PGPASSFILE); default "
                        "QUELLMARK_RECORDS, else ~/.local/share/Quellmark/records.sqlite")
            ->type_name("FILE|URL");
    };
    bool again = false;
    const auto runOptions = [&](CLI::App* sub) {
        sub->add_option("JOB", r.job, "job file ([job] section)")->required();
        sub->add_flag("--force", r.force, "update the firmware even when the version matches");
        sub->add_flag("--always-write", r.alwaysWrite,
                      "write the job's settings even to a reader that already holds them");
        // The old spelling, kept for one release.
        sub->add_flag("--again", again)->group("");
        sub->add_option("--station", r.station, "station name (default: the host name)");
        sub->add_option("--operator", r.operatorName, "operator (default: the login name)");
        recordsOption(sub);
    };

    auto* provision = app.add_subcommand(
        "provision", "run the job on every --port at once, one receipt per reader");
    runOptions(provision);
    provision->footer(
        footer("quellmark-cli --port /dev/ttyUSB0 --port /dev/ttyUSB1 --baud "
               "115200 provision job.ini"));

    auto* station = app.add_subcommand(
        "station",
        "wait for a reader on each --slot, run the job once for each reader that appears, for "
        "as long as it runs; Ctrl-C ends it after every slot's block in flight");
    runOptions(station);
    station
        ->add_option("--slot", r.slotSpecs, "a port path or a pattern (/dev/ttyUSB*); repeatable")
        ->required()
        ->allow_extra_args(false);
    station->footer(
        "\nTwo kinds of bench, told apart by what the device does:\n"
        "  a reader with its own USB adapter: its device appears when it is plugged in and goes\n"
        "    when it is unplugged;\n"
        "  an adapter that stays (a jig wired to the readers' terminals): the device stays put,\n"
        "    so its line is watched: probed with the connect's identification at most every 2 s\n"
        "    while nothing answers, asked once a second while a reader is there; a reader that\n"
        "    leaves 3 queries in a row unanswered is gone (leave the line empty until then).\n"
        "Each slot says: waiting for a reader; PASSED, UNCHANGED (it already held all the job\n"
        "writes; its receipt says ok) or FAILED at <step>: <message>; unplugged; and once, a\n"
        "line that answers but not as a reader (another device, another baud rate).\n"
        "One device is one slot: two slots of one device are refused; a slot that is no\n"
        "character device never runs; a missing slot or an empty pattern is said until it\n"
        "appears.\n" +
        footer("quellmark-cli --baud 115200 station job.ini --slot "
               "'/dev/serial/by-path/*-usb-0:1.*'"));

    auto* recordsCommand = app.add_subcommand("records", "the receipts kept");
    recordsCommand->require_subcommand(1, 1);
    std::string batch, since, until, result, slot, stationFilter;
    auto* list = recordsCommand->add_subcommand("list", "one line per receipt");
    auto* exportCommand = recordsCommand->add_subcommand(
        "export", "every receipt: --csv FILE (one row each) or JSON Lines on standard output");
    for (CLI::App* sub : {list, exportCommand}) {
        sub->add_option("--batch", batch, "only this batch");
        sub->add_option("--since", since, "only those started at or after this UTC time")
            ->type_name("TIME");
        sub->add_option("--result", result, "ok or failed")->type_name("ok|failed");
        sub->add_option("--slot", slot, "only this slot");
        recordsOption(sub);
    }
    exportCommand->add_option("--csv", r.csvFile, "write a CSV file")->type_name("FILE");
    list->add_flag("--damaged", r.damagedOnly,
                   "only the receipts whose stored text cannot be read, and why");
    auto* reportCommand = recordsCommand->add_subcommand(
        "report", "the receipts as one self-contained HTML page: yield, charts, failures");
    reportCommand->add_option("--batch", batch, "only this batch");
    reportCommand->add_option("--since", since, "only those started at or after this UTC time")
        ->type_name("TIME");
    reportCommand->add_option("--until", until, "only those started before this UTC time")
        ->type_name("TIME");
    reportCommand->add_option("--station", stationFilter, "only this station");
    reportCommand->add_option("--html", r.htmlFile, "the page to write")
        ->type_name("FILE")
        ->required();
    recordsOption(reportCommand);
    reportCommand->footer(
        footer("quellmark-cli records report --batch 'order 4711' --html order-4711.html"));
    auto* show = recordsCommand->add_subcommand("show", "the whole receipt");
    show->add_option("UUID", r.uuid)->required();
    recordsOption(show);
    auto* settings = recordsCommand->add_subcommand(
        "settings", "the settings a reader was left with, as a parameter-set file");
    settings->add_option("UUID", r.uuid)->required();
    settings->add_option("--save", r.saveFile, "parameter-set file to write")->required();
    recordsOption(settings);
    auto* push = recordsCommand->add_subcommand(
        "push", "send the receipts that wait to the --records postgresql:// server");
    recordsOption(push);
    for (CLI::App* sub : app.get_subcommands({})) sub->fallthrough();
    for (CLI::App* sub : recordsCommand->get_subcommands({})) sub->fallthrough();

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::Success& success) {
        std::ostringstream out;
        std::ostringstream err;
        app.exit(success, out, err);
        return {std::nullopt, out.str(), {}, {}};
    } catch (const CLI::ParseError& error) {
        return {std::nullopt, {}, error.what(), {}};
    }
    const auto number = [](const std::string& text, long low, long high) -> std::optional<long> {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || value < low || value > high) return std::nullopt;
        return value;
    };
    const auto b = number(baud, 1, INT32_MAX);
    if (!b) return {std::nullopt, {}, "--baud \"" + baud + "\" is not a positive number", {}};
    r.global.baud = static_cast<int32_t>(*b);
    if (!language.empty()) {
        const auto l = number(language, 0, 2);
        if (!l) return {std::nullopt, {}, "--lang \"" + language + "\" is not 0, 1 or 2", {}};
        r.global.language = static_cast<uint32_t>(*l);
    }
    std::string note;
    if (again) {
        r.alwaysWrite = true;
        note = "--again is now --always-write; the old spelling goes in the next release";
    }
    if (provision->parsed()) {
        r.subcommand = "provision";
        if (r.global.ports.empty()) return {std::nullopt, {}, "--port PATH is required", {}};
    } else if (station->parsed()) {
        r.subcommand = "station";
    } else {
        for (CLI::App* sub : recordsCommand->get_subcommands()) {
            r.subcommand = "records " + sub->get_name();
        }
        if (!batch.empty()) r.filter.batch = batch;
        if (!slot.empty()) r.filter.slot = slot;
        if (!stationFilter.empty()) r.filter.station = stationFilter;
        if (!result.empty()) {
            if (result != "ok" && result != "failed") {
                return {std::nullopt, {}, "--result \"" + result + "\" is not ok or failed", {}};
            }
            r.filter.result = result;
        }
        if (!since.empty()) {
            r.filter.since = records::normalisedTime(since);
            if (!r.filter.since) {
                return {std::nullopt, {}, "--since \"" + since + "\" is not a time (ISO 8601)", {}};
            }
        }
        if (!until.empty()) {
            r.filter.until = records::normalisedTime(until);
            if (!r.filter.until) {
                return {std::nullopt, {}, "--until \"" + until + "\" is not a time (ISO 8601)", {}};
            }
        }
    }
    return {std::move(r), {}, {}, note};
}

int runProvisionCommand(const std::vector<std::string>& args, std::stop_token stop) {
    const ProvisionParse parsed = parseProvisionCommandLine(args);
    if (!parsed.request) {
        if (!parsed.error.empty()) {
            std::cerr << "quellmark-cli: " << parsed.error << " (see --help)" << std::endl;
            return kExitUsage;
        }
        std::cout << parsed.text;
        return kExitOk;
    }
    if (!parsed.note.empty()) std::cerr << "quellmark-cli: " << parsed.note << std::endl;
    const ProvisionRequest& request = *parsed.request;
    if (request.subcommand == "provision") return runProvision(request, stop);
    if (request.subcommand == "station") return runStation(request, stop);
    return runRecords(request, stop);
}

}  // namespace cli
