#pragma once

// The tag stream: the lines the reader reports after Inventory, one cycle at a time.

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "protocol/serial_port.h"
#include "reader/identity.h"
#include "reader/outcome.h"
#include "tags/card_number.h"

namespace reader {

// What the caller wants of the next cycle.
enum class TagCycle {
    Read,  // read one line
    Idle,  // nothing to read this cycle (e.g. mode "Not output"): a short pause instead
    End,   // end the stream (ok)
};

class TagStreamEvents {
public:
    virtual ~TagStreamEvents() = default;
    // Before each cycle, on the stream's thread. A cycle the caller cannot begin (a setting
    // that is not a number) should be Idle: an exception ends the stream and reaches the
    // stream's caller.
    virtual TagCycle beginCycle() = 0;
    // A line was read: tags::kTagLineBufferWords words, one byte each, as Read_Tag left them (a
    // partial line too). `dropUnread` drops what came in meanwhile; call it at most once,
    // from any thread, before lineRead returns (the page drops right after showing the
    // line). Not called: the stream drops the input when lineRead returns.
    virtual void lineRead(std::span<const uint32_t> line,
                          const std::function<void()>& dropUnread) = 0;
    // No line within the tag read time-out (5 s): no tag in the field.
    virtual void noTag() {}
};

// The RS485 output the tags page follows for `reader` (its record must be there): the
// record's choice as the read shows it in comboBox2 (a code the page has no choice for reads
// as "", which the tag-page rule takes as EPC+TID); an old-style reader's page shows "EPC+TID".
std::string rs485OutputOf(const Identity& reader);
// The mode in which the tags page reads a line for that output: the tag-page rule's box
// states, as the page's loop reads them.
tags::ReadingMode readingModeForOutput(std::string_view rs485Text);

// On an open port after Inventory: drops what is pending, then cycles until beginCycle()
// says End (ok) or a stop (Interrupted). A lost port, or one closed under the stream without a
// stop, ends the stream with Aborted, message 1 and the port's words, instead of cycling.
Outcome<void> streamTags(SerialPort& port, TagStreamEvents& events, std::stop_token stop = {});

}  // namespace reader
