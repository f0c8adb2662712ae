#pragma once

// Receipts with every member filled in, for the records tests.

#include <string>

#include "records/receipt.h"

namespace records_test {

inline records::Receipt sampleReceipt(const std::string& batch = "order 4711",
                                      const std::string& slot = "pci-0000:00:14.0-usb-0:1:1.0") {
    records::Receipt r;
    r.uuid = records::newUuid();
    r.station = "bench-2";
    r.operatorName = "mia";
    r.batch = batch;
    r.slot = slot;
    r.port = "/dev/ttyUSB0";
    r.started = records::utcNow();
    r.ended = records::utcNow();
    r.readerBefore = records::ReaderAnswer{1, 19, 0x30, "new-style"};
    r.readerAfter = records::ReaderAnswer{1, 19, 0x31, "new-style"};
    r.adapterSerial = "A10K3Z9Q";
    r.job = "/srv/jobs/job.ini";
    r.jobSha256 = std::string(64, 'a');
    r.parameters = "/srv/jobs/dock.ini";
    r.parametersSha256 = std::string(64, 'b');
    r.settingsBefore = "[Setting]\r\nPower=20\r\nRegion=中國\r\n";
    r.settingsAfter = "[Setting]\r\nPower=26\r\nRegion=中國\r\n";
    r.optionsBefore = records::ReaderOptions{std::vector<int32_t>{0, 1, 0, 0, 1, 4, 2},
                                             std::vector<int32_t>{0, 1, 0, 10, 300}};
    r.optionsAfter = records::ReaderOptions{std::vector<int32_t>{8, 2, 1, 1, 2, 5, 3},
                                            std::vector<int32_t>{1, 2, 1, 20, 1000}};
    r.differences = {{"Power", "20", "26"}};
    r.matchValues = "b0,b1\r\n1,2\r\n";
    r.steps = {{"identify", "ok", 0.125}, {"apply", "ok", 1.5}};
    r.result = records::kResultOk;
    r.toolVersion = "0.1.0";
    return r;
}

}  // namespace records_test
