// SPDX-License-Identifier: Apache-2.0
// The texts a user sees when a port cannot be opened: each names the port and the system's
// reason and says what to do about it.

#include "protocol/posix_serial_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;

// One cause of failure with the advice it must give and the advice it must not give.
struct OpenFailureCase {
    const char* name;
    int errorNumber;
    // The group owning the device, as passed to describeOpenFailure; empty stands for an unknown
    // owner.
    const char* deviceGroup;
    std::vector<std::string> says;
    // Advice that belongs to another cause and would mislead the user here.
    std::vector<std::string> neverSays;
};

// The error number picks the advice, and the group matters only when access is denied. EIO has no
// advice of its own, so its row only rules out that of the others.
const OpenFailureCase kCases[] = {
    {"Missing", ENOENT, "", {"unplugged", "renamed"}, {"usermod", "Another program"}},
    {"DeviceGone", ENODEV, "", {"unplugged", "renamed"}, {"usermod"}},
    {"NoDeviceAtAddress", ENXIO, "", {"unplugged", "renamed"}, {"usermod"}},
    {"Busy", EBUSY, "", {"Another program holds the port"}, {"usermod", "unplugged"}},
    {"DeniedOwnedByDialout",
     EACCES,
     "dialout",
     {"group that owns it (dialout)", "sudo usermod -aG dialout $USER", "new login"},
     {"usually", "unplugged"}},
    {"DeniedOwnedByUucp",
     EACCES,
     "uucp",
     {"(uucp)", "sudo usermod -aG uucp $USER", "new login"},
     {"dialout"}},
    {"DeniedOwnerUnknown",
     EACCES,
     "",
     {"usually dialout", "sudo usermod -aG dialout $USER", "new login"},
     {}},
    // Advising to join root's group would hand out far more than the port.
    {"DeniedOwnedByRoot", EACCES, "root", {"usually dialout", "-aG dialout"}, {"-aG root"}},
    {"NotPermitted", EPERM, "dialout", {"-aG dialout", "new login"}, {}},
    {"NotATerminal", ENOTTY, "", {"not a serial port"}, {"usermod", "unplugged"}},
    {"OtherFailure", EIO, "dialout", {}, {"usermod", "unplugged", "Another program"}},
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailureText : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureText, NamesThePortAndTheReasonAndSaysWhatToDo) {
    const OpenFailureCase& c = GetParam();
    // The function takes plain values and needs no device, so causes that are hard to provoke on a
    // real port can be checked here.
    const std::string text = describeOpenFailure("/dev/ttyUSB3", c.errorNumber, c.deviceGroup);
    EXPECT_THAT(text, HasSubstr("/dev/ttyUSB3"));
    // Asking strerror for the expected text keeps the test independent of the C library's wording.
    EXPECT_THAT(text, HasSubstr(std::strerror(c.errorNumber)));
    for (const std::string& part : c.says) {
        EXPECT_THAT(text, HasSubstr(part));
    }
    for (const std::string& part : c.neverSays) {
        EXPECT_THAT(text, Not(HasSubstr(part)));
    }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryCause, OpenFailureText, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
