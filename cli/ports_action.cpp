#include <QSerialPortInfo>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "cli/actions.h"
#include "cli/provision.h"
#include "protocol/low_latency.h"

namespace cli {
namespace {

// The kernel driver bound to the tty's device, e.g. "ftdi_sio"; empty when the system does
// not say (virtual ports).
std::string driverOf(const std::string& ttyName) {
    std::error_code error;
    const auto link = std::filesystem::read_symlink(
        std::filesystem::path("/sys/class/tty") / ttyName / "device" / "driver", error);
    return error ? std::string() : link.filename().string();
}

std::string hex4(quint16 id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

}  // namespace

int listPorts(Console& console) {
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        const std::string path = info.systemLocation().toStdString();
        const std::string vendor = info.hasVendorIdentifier() ? hex4(info.vendorIdentifier()) : "";
        const std::string product =
            info.hasProductIdentifier() ? hex4(info.productIdentifier()) : "";
        const std::string driver = driverOf(info.portName().toStdString());
        const std::string manufacturer = info.manufacturer().toStdString();
        const std::string description = info.description().toStdString();
        const std::string serial = info.serialNumber().toStdString();
        // The stable names: by-path says which socket of the bench, by-id which adapter.
        const auto byPath = linksTo(path, "/dev/serial/by-path");
        const auto byId = linksTo(path, "/dev/serial/by-id");
        const std::string byPathName = byPath.empty() ? "" : byPath.front();
        const std::string byIdName = byId.empty() ? "" : byId.front();
        // Only usb-serial adapters have one; the port opens it at 1 ms where it may.
        const std::optional<int> latencyTimer = low_latency::latencyTimer(path);
        if (console.json()) {
            console.object(
                path, "\"vendor_id\": " + jsonString(vendor) + ", \"product_id\": " +
                          jsonString(product) + ", \"manufacturer\": " + jsonString(manufacturer) +
                          ", \"product\": " + jsonString(description) + ", \"serial_number\": " +
                          jsonString(serial) + ", \"driver\": " + jsonString(driver) +
                          ", \"by_path\": " + jsonString(byPathName) +
                          ", \"by_id\": " + jsonString(byIdName) + ", \"latency_timer_ms\": " +
                          (latencyTimer ? std::to_string(*latencyTimer) : "null"));
            continue;
        }
        std::ostringstream line;
        line << path;
        if (!vendor.empty()) line << "  " << vendor << ":" << product;
        for (const auto& [label, value] : {std::pair{"manufacturer", manufacturer},
                                           {"product", description},
                                           {"serial", serial},
                                           {"driver", driver},
                                           {"by-path", byPathName},
                                           {"by-id", byIdName}}) {
            if (!value.empty()) line << "  " << label << " \"" << value << "\"";
        }
        line << (latencyTimer ? "  latency-timer " + std::to_string(*latencyTimer) + " ms"
                              : std::string("  no latency timer"));
        console.plain(line.str());
    }
    if (infos.isEmpty() && !console.json()) console.plain("no serial ports found");
    return 0;
}

}  // namespace cli
