#pragma once

// The machine's serial ports and the USB adapters behind them, as `quellmark-cli ports` lists
// them and the window's port box describes them. Qt Core + Qt Serial Port, no widgets.

#include <string>
#include <utility>
#include <vector>

namespace adapters {

// One serial port. Every field but `path` is empty when the system does not say (a built-in
// port, a pseudo-terminal).
struct SerialAdapter {
    std::string path;          // "/dev/ttyUSB0"
    std::string vendorId;      // "0403", four lower-case hex digits
    std::string productId;     // "6001"
    std::string manufacturer;  // "FTDI"
    std::string product;       // "FT232R USB UART"
    std::string serialNumber;  // "A10K4Y3Q"
    std::string driver;        // "ftdi_sio"
    std::string byPath;        // the first link of /dev/serial/by-path to the port
    std::string byId;          // the first link of /dev/serial/by-id: the adapter's stable name
};

// The adapter's fields that are known, labelled, in the order `ports` prints them:
// {"manufacturer", "FTDI"}, {"product", ...}, {"serial", ...}, {"driver", ...}, {"by-path", ...},
// {"by-id", ...}. The USB ids are not among them (see adapterText).
std::vector<std::pair<std::string, std::string>> labelledFields(const SerialAdapter& adapter);

// What `ports` prints after the port's path: `0403:6001  manufacturer "FTDI"  product "..."`,
// the known fields only, two spaces apart. Empty when nothing is known of the adapter.
std::string adapterText(const SerialAdapter& adapter);

// The links of `folder` that lead to `port`'s device, full paths, sorted; none when the port or
// the folder does not exist.
std::vector<std::string> linksTo(const std::string& port, const std::string& folder);

// The serial ports present, in the order the system lists them.
std::vector<SerialAdapter> systemAdapters();

}  // namespace adapters
