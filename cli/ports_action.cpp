#include "adapters/serial_adapters.h"
#include "cli/actions.h"
#include "cli/console.h"

namespace cli {

int listPorts(Console& console) {
    const auto found = adapters::systemAdapters();
    for (const adapters::SerialAdapter& adapter : found) {
        if (console.json()) {
            console.object(adapter.path,
                           "\"vendor_id\": " + jsonString(adapter.vendorId) +
                               ", \"product_id\": " + jsonString(adapter.productId) +
                               ", \"manufacturer\": " + jsonString(adapter.manufacturer) +
                               ", \"product\": " + jsonString(adapter.product) +
                               ", \"serial_number\": " + jsonString(adapter.serialNumber) +
                               ", \"driver\": " + jsonString(adapter.driver) +
                               ", \"by_path\": " + jsonString(adapter.byPath) +
                               ", \"by_id\": " + jsonString(adapter.byId));
            continue;
        }
        const std::string described = adapters::adapterText(adapter);
        console.plain(described.empty() ? adapter.path : adapter.path + "  " + described);
    }
    if (found.empty() && !console.json()) console.plain("no serial ports found");
    return 0;
}

}  // namespace cli
