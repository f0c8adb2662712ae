// SPDX-License-Identifier: Apache-2.0
// How the port list follows ports plugged and pulled, and which one stays chosen.

#include <gtest/gtest.h>

#include "adapters/port_list_changes.h"

namespace {

using adapters::AddedPort;
using adapters::GivenPortState;
using adapters::KeptChoice;
using adapters::ListedPort;
using adapters::PortListChange;

// The first field is the name the system hands out, the second the stable by-id link. usb0 and
// usb2SameAdapter differ in the first and share the second, while usb0 and otherOnUsb0 do the
// reverse, so the cases can tell following the adapter from following the name.
const ListedPort usb0{"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0"};
const ListedPort usb1{"/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_B2-if00-port0"};
// The first adapter again, back under the next free name.
const ListedPort usb2SameAdapter{"/dev/ttyUSB2", "/dev/serial/by-id/usb-FTDI_A1-if00-port0"};
// Another adapter, plugged in under the first one's old name.
const ListedPort otherOnUsb0{"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_C3-if00-port0"};
// Listed without a stable name, so a kept choice of it can be matched by its name alone.
const ListedPort acm0{"/dev/ttyACM0", ""};
const ListedPort given{"/tmp/reader-a", ""};

// Builds the change a case expects. The defaults mean nothing added, nobody chosen and nothing
// kept, so a row that leaves `kept` out also demands that an earlier kept choice has ended. The
// number beside an added port is its index in the new list: with usb0 gone from {usb0, usb1},
// usb2SameAdapter goes in at 1, behind usb1.
PortListChange change(std::vector<std::string> gone, std::vector<AddedPort> added = {},
                      std::optional<std::string> choose = {}, std::optional<KeptChoice> kept = {}) {
    PortListChange made;
    made.gone = std::move(gone);
    made.added = std::move(added);
    made.choose = std::move(choose);
    made.kept = std::move(kept);
    return made;
}

// Each row is one look at the ports: the list before and after, the name chosen in the box and the
// choice kept from an earlier look. The whole change is compared, so a kept choice has to be
// handed back each time to survive; the row where acm0 arrives expects keptUsb0 again for that
// reason.
TEST(FollowPorts, AddsAndRemovesPortsAndKeepsTheChoiceUntilItsPortIsBack) {
    // Kept with both names: the stable one finds the adapter again as ttyUSB2, even when another
    // adapter now sits on ttyUSB0.
    const KeptChoice keptUsb0{usb0.name, usb0.stableName};
    const KeptChoice keptAcm0{acm0.name, ""};
    const struct {
        const char* what;
        std::vector<ListedPort> before, after;
        std::string chosen;
        std::optional<KeptChoice> kept;
        PortListChange change;
    } cases[] = {
        {"nothing changed", {usb0, given}, {usb0, given}, usb0.name, {}, {}},
        {"a port plugged in takes its place in the system's order",
         {usb0, given},
         {usb0, usb1, given},
         "",
         {},
         change({}, {{usb1.name, 1}})},
        {"a port pulled that was not chosen",
         {usb0, usb1},
         {usb1},
         usb1.name,
         {},
         change({usb0.name})},
        {"the chosen port pulled is kept with its stable name",
         {usb0, usb1},
         {usb1},
         usb0.name,
         {},
         change({usb0.name}, {}, {}, keptUsb0)},
        {"a kept port stays kept while another comes",
         {usb1},
         {usb1, acm0},
         "",
         keptUsb0,
         change({}, {{acm0.name, 1}}, {}, keptUsb0)},
        {"the same adapter back under another name is chosen",
         {usb1},
         {usb1, usb2SameAdapter},
         "",
         keptUsb0,
         change({}, {{usb2SameAdapter.name, 1}}, usb2SameAdapter.name)},
        {"a port without a stable name comes back by its name",
         {usb0},
         {usb0, acm0},
         "",
         keptAcm0,
         change({}, {{acm0.name, 1}}, acm0.name)},
        {"the adapter is found by its stable name before another port takes its old name",
         {usb1},
         {otherOnUsb0, usb1, usb2SameAdapter},
         "",
         keptUsb0,
         change({}, {{otherOnUsb0.name, 0}, {usb2SameAdapter.name, 2}}, usb2SameAdapter.name)},
        {"pulled and back between two looks: it stays chosen under its new name",
         {usb0, usb1},
         {usb1, usb2SameAdapter},
         usb0.name,
         {},
         change({usb0.name}, {{usb2SameAdapter.name, 1}}, usb2SameAdapter.name)},
        {"a user's choice ends a kept one", {usb1}, {usb1}, usb1.name, keptUsb0, {}},
        {"a name the list never held is left alone", {usb0}, {usb0}, "/dev/pts/99", {}, {}},
        {"a given path that went while chosen is kept by its name",
         {usb0, given},
         {usb0},
         given.name,
         {},
         change({given.name}, {}, {}, KeptChoice{given.name, ""})},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    for (const auto& c : cases) {
        EXPECT_EQ(adapters::followPorts(c.before, c.after, c.chosen, c.kept), c.change) << c.what;
    }
}

// Whether the path exists does not decide the listing by itself. A missing path is listed while it
// is NotSeenYet, but not once it has been Present: Present and missing gives Gone, which is
// unlisted, and when the path exists again the state returns to Present.
TEST(GivenPortState, AGivenPathLeavesTheListOnlyOnceItWasSeenAndWent) {
    const struct {
        GivenPortState state;
        bool exists;
        GivenPortState next;
        bool listed;
    } cases[] = {
        {GivenPortState::NotSeenYet, false, GivenPortState::NotSeenYet, true},
        {GivenPortState::NotSeenYet, true, GivenPortState::Present, true},
        {GivenPortState::Present, true, GivenPortState::Present, true},
        {GivenPortState::Present, false, GivenPortState::Gone, false},
        {GivenPortState::Gone, false, GivenPortState::Gone, false},
        {GivenPortState::Gone, true, GivenPortState::Present, true},
    };
    for (const auto& c : cases) {
        const GivenPortState next = adapters::nextGivenPortState(c.state, c.exists);
        EXPECT_EQ(next, c.next) << static_cast<int>(c.state) << " exists " << c.exists;
        // Asks about the computed next state, not the one the row began with: Present with the
        // path missing is judged as Gone and so must be unlisted.
        EXPECT_EQ(adapters::givenPortListed(next), c.listed) << static_cast<int>(c.state);
    }
}

}  // namespace
