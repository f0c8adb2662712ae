/*
 * Lists the serial adapters the system reports, one JSON object or one plain line for each, with
 * the latency timer looked up by the adapter's path. The exit code is 0 even when nothing is
 * found.
 */
#include "adapters/serial_adapters.h"
#include "cli/actions.h"
#include "cli/console.h"
#include "protocol/low_latency.h"

#include <optional>
#include <string>

namespace cli {

int listPorts(Console& console) {
    const auto found = adapters::systemAdapters();
    for (const adapters::SerialAdapter& adapter : found) {
        // Only usb-serial adapters have one; the port sets it to 1 ms while open, where it may.
        const std::optional<int> latencyTimer = low_latency::latencyTimer(adapter.path);
        if (console.json()) {
            // The timer is the one value written without quotes, a number or null, so that a
            // missing timer cannot be taken for 0 ms.
            console.object(adapter.path,
                           "\"vendor_id\": " + jsonString(adapter.vendorId) +
                               ", \"product_id\": " + jsonString(adapter.productId) +
                               ", \"manufacturer\": " + jsonString(adapter.manufacturer) +
                               ", \"product\": " + jsonString(adapter.product) +
                               ", \"serial_number\": " + jsonString(adapter.serialNumber) +
                               ", \"driver\": " + jsonString(adapter.driver) +
                               ", \"by_path\": " + jsonString(adapter.byPath) + ", \"by_id\": " +
                               jsonString(adapter.byId) + ", \"latency_timer_ms\": " +
                               (latencyTimer ? std::to_string(*latencyTimer) : "null"));
            continue;
        }
        const std::string described = adapters::adapterText(adapter);
        const std::string timer = latencyTimer
                                      ? "latency-timer " + std::to_string(*latencyTimer) + " ms"
                                      : "no latency timer";
        // An empty description drops its separator too: "/dev/ttyS0" without description or timer
        // gives "/dev/ttyS0  no latency timer".
        console.plain(adapter.path + (described.empty() ? "" : "  " + described) + "  " + timer);
    }
    // With JSON output an empty list prints nothing, so the output holds objects only.
    if (found.empty() && !console.json()) console.plain("no serial ports found");
    return 0;
}

}  // namespace cli
