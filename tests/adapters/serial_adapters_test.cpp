// SPDX-License-Identifier: Apache-2.0
// What `quellmark-cli ports` prints of an adapter and the window's port box shows as each
// item's description, and the stable links of a port.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "adapters/serial_adapters.h"
#include "tests/support/test_side_files.h"

namespace {

using adapters::SerialAdapter;

// Every field is filled, so the first case below fixes the order and the label of each part of the
// text.
SerialAdapter ftdi() {
    SerialAdapter adapter;
    adapter.path = "/dev/ttyUSB0";
    adapter.vendorId = "0403";
    adapter.productId = "6001";
    adapter.manufacturer = "FTDI";
    adapter.product = "FT232R USB UART";
    adapter.serialNumber = "A10K4Y3Q";
    adapter.driver = "ftdi_sio";
    adapter.byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    adapter.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K4Y3Q-if00-port0";
    return adapter;
}

// A field that is not known leaves out its label as well, and two spaces stand only between parts
// that are there: ids and a serial number give `10c4:ea60  serial "0001"`. The path is not part of
// the text, which is why the built-in port, with only its path set, gives an empty one.
TEST(AdapterText, NamesTheKnownFieldsInTheOrderPortsPrintsThem) {
    SerialAdapter onlyMaker;
    onlyMaker.path = "/dev/ttyACM0";
    onlyMaker.manufacturer = "Arduino (www.arduino.cc)";
    SerialAdapter idsAndSerial;
    idsAndSerial.path = "/dev/ttyUSB3";
    idsAndSerial.vendorId = "10c4";
    idsAndSerial.productId = "ea60";
    idsAndSerial.serialNumber = "0001";
    SerialAdapter builtIn;
    builtIn.path = "/dev/ttyS0";
    const struct {
        const char* what;
        SerialAdapter adapter;
        std::string text;
    } cases[] = {
        {"every field", ftdi(),
         "0403:6001  manufacturer \"FTDI\"  product \"FT232R USB UART\"  serial \"A10K4Y3Q\"  "
         "driver \"ftdi_sio\"  by-path \"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0\""
         "  by-id \"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K4Y3Q-if00-port0\""},
        {"a maker alone", onlyMaker, "manufacturer \"Arduino (www.arduino.cc)\""},
        {"ids and a serial number", idsAndSerial, "10c4:ea60  serial \"0001\""},
        {"nothing known (a built-in port)", builtIn, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adapters::adapterText(c.adapter), c.text) << c.what;
    }
}

// Plain files take the place of devices, since only where a link leads matters here. The links are
// made B before A, while the result must list A before B.
TEST(LinksTo, FindsEveryLinkOfAFolderThatLeadsToThePortsDeviceSorted) {
    const test_side_files::TempDir dir;
    const auto device = dir.path() / "ttyUSB0";
    const auto other = dir.path() / "ttyUSB1";
    // The files have to exist, because a link is matched by the file it ends at.
    std::ofstream(device).put('\n');
    std::ofstream(other).put('\n');
    const auto byId = dir.path() / "by-id";
    std::filesystem::create_directory(byId);
    std::filesystem::create_symlink(device, byId / "usb-B-port0");
    // A relative target counts from the link's own folder, so this one ends at the same ttyUSB0 as
    // the absolute link above.
    std::filesystem::create_symlink("../ttyUSB0", byId / "usb-A-port0");
    std::filesystem::create_symlink(other, byId / "usb-C-port0");
    // Its target is never created: a dangling link in the folder must neither match nor stop the
    // search.
    std::filesystem::create_symlink(dir.path() / "gone", byId / "usb-D-port0");

    // The links come back as full paths inside the searched folder, not as bare names or as their
    // targets.
    EXPECT_EQ(adapters::linksTo(device.string(), byId.string()),
              (std::vector<std::string>{(byId / "usb-A-port0").string(),
                                        (byId / "usb-B-port0").string()}));
    // Through one of its own links the port is the same device.
    EXPECT_EQ(adapters::linksTo((byId / "usb-C-port0").string(), byId.string()),
              std::vector<std::string>{(byId / "usb-C-port0").string()});
    // usb-D-port0 names exactly this path, yet a port that does not exist has no links.
    EXPECT_TRUE(adapters::linksTo((dir.path() / "gone").string(), byId.string()).empty());
    // A folder that is not there gives an empty list, not an exception.
    EXPECT_TRUE(adapters::linksTo(device.string(), (dir.path() / "no-such").string()).empty());
}

}  // namespace
