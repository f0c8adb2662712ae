#pragma once

// Every reader operation. Each runs one workflow's exchanges over an open SerialPort on the
// caller's thread and returns its value or a Failure (reader/outcome.h); questions and
// progress go through the events the caller passes. One operation at a time on a port.
// Every operation ends within milliseconds once its stop token is requested (a blocked read is
// interrupted, the stop handshake's pause cut short), with FailureKind::Interrupted; so does a
// blocked read when another thread calls the port's interrupt() or close().

#include "reader/firmware_transfer.h"
#include "reader/identify.h"
#include "reader/match_value_readout.h"
#include "reader/matching.h"
#include "reader/read_settings.h"
#include "reader/tag_stream.h"
#include "reader/write_settings.h"
