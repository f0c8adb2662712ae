/*
 * Describes the serial ports Qt reports, together with the adapters behind them, and turns a
 * description into text. systemAdapters passes each port through describe, which joins Qt's fields
 * with the driver name from sysfs and the links that linksTo finds. adapterText builds its line
 * from the USB ids and labelledFields. A value that cannot be found stays an empty string, which
 * the text functions take as unknown and leave out.
 */
#include "adapters/serial_adapters.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace adapters {
namespace {

// The kernel driver bound to the tty's device, e.g. "ftdi_sio"; empty when the system does
// not say (virtual ports).
std::string driverOf(const std::string& ttyName) {
    std::error_code error;
    const auto link = std::filesystem::read_symlink(
        std::filesystem::path("/sys/class/tty") / ttyName / "device" / "driver", error);
    // Only the last part of the link's target is the driver name: a target ending in
    // drivers/ftdi_sio gives "ftdi_sio".
    return error ? std::string() : link.filename().string();
}

std::string hex4(quint16 id) {
    char text[8];
    // Leading zeros are kept, so 0x403 gives "0403"; 16 bits need at most four digits and the
    // ending null, which fit in the buffer.
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

std::string firstOf(const std::vector<std::string>& links) {
    return links.empty() ? std::string() : links.front();
}

SerialAdapter describe(const QSerialPortInfo& info) {
    SerialAdapter adapter;
    adapter.path = info.systemLocation().toStdString();
    if (info.hasVendorIdentifier()) adapter.vendorId = hex4(info.vendorIdentifier());
    if (info.hasProductIdentifier()) adapter.productId = hex4(info.productIdentifier());
    adapter.manufacturer = info.manufacturer().toStdString();
    adapter.product = info.description().toStdString();
    adapter.serialNumber = info.serialNumber().toStdString();
    adapter.driver = driverOf(info.portName().toStdString());
    // The stable names: by-path says which socket of the bench, by-id which adapter.
    adapter.byPath = firstOf(linksTo(adapter.path, "/dev/serial/by-path"));
    adapter.byId = firstOf(linksTo(adapter.path, "/dev/serial/by-id"));
    return adapter;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> labelledFields(const SerialAdapter& adapter) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [label, value] : {std::pair{"manufacturer", adapter.manufacturer},
                                       {"product", adapter.product},
                                       {"serial", adapter.serialNumber},
                                       {"driver", adapter.driver},
                                       {"by-path", adapter.byPath},
                                       {"by-id", adapter.byId}}) {
        if (!value.empty()) fields.emplace_back(label, value);
    }
    return fields;
}

std::string adapterText(const SerialAdapter& adapter) {
    std::string text;
    const auto append = [&text](const std::string& part) {
        if (!text.empty()) text += "  ";
        text += part;
    };
    if (!adapter.vendorId.empty()) append(adapter.vendorId + ":" + adapter.productId);
    for (const auto& [label, value] : labelledFields(adapter)) {
        append(label + " \"" + value + "\"");
    }
    return text;
}

std::vector<std::string> linksTo(const std::string& port, const std::string& folder) {
    std::vector<std::string> links;
    std::error_code error;
    // Both sides are resolved to the real device before they are compared, so a port that is
    // itself given as a link still matches.
    const auto device = std::filesystem::canonical(port, error);
    if (error) return links;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // Each entry has its own error, so a dangling link is skipped and the search goes on to
        // the next one.
        std::error_code linkError;
        if (std::filesystem::canonical(entry.path(), linkError) == device && !linkError) {
            links.push_back(entry.path().string());
        }
    }
    // A directory is read in no particular order; sorting makes firstOf pick the same link each
    // time when several lead to the device.
    std::sort(links.begin(), links.end());
    return links;
}

std::vector<SerialAdapter> systemAdapters() {
    std::vector<SerialAdapter> adapters;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        adapters.push_back(describe(info));
    }
    return adapters;
}

}  // namespace adapters
